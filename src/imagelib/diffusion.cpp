// Edge-enhancing diffusion (Weickert) with additive operator splitting.
//
// Each step solves du/dt = div(D grad u) with the diffusion tensor D built from the gradient of
// the image smoothed by sigma: eigenvalue g(|grad u_sigma|^2) across the structure, 1 along it.
// Writing D = [[a, b], [b, c]], the step is
//     u_new = 1/2 * sum over l in {x, y} of (I - 2 tau A_l)^-1 (u + tau M u),
// where A_x u = d/dx(a du/dx) and A_y u = d/dy(c du/dy) are taken semi-implicitly (one
// tridiagonal system per row and per column, solved by the Thomas algorithm) and the mixed
// terms M u = d/dx(b du/dy) + d/dy(b du/dx) explicitly. Dropping the mixed terms would let a
// diagonal edge diffuse across itself (a = c = 1/2 there), which defeats the point of the
// filter. All terms are written as fluxes between neighbouring pixels, with no flux across the
// image border (reflecting boundaries), so the grey-value sum is kept up to rounding.
//
// The image (mapped to [0, 1]) and the solvers work in double precision; the smoothed image and
// the tensor in single precision, which is ample for them. The result is rounded once at the
// end. Rows and columns are processed in parallel (imagelib/parallel.h), each by the same
// arithmetic whatever the thread that runs it, so the result does not depend on the number of
// threads.
//
// Speed. Every pixel gets exactly the operations of the plain one-line-at-a-time version, in the
// same order (the tests compare the two bit for bit), but several pixels at once in vector lanes:
// the column solves walk the rows for a band of columns at once (not down a stride of one image row
// per step), the row solves take several rows side by side, the tensor's divisions, the fluxes of
// the mixed step (each computed once, not twice) and the smoothing run in lanes, and the
// exponential and both divisions of the tensor are skipped where they cannot change the result. The
// smoothing's sums go in blocks of outputs that share every vector loaded, each output still adding
// its taps in their order (BlockSums). The lanes are GCC vectors of 16 bytes (SSE2, every x86-64),
// 32 bytes (AVX2) or, for the smoothing, 64 bytes (AVX-512), the wider ones chosen at run time
// where the processor has them; their +, -, *, / and conversions are the IEEE operations of the
// scalar code, lane by lane, and this file is compiled without contraction into fused multiply-adds
// (AVX-512 would offer them), so the bits do not depend on the width. The column solves work in
// bands of 4 KB a row, which the processor's prefetchers follow (narrower where more threads are
// available than such bands: ColumnBand), with their pivots in one plane; the row solves'
// scratch is kept per thread. bench_imagelib_algorithms BM_GrayEED_AOS (20
// iterations, sigma 5) on one core (taskset, medians of 3, the two binaries in turn), bands of 16
// to 32 columns chosen to fit the L2 cache against bands of 4 KB: 1024 x 1024 571 -> 445 ms, 2048 x
// 2048 2.62 -> 1.96 s, 4096 x 4096 10.4 -> 8.3 s.
#include "imagelib/diffusion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/parallel.h"
#include "imagelib/plane_buffer.h"
#include "imagelib/tesk.h"

// The 32- and 64-byte lanes are GCC's: they rely on everything being inlined into the functions
// with the target attribute, which clang (the fuzz build) refuses to compile. Elsewhere only the
// 16-byte lanes exist; every width gives the same bits.
#if defined(__x86_64__) && !defined(__clang__)
#define VELMORA_WIDE_LANES 1
#include <immintrin.h>
#else
#define VELMORA_WIDE_LANES 0
#endif

// The 32-byte vectors only live inside the AVX2 functions, where everything is inlined: no call
// passes one, so GCC's note on their calling convention concerns nothing here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tesk {

namespace {

// Exponent constant of the diffusivity with m = 4: makes the flux g(s^2) s steepest at s = lambda.
constexpr double kDiffusivityConstant = 3.31488;
// Below this exponent exp() is under 2^-54, so 1 - exp() rounds to exactly 1 (ties go to the even
// 1.0): the diffusivity is 1 without calling exp(). exp(-40) is about 4.2e-18 < 5.6e-17.
constexpr double kNegligibleExponent = -40.0;
// Where lambda^2 > 2 s^2 (exactly, in double), the rounded q = lambda^2 / s^2 is at least 2, so
// the exponent -C q^4 is at most -53 < kNegligibleExponent whatever the rounding: g is exactly 1
// and k = (1 - g) / s^2 exactly +0, found without either division.
constexpr double kSureRatio = 2.0;

struct Plane {
    std::size_t w, h;
    std::size_t Index(std::size_t x, std::size_t y) const { return x + y * w; }
};

// Half-sample symmetric reflection of index i into [0, n).
std::size_t Reflect(long long i, std::size_t n) {
    const auto period = static_cast<long long>(2 * n);
    long long m = i % period;
    if (m < 0) m += period;
    return static_cast<std::size_t>(m < static_cast<long long>(n) ? m : period - 1 - m);
}

std::vector<float> GaussianKernel(double sigma) {
    const auto radius = static_cast<long long>(std::ceil(3.0 * sigma));
    std::vector<double> k(2 * radius + 1);
    double sum = 0;
    for (long long i = -radius; i <= radius; ++i)
        sum += k[i + radius] = std::exp(-0.5 * static_cast<double>(i * i) / (sigma * sigma));
    std::vector<float> weights(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) weights[i] = static_cast<float>(k[i] / sum);
    return weights;
}

// Vector lanes of one width: D holds kD doubles, H as many floats, F twice as many floats, M and
// FM the integers of D's and F's size (comparison masks, shuffles). Loads and stores are
// unaligned.
typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef float F2 __attribute__((vector_size(8)));
typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef long long M2 __attribute__((vector_size(16)));
typedef long long M4 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));
typedef float F16 __attribute__((vector_size(64)));
typedef long long M8 __attribute__((vector_size(64)));
typedef int I16 __attribute__((vector_size(64)));
typedef int I4 __attribute__((vector_size(16)));
typedef int I8 __attribute__((vector_size(32)));

template <class DT, class HT, class FT, class MT, class FMT>
struct LanesOf {
    using D = DT;
    using H = HT;
    using F = FT;
    using M = MT;
    using FM = FMT;
    static constexpr std::size_t kD = sizeof(D) / sizeof(double);
    static constexpr std::size_t kF = sizeof(F) / sizeof(float);

    static D Load(const double* p) {
        D v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static F LoadF(const float* p) {
        F v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // kD floats, widened exactly.
    static D Widen(const float* p) {
        H h;
        std::memcpy(&h, p, sizeof h);
        return __builtin_convertvector(h, D);
    }
    static void Store(double* p, const D& v) { std::memcpy(p, &v, sizeof v); }
    static void StoreF(float* p, const F& v) { std::memcpy(p, &v, sizeof v); }
    // Rounded to float as static_cast<float> does.
    static void Narrow(float* p, const D& v) {
        const H h = __builtin_convertvector(v, H);
        std::memcpy(p, &h, sizeof h);
    }
    // v in every lane: lane 0 shuffled into all, which compiles to one broadcast (filling the
    // lanes one by one compiled to a chain of inserts). Clang, which builds the fuzz target,
    // lacks GCC's shuffle and gets the lane-by-lane fill: the same values.
    template <class V, class Mask, class T>
    static V Splat(T v) {
#if defined(__clang__)
        V all;
        for (std::size_t i = 0; i < sizeof(V) / sizeof(T); ++i) all[i] = v;
        return all;
#else
        const V first = {v};
        return __builtin_shuffle(first, Mask{});
#endif
    }
    static D All(double v) { return Splat<D, M>(v); }
    static F AllF(float v) { return Splat<F, FM>(v); }
    // *p in every lane, read straight into the vector where the instruction set can.
    static F AllFAt(const float* p) { return AllF(*p); }
    static bool Every(const M& m) {
        bool all = true;
        for (std::size_t i = 0; i < kD; ++i) all = all && m[i] != 0;
        return all;
    }
};

template <int Bytes>
struct Lanes;
template <>
struct Lanes<16> : LanesOf<D2, F2, F4, M2, I4> {};
// The 64-byte lanes in code for any processor, without AVX-512 instructions (VectorWidth::
// portable64): the smoothing's sums and blocks of Lanes<64>, whose broadcasts only differ.
constexpr int kPortable64 = -64;
template <>
struct Lanes<kPortable64> : LanesOf<D8, F8, F16, M8, I16> {};
#if VELMORA_WIDE_LANES
// GCC builds a 32-byte vector from one value or from four floats lane by lane inside a function
// that only its target attribute makes AVX2 (not with AVX2 for the whole file): these do it in
// one instruction each.
template <>
struct Lanes<32> : LanesOf<D4, F4, F8, M4, I8> {
    [[gnu::target("avx2")]] static D All(double v) { return D(_mm256_broadcast_sd(&v)); }
    [[gnu::target("avx2")]] static F AllF(float v) { return F(_mm256_broadcast_ss(&v)); }
    [[gnu::target("avx2")]] static F AllFAt(const float* p) { return F(_mm256_broadcast_ss(p)); }
    [[gnu::target("avx2")]] static D Widen(const float* p) {
        return D(_mm256_cvtps_pd(_mm_loadu_ps(p)));
    }
    [[gnu::target("avx2")]] static void Narrow(float* p, const D& v) {
        _mm_storeu_ps(p, _mm256_cvtpd_ps(__m256d(v)));
    }
};
// 64 bytes (AVX-512), for the smoothing only: its float products and sums are the one part
// that gains from lanes this wide; the solves' divisions and the tensor's exponentials do not.
template <>
struct Lanes<64> : LanesOf<D8, F8, F16, M8, I16> {
    [[gnu::target("avx512f")]] static F AllF(float v) {
        return F(_mm512_set1_ps(v));
    }
    [[gnu::target("avx512f")]] static F AllFAt(const float* p) { return F(_mm512_set1_ps(*p)); }
};
#endif

// body.template operator()<Bytes>(args...) with lanes of 64 bytes on AVX-512, of 32 bytes on
// AVX2 (no FMA: the targets add neither FMA instruction set), of 16 bytes, or of 64 bytes in
// code for any processor (kPortable64). Everything the body calls is inlined into these, so that
// it is compiled for their instruction set. Off x86-64 (and with clang) only the 16-byte and the
// portable lanes exist.
#if VELMORA_WIDE_LANES
template <class Body, class... Args>
[[gnu::target("avx512f"), gnu::flatten]] void WithAvx512(const Body& body, Args... args) {
    body.template operator()<64>(args...);
}
template <class Body, class... Args>
[[gnu::target("avx2"), gnu::flatten]] void WithAvx2(const Body& body, Args... args) {
    body.template operator()<32>(args...);
}
#endif

template <class Body, class... Args>
[[gnu::flatten]] void WithSse2(const Body& body, Args... args) {
    body.template operator()<16>(args...);
}
template <class Body, class... Args>
[[gnu::flatten]] void WithPortable64(const Body& body, Args... args) {
    body.template operator()<kPortable64>(args...);
}

// The lane width in bytes for `width`, at most maxBytes, as far as the processor offers it.
int LaneBytes(detail::VectorWidth width, int maxBytes) {
    using detail::VectorWidth;
    if (width == VectorWidth::portable64 && maxBytes >= 64) return 64;
#if VELMORA_WIDE_LANES
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (width == VectorWidth::widest && maxBytes >= 64 && avx512) return 64;
    if (width != VectorWidth::sse2 && maxBytes >= 32 && avx2) return 32;
#endif
    (void)width, (void)maxBytes;
    return 16;
}

// body<Bytes>(begin, end) over parts of [0, n), in parallel (detail::ParallelParts), in lanes of
// at most MaxBytes; every part but the last holds a multiple of `unit` indices. Left to itself
// the partitioner cuts a few hundred rows into parts of one row on a many-core processor, where
// nothing that works on several rows at once would ever run.
template <int MaxBytes = 32, class Body>
void ParallelLanes(std::size_t n, detail::VectorWidth width, const Body& body,
                   std::size_t unit = 1) {
    [[maybe_unused]] const int bytes = LaneBytes(width, MaxBytes);
    detail::ParallelParts((n + unit - 1) / unit, [&](std::size_t b, std::size_t e) {
        b *= unit;
        e = std::min(n, e * unit);
        if constexpr (MaxBytes >= 64)
            if (width == detail::VectorWidth::portable64) return WithPortable64(body, b, e);
#if VELMORA_WIDE_LANES
        if constexpr (MaxBytes >= 64)
            if (bytes == 64) return WithAvx512(body, b, e);
        if constexpr (MaxBytes >= 32)
            if (bytes == 32) return WithAvx2(body, b, e);
#endif
        WithSse2(body, b, e);
    });
}

// out[x] = the sum over taps k of kernel[k] * row(k)[x] for x < n, added from k = 0 on to a
// start of 0 (the order of the plain accumulation, pixel by pixel). Vector lanes do the same
// single-precision multiply and add as the scalar tail (no fused multiply-add), so every pixel
// gets the same bits either way; blocks of output vectors stay in registers over all taps, one
// load per tap and vector instead of a load, a load and a store.
template <int Bytes, class Row>
void Convolve(float* out, std::size_t n, const std::vector<float>& kernel, const Row& row) {
    using L = Lanes<Bytes>;
    using F = typename L::F;
    constexpr std::size_t lanes = L::kF;
    std::size_t x = 0;
    for (; x + 8 * lanes <= n; x += 8 * lanes) {
        // Eight named sums, which the compiler keeps in registers (an array it did not).
        F s0 = L::AllF(0.0f), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        for (std::size_t k = 0; k < kernel.size(); ++k) {
            const F w = L::AllF(kernel[k]);
            const float* in = row(k) + x;
            s0 = s0 + w * L::LoadF(in);
            s1 = s1 + w * L::LoadF(in + lanes);
            s2 = s2 + w * L::LoadF(in + 2 * lanes);
            s3 = s3 + w * L::LoadF(in + 3 * lanes);
            s4 = s4 + w * L::LoadF(in + 4 * lanes);
            s5 = s5 + w * L::LoadF(in + 5 * lanes);
            s6 = s6 + w * L::LoadF(in + 6 * lanes);
            s7 = s7 + w * L::LoadF(in + 7 * lanes);
        }
        L::StoreF(out + x, s0);
        L::StoreF(out + x + lanes, s1);
        L::StoreF(out + x + 2 * lanes, s2);
        L::StoreF(out + x + 3 * lanes, s3);
        L::StoreF(out + x + 4 * lanes, s4);
        L::StoreF(out + x + 5 * lanes, s5);
        L::StoreF(out + x + 6 * lanes, s6);
        L::StoreF(out + x + 7 * lanes, s7);
    }
    for (; x + lanes <= n; x += lanes) {
        F sum = L::AllF(0.0f);
        for (std::size_t k = 0; k < kernel.size(); ++k)
            sum = sum + L::AllF(kernel[k]) * L::LoadF(row(k) + x);
        L::StoreF(out + x, sum);
    }
    for (; x < n; ++x) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < kernel.size(); ++k) sum += kernel[k] * row(k)[x];
        out[x] = sum;
    }
}

// body.template operator()<i>() for i = 0 .. N - 1. The sums below index their arrays only with
// such constants: indexed in a loop, even an unrolled one, GCC kept them in memory.
template <std::size_t N, class Body>
void Unrolled(const Body& body) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (body.template operator()<I>(), ...);
    }(std::make_index_sequence<N>{});
}

// One step of BlockSums: outputs First .. Last take the V vectors at `at` as their taps.
// A function of its own, not a lambda: a closure holding the sums' address kept them in memory.
template <class L, std::size_t R, std::size_t V, std::size_t First, std::size_t Last>
void BlockStep(typename L::F (&acc)[R][V], const float* w, std::size_t s, std::size_t stride,
               const float* at, std::size_t vstride) {
    using F = typename L::F;
    F in[V];
    Unrolled<V>([&]<std::size_t v>() { in[v] = L::LoadF(at + v * vstride); });
    Unrolled<Last - First + 1>([&]<std::size_t i>() {
        constexpr std::size_t t = First + i;
        const F weight = L::AllFAt(w + s - t * stride);
        Unrolled<V>([&]<std::size_t v>() { acc[t][v] = acc[t][v] + weight * in[v]; });
    });
}

// The sums of Convolve for R outputs times V vectors of lanes at once, so that each vector
// loaded serves several outputs: step s loads the V vectors at src(s) + v * vstride, and output
// t takes them as its tap s - t * stride while that is a tap (in [0, taps)); store(t, v, sum)
// receives the sums. Every output thus gets its taps in ascending order from a start of 0, the
// bits of the plain sum. The row pass blocks outputs one vector apart along the row (stride =
// lanes: output t's tap k is the load of step k + t * lanes), the column pass outputs one row
// apart (stride 1: the rows of a block share their input rows). The outputs join one by one
// over the first (R - 1) stride steps and leave one by one after the last tap of the first, so
// every step knows its outputs at compile time; that needs taps >= (R - 1) stride. R V
// independent sums keep the multipliers busy where one vector per tap and output waited on its
// load (across cache lines for most of the row pass's, from the level-2 cache for the column
// pass's, whose taps lie a row apart).
template <int Bytes, std::size_t R, std::size_t V, class Src, class Store>
void BlockSums(const std::vector<float>& kernel, std::size_t stride, const Src& src,
               std::size_t vstride, const Store& store) {
    using L = Lanes<Bytes>;
    using F = typename L::F;
    const std::size_t taps = kernel.size();
    const float* w = kernel.data();
    F acc[R][V];
    Unrolled<R>([&]<std::size_t t>() {
        Unrolled<V>([&]<std::size_t v>() { acc[t][v] = L::AllF(0.0f); });
    });
    std::size_t s = 0;
    Unrolled<R - 1>([&]<std::size_t q>() {
        for (; s < (q + 1) * stride; ++s)
            BlockStep<L, R, V, 0, q>(acc, w, s, stride, src(s), vstride);
    });
    for (; s < taps; ++s) BlockStep<L, R, V, 0, R - 1>(acc, w, s, stride, src(s), vstride);
    Unrolled<R - 1>([&]<std::size_t q>() {
        for (; s < taps + (q + 1) * stride; ++s)
            BlockStep<L, R, V, q + 1, R - 1>(acc, w, s, stride, src(s), vstride);
    });
    Unrolled<R>([&]<std::size_t t>() {
        Unrolled<V>([&]<std::size_t v>() { store(t, v, acc[t][v]); });
    });
}

// The blocks of BlockSums, R outputs times V vectors: as many sums as the registers hold beside
// their inputs (16 vector registers, 32 with AVX-512). Along a row four outputs a vector apart
// (two per step would load twice the vectors per multiply, eight would leave most steps of a
// kernel of a few dozen taps to a few of them); down the columns four rows. Both passes take
// two vectors an output, four with the 16 float lanes of 64 bytes.
constexpr std::size_t kRowBlockOutputs = 4;
constexpr std::size_t kColumnBlockOutputs = 4;
template <int Bytes>
constexpr std::size_t BlockVectors() {
    return Lanes<Bytes>::kF >= 16 ? 4 : 2;
}

// block(x) for the blocks of `width` outputs from x = 0 that fit in n >= width, and the rest as
// one more block ending at n: the outputs it computes again get the same bits.
template <class Block>
void EachBlock(std::size_t n, std::size_t width, const Block& block) {
    std::size_t x = 0;
    for (; x + width <= n; x += width) block(x);
    if (x < n) block(n - width);
}

// Convolve along a row: out[x] = the sum over taps k of kernel[k] * in[x + k] for x < n, in
// blocks of BlockSums (EachBlock) where the row and the kernel are long enough, else by
// Convolve.
template <int Bytes>
void ConvolveRow(float* out, std::size_t n, const std::vector<float>& kernel, const float* in) {
    using L = Lanes<Bytes>;
    using F = typename L::F;
    constexpr std::size_t lanes = L::kF, R = kRowBlockOutputs, V = BlockVectors<Bytes>(),
                          width = R * V * lanes;
    if (n < width || kernel.size() < (R - 1) * lanes)
        return Convolve<Bytes>(out, n, kernel, [&](std::size_t k) { return in + k; });
    auto block = [&](std::size_t x) {
        BlockSums<Bytes, R, V>(
            kernel, lanes, [&](std::size_t s) { return in + x + s; }, R * lanes,
            [&](std::size_t t, std::size_t v, F sum) {
                L::StoreF(out + x + v * R * lanes + t * lanes, sum);
            });
    };
    EachBlock(n, width, block);
}

// Input rows ahead of the column pass's step whose line is fetched early: the next rows lie a
// row apart, which the processor's prefetchers do not foresee well.
constexpr std::size_t kColumnFetchAhead = 8;

// Convolve down the columns for the R = kColumnBlockOutputs rows out(0) .. out(R - 1):
// out(t)[x] = the sum over taps k of kernel[k] * in(t + k)[x] for x < n, in blocks of
// BlockSums (EachBlock), or by Convolve for rows narrower than a block.
// taps >= R - 1; in(j) must address a row for j < taps + R - 1 + kColumnFetchAhead.
template <int Bytes, class Out, class In>
void ConvolveColumns(const Out& out, std::size_t n, const std::vector<float>& kernel,
                     const In& in) {
    using L = Lanes<Bytes>;
    using F = typename L::F;
    constexpr std::size_t lanes = L::kF, R = kColumnBlockOutputs, V = BlockVectors<Bytes>(),
                          width = V * lanes;
    if (n < width) {
        for (std::size_t t = 0; t < R; ++t)
            Convolve<Bytes>(out(t), n, kernel, [&](std::size_t k) { return in(t + k); });
        return;
    }
    auto block = [&](std::size_t x) {
        BlockSums<Bytes, R, V>(
            kernel, 1,
            [&](std::size_t s) {
                const float* ahead = in(s + kColumnFetchAhead) + x;
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + V * lanes - 1);
                return in(s) + x;
            },
            lanes,
            [&](std::size_t t, std::size_t v, F sum) { L::StoreF(out(t) + x + v * lanes, sum); });
    };
    EachBlock(n, width, block);
}

// Floats from one row of the row pass's result to the next: an odd number of 64-byte lines, so
// that the column pass, which reads a line from each of many rows in turn, spreads them over
// all sets of the caches. With a row of 2048 floats, 8 KB, every row's line at the same column
// fell into one set of the level-1 cache and into eight of the level-2 cache's, which then held
// 64 of the few hundred rows a wide kernel reads.
std::size_t RowPassPitch(std::size_t w) {
    constexpr std::size_t line = 64 / sizeof(float);
    const std::size_t lines = (w + line - 1) / line;
    return (lines % 2 == 1 ? lines : lines + 1) * line;
}

// tmp = the row pass of the Gaussian on u (reflecting borders), RowPassPitch(p.w) floats a row.
void SmoothRows(const Plane& p, const double* u, const std::vector<float>& kernel, float* tmp,
                detail::VectorWidth width) {
    const std::size_t pitch = RowPassPitch(p.w);
    const auto radius = static_cast<long long>(kernel.size() / 2);
    const auto w = static_cast<long long>(p.w);
    ParallelLanes<64>(p.h, width, [&]<int Bytes>(std::size_t y0, std::size_t y1) {
        std::vector<float> padded(p.w + 2 * radius);
        for (std::size_t y = y0; y < y1; ++y) {
            const double* row = &u[p.Index(0, y)];
            // Only the margins need the reflection; inside, the row is copied as it is.
            for (long long i = 0; i < radius; ++i) {
                padded[i] = static_cast<float>(row[Reflect(i - radius, p.w)]);
                padded[radius + w + i] = static_cast<float>(row[Reflect(w + i, p.w)]);
            }
            for (std::size_t x = 0; x < p.w; ++x) padded[radius + x] = static_cast<float>(row[x]);
            ConvolveRow<Bytes>(&tmp[y * pitch], p.w, kernel, padded.data());
        }
    });
}

// smoothed = the column pass of the Gaussian on the row pass tmp.
void SmoothColumns(const Plane& p, const float* tmp, const std::vector<float>& kernel,
                   float* smoothed, detail::VectorWidth width) {
    const auto radius = static_cast<long long>(kernel.size() / 2);
    const std::size_t pitch = RowPassPitch(p.w);
    ParallelLanes<64>(p.h, width, [&]<int Bytes>(std::size_t y0, std::size_t y1) {
        // Several rows at a time share their input rows (parts of whole blocks of rows); a
        // kernel shorter than that, and the last rows of the plane, go row by row.
        constexpr std::size_t R = kColumnBlockOutputs;
        std::vector<const float*> rows(kernel.size() + R - 1 + kColumnFetchAhead);
        auto input = [&](std::size_t y, std::size_t j) {
            return &tmp[Reflect(static_cast<long long>(y + j) - radius, p.h) * pitch];
        };
        std::size_t y = y0;
        if (kernel.size() + 1 >= R)
            for (; y + R <= y1; y += R) {
                for (std::size_t j = 0; j < rows.size(); ++j) rows[j] = input(y, j);
                ConvolveColumns<Bytes>([&](std::size_t t) { return &smoothed[p.Index(0, y + t)]; },
                                       p.w, kernel, [&](std::size_t j) { return rows[j]; });
            }
        for (; y < y1; ++y) {
            for (std::size_t k = 0; k < kernel.size(); ++k) rows[k] = input(y, k);
            Convolve<Bytes>(&smoothed[p.Index(0, y)], p.w, kernel,
                            [&](std::size_t k) { return rows[k]; });
        }
    }, kColumnBlockOutputs);
}

// smoothed = Gaussian of u (separable, reflecting borders); tmp holds the row pass.
void Smooth(const Plane& p, const double* u, const std::vector<float>& kernel, float* tmp,
            float* smoothed, detail::VectorWidth width) {
    SmoothRows(p, u, kernel, tmp, width);
    SmoothColumns(p, tmp, kernel, smoothed, width);
}

// The tensor of one pixel from its central differences gx, gy (single-precision results).
struct TensorEntry {
    float a, b, c;
};

TensorEntry TensorAt(double gx, double gy, double lambda2) {
    const double s2 = gx * gx + gy * gy;
    if (s2 == 0.0) return {1.0f, 0.0f, 1.0f};
    // g = 1 - exp(-C / (s^2 / lambda^2)^4), written so that lambda = 0 gives g = 0.
    const double q = lambda2 / s2, q4 = (q * q) * (q * q);
    const double exponent = -kDiffusivityConstant * q4;
    const double g = 1.0 - (exponent < kNegligibleExponent ? 0.0 : std::exp(exponent));
    // D = I - (1 - g) n n^T with n the unit gradient.
    const double k = (1.0 - g) / s2;
    return {static_cast<float>(1.0 - k * gx * gx), static_cast<float>(-k * gx * gy),
            static_cast<float>(1.0 - k * gy * gy)};
}

// Diffusion tensor [[a, b], [b, c]] from the gradient of the smoothed image.
void Tensor(const Plane& p, const float* s, double lambda, float* a, float* b, float* c,
            detail::VectorWidth width) {
    const double lambda2 = lambda * lambda;
    ParallelLanes(p.h, width, [&]<int Bytes>(std::size_t y0, std::size_t y1) {
        using L = Lanes<Bytes>;
        using D = typename L::D;
        using M = typename L::M;
        constexpr std::size_t lanes = L::kD;
        const D half = L::All(0.5), one = L::All(1.0), zero = L::All(0.0), l2 = L::All(lambda2),
                minusC = L::All(-kDiffusivityConstant), sure = L::All(kSureRatio),
                negligible = L::All(kNegligibleExponent);
        for (std::size_t y = y0; y < y1; ++y) {
            const float* up = &s[p.Index(0, y > 0 ? y - 1 : y)];
            const float* mid = &s[p.Index(0, y)];
            const float* down = &s[p.Index(0, y + 1 < p.h ? y + 1 : y)];
            const std::size_t row = p.Index(0, y);
            auto scalar = [&](std::size_t x) {
                const std::size_t xl = x > 0 ? x - 1 : x, xr = x + 1 < p.w ? x + 1 : x;
                const TensorEntry t = TensorAt(0.5 * (double(mid[xr]) - mid[xl]),
                                               0.5 * (double(down[x]) - up[x]), lambda2);
                a[row + x] = t.a, b[row + x] = t.b, c[row + x] = t.c;
            };
            std::size_t x = 0;
            scalar(x++);
            // Inside the row: a vector of pixels per step; the exponentials, mostly skipped, one
            // lane at a time.
            for (; x + lanes < p.w; x += lanes) {
                const D gx = half * (L::Widen(mid + x + 1) - L::Widen(mid + x - 1));
                const D gy = half * (L::Widen(down + x) - L::Widen(up + x));
                const D s2 = gx * gx + gy * gy;
                D k = zero;
                if (!L::Every(l2 > sure * s2)) {
                    const D q = l2 / s2, q2 = q * q;
                    const D exponent = minusC * (q2 * q2);
                    D e = zero;
                    if (!L::Every(exponent < negligible)) {
                        for (std::size_t i = 0; i < lanes; ++i)
                            e[i] = exponent[i] < kNegligibleExponent ? 0.0 : std::exp(exponent[i]);
                    }
                    const D g = one - e;
                    k = (one - g) / s2;
                }
                // s2 = 0: no gradient, D = I (the division above gave no number there).
                const M flat = s2 == zero;
                L::Narrow(&a[row + x], flat ? one : one - k * gx * gx);
                // -k gx gy: negating k first, as the scalar code does, or the product after is
                // the same, signed zeros included.
                L::Narrow(&b[row + x], flat ? zero : -(k * gx * gy));
                L::Narrow(&c[row + x], flat ? one : one - k * gy * gy);
            }
            for (; x < p.w; ++x) scalar(x);
        }
    });
}

// Rows of a part of the mixed step, but for the last part: each part computes the fluxes above
// its first row again, and rows taken one a part (which the partitioner gives on many cores)
// would never pass their fluxes on.
constexpr std::size_t kMixedStepRows = 8;

// f = u + tau * (d/dx(b du/dy) + d/dy(b du/dx)), as differences of fluxes across pixel edges.
// Each flux is computed once per step and kept for the row or the row pair it separates; a
// missing flux (beyond the border) is a zero, which adds nothing since m never is -0.
void ExplicitMixedStep(const Plane& p, const double* u, const float* b, double tau, double* f,
                       detail::VectorWidth width) {
    ParallelLanes(p.h, width, [&]<int Bytes>(std::size_t y0, std::size_t y1) {
        using L = Lanes<Bytes>;
        using D = typename L::D;
        constexpr std::size_t lanes = L::kD;
        const D quarter = L::All(0.25), half = L::All(0.5), t = L::All(tau), zero = L::All(0.0);
        // Flux across the edge between (x, y) and (x + 1, y): b * du/dy there; fx[x + 1] holds
        // it, fx[0] and fx[w] are the zero fluxes beyond the border.
        auto fluxesX = [&](std::size_t y, std::vector<double>& fx) {
            const double* up = &u[p.Index(0, y > 0 ? y - 1 : y)];
            const double* down = &u[p.Index(0, y + 1 < p.h ? y + 1 : y)];
            const float* by = &b[p.Index(0, y)];
            std::size_t x = 0;
            for (; x + lanes < p.w; x += lanes) {
                const D dy = quarter * (L::Load(down + x) + L::Load(down + x + 1) -
                                        L::Load(up + x) - L::Load(up + x + 1));
                L::Store(&fx[x + 1], half * (L::Widen(by + x) + L::Widen(by + x + 1)) * dy);
            }
            for (; x + 1 < p.w; ++x) {
                const double dy = 0.25 * (down[x] + down[x + 1] - up[x] - up[x + 1]);
                fx[x + 1] = 0.5 * (double(by[x]) + by[x + 1]) * dy;
            }
        };
        // Flux across the edge between (x, y) and (x, y + 1): b * du/dx there (y + 1 < h).
        auto fluxesY = [&](std::size_t y, std::vector<double>& fy) {
            const double* top = &u[p.Index(0, y)];
            const double* bottom = &u[p.Index(0, y + 1)];
            const float* b0 = &b[p.Index(0, y)];
            const float* b1 = &b[p.Index(0, y + 1)];
            auto scalar = [&](std::size_t x) {
                const std::size_t xl = x > 0 ? x - 1 : x, xr = x + 1 < p.w ? x + 1 : x;
                const double dx = 0.25 * (top[xr] + bottom[xr] - top[xl] - bottom[xl]);
                fy[x] = 0.5 * (double(b0[x]) + b1[x]) * dx;
            };
            std::size_t x = 0;
            scalar(x++);
            for (; x + lanes < p.w; x += lanes) {
                const D dx = quarter * (L::Load(top + x + 1) + L::Load(bottom + x + 1) -
                                        L::Load(top + x - 1) - L::Load(bottom + x - 1));
                L::Store(&fy[x], half * (L::Widen(b0 + x) + L::Widen(b1 + x)) * dx);
            }
            for (; x < p.w; ++x) scalar(x);
        };
        // The thread's flux rows, kept from part to part: only the zero fluxes beyond the
        // border need setting, and the row above the image.
        thread_local std::vector<double> fx, above, below;
        fx.resize(p.w + 1);
        above.resize(p.w);
        below.resize(p.w);
        fx[0] = fx[p.w] = 0.0;
        if (y0 > 0)
            fluxesY(y0 - 1, above);
        else
            std::fill(above.begin(), above.end(), 0.0);
        for (std::size_t y = y0; y < y1; ++y) {
            fluxesX(y, fx);
            if (y + 1 < p.h)
                fluxesY(y, below);
            else
                std::fill(below.begin(), below.end(), 0.0);
            const double* uy = &u[p.Index(0, y)];
            double* out = &f[p.Index(0, y)];
            std::size_t x = 0;
            for (; x + lanes <= p.w; x += lanes) {
                const D m = zero + L::Load(&fx[x + 1]) - L::Load(&fx[x]) + L::Load(&below[x]) -
                            L::Load(&above[x]);
                L::Store(out + x, L::Load(uy + x) + t * m);
            }
            for (; x < p.w; ++x) {
                const double m = 0.0 + fx[x + 1] - fx[x] + below[x] - above[x];
                out[x] = uy[x] + tau * m;
            }
            std::swap(above, below);
        }
    }, kMixedStepRows);
}

// Solves (I - 2 tau A) v = f along one line of n pixels whose diffusivities are d(i), where
// A v (i) = w(i) (v(i+1) - v(i)) - w(i-1) (v(i) - v(i-1)), w(i) = (d(i) + d(i+1)) / 2 and no flux
// beyond the ends. d, f and put address the line; m and y are scratch of length n.
template <class D, class F, class Put>
void SolveLine(std::size_t n, const D& d, const F& f, const Put& put, double tau,
               std::vector<double>& m, std::vector<double>& y) {
    if (n == 1) {
        put(0, f(0));
        return;
    }
    auto offDiagonal = [&](std::size_t i) {  // entry (i, i + 1) = (i + 1, i)
        return -2.0 * tau * 0.5 * (double(d(i)) + d(i + 1));
    };
    double previousOff = 0.0;  // entry (i - 1, i)
    for (std::size_t i = 0; i < n; ++i) {
        const double off = i + 1 < n ? offDiagonal(i) : 0.0;
        const double diagonal = 1.0 - previousOff - off;
        if (i == 0) {
            m[0] = diagonal;
            y[0] = f(0);
        } else {
            const double l = previousOff / m[i - 1];
            m[i] = diagonal - l * previousOff;
            y[i] = f(i) - l * y[i - 1];
        }
        previousOff = off;
    }
    double next = y[n - 1] / m[n - 1];
    put(n - 1, next);
    for (std::size_t i = n - 1; i-- > 0;) {
        next = (y[i] - offDiagonal(i) * next) / m[i];
        put(i, next);
    }
}

// Rows solved side by side, RowVectors vectors of lanes: several independent rows hide the
// latency of the divisions in the Thomas recursion, whose every step waits for the last.
// Eight rows: four vectors of 16 bytes, the lanes the row solves run in (see ImplicitSteps), or
// two of 32 (sixteen rows in 32-byte lanes held 800 KB of scratch per group at 2048 pixels a
// row, more than the core's cache).
template <int Bytes>
constexpr std::size_t RowVectors() {
    return Bytes >= 32 ? 2 : 4;
}

template <int Bytes>
constexpr std::size_t RowLines() {
    return RowVectors<Bytes>() * (Bytes / sizeof(double));
}

// SolveLine for RowLines<Bytes>() rows from y0 at once, lane by lane the same arithmetic: lane l
// of vector k is row y0 + k kD + l, gathered lane by lane. The loops over the vectors are
// unrolled on request, so that the vectors stay in registers and not in arrays in memory.
// n > 1; scratch: 3 n RowLines doubles.
template <int Bytes>
void SolveRowGroup(const Plane& p, const float* a, const double* f, double* u, std::size_t y0,
                   double tau, std::vector<double>& scratch) {
    using L = Lanes<Bytes>;
    using D = typename L::D;
    constexpr std::size_t V = RowVectors<Bytes>(), kD = L::kD, lines = V * kD;
    const std::size_t n = p.w;
    auto row = [&](std::size_t k, std::size_t lane) { return p.Index(0, y0 + k * kD + lane); };
    auto diffusivity = [&](std::size_t i, std::size_t k) {
        D v;
        for (std::size_t l = 0; l < kD; ++l) v[l] = double(a[row(k, l) + i]);
        return v;
    };
    auto rhs = [&](std::size_t i, std::size_t k) {
        D v;
        for (std::size_t l = 0; l < kD; ++l) v[l] = f[row(k, l) + i];
        return v;
    };
    auto put = [&](std::size_t i, std::size_t k, const D& v) {
        for (std::size_t l = 0; l < kD; ++l) u[row(k, l) + i] = v[l];
    };
    const double c0 = -2.0 * tau * 0.5;  // the constant factor of every off-diagonal entry
    const D factor = L::All(c0), one = L::All(1.0), zero = L::All(0.0);
    double* ms = scratch.data();
    double* ys = ms + n * lines;
    double* offs = ys + n * lines;
    D previousOff[V], mPrev[V], yPrev[V], dNext[V];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < V; ++k) {
        const D off = factor * (diffusivity(0, k) + (dNext[k] = diffusivity(1, k)));
        mPrev[k] = one - zero - off;
        yPrev[k] = rhs(0, k);
        previousOff[k] = off;
        L::Store(ms + k * kD, mPrev[k]);
        L::Store(ys + k * kD, yPrev[k]);
        L::Store(offs + k * kD, off);
    }
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t at = i * lines;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < V; ++k) {
            D off = zero;
            if (i + 1 < n) {
                const D d = dNext[k];
                off = factor * (d + (dNext[k] = diffusivity(i + 1, k)));
            }
            const D diagonal = one - previousOff[k] - off;
            const D l = previousOff[k] / mPrev[k];
            mPrev[k] = diagonal - l * previousOff[k];
            yPrev[k] = rhs(i, k) - l * yPrev[k];
            previousOff[k] = off;
            L::Store(ms + at + k * kD, mPrev[k]);
            L::Store(ys + at + k * kD, yPrev[k]);
            L::Store(offs + at + k * kD, off);
        }
    }
    D next[V];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < V; ++k) {
        next[k] = yPrev[k] / mPrev[k];
        put(n - 1, k, next[k]);
    }
    for (std::size_t i = n - 1; i-- > 0;) {
        const std::size_t at = i * lines;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < V; ++k) {
            const std::size_t lane = at + k * kD;
            next[k] = (L::Load(ys + lane) - L::Load(offs + lane) * next[k]) / L::Load(ms + lane);
            put(i, k, next[k]);
        }
    }
}

// SolveLine on the columns [x0, x1) (at most kColumnBand of them), all at once, row by row; the
// backward sweep completes the step, u = 1/2 (row solution + column solution). Each column gets
// SolveLine's operations in SolveLine's order. The eliminated right-hand sides y overwrite f
// (the row solves, which read it, are done), the pivots m go to `pivots` ((x1 - x0) h values),
// and the off-diagonal entries are formed again from c in the backward sweep, so that the pass
// streams little more than the planes themselves. A band's part of a row is 512 doubles, 4 KB:
// the processor's prefetchers follow a stream within a 4 KB page and give up at its end, so that
// narrower bands, which step down the image a part of a row at a time, waited on memory for
// each row (at 2048 x 2048, bands of 16 columns took twice as long as bands of 512; all the
// columns at once gained nothing more and would leave a single part for the threads).
constexpr std::size_t kColumnBand = 512;
// But with several threads, bands of 512 columns leave most of them idle (a 2048-pixel image
// has four): the bands are made narrower, down to 32 columns, until each thread has two. With
// the prefetches below, narrow bands cost one core little (20 steps at 2048 x 2048: 0.55 s with
// 512 columns, 0.57 s with 64), and on fifteen cores 64 columns took 0.14 s against 512's
// 0.21 s. The band changes nothing in a column's arithmetic.
std::size_t ColumnBand(std::size_t w) {
    constexpr std::size_t narrowest = 32, bandsPerThread = 2;
    const std::size_t threads = detail::ThreadsAvailable();
    if (threads == 1) return kColumnBand;
    const std::size_t bands = bandsPerThread * threads;
    const std::size_t even = (w + bands - 1) / bands;
    return std::clamp((even + 7) / 8 * 8, narrowest, kColumnBand);
}
// Rows ahead of the sweep whose pixels are fetched early: the next rows of a band lie a whole
// image row apart, which no prefetcher foresees.
constexpr std::size_t kFetchRowsAhead = 8;

template <int Bytes>
void SolveColumns(const Plane& p, std::size_t x0, std::size_t x1, const float* c, double tau,
                  double* f, double* pivots, double* u) {
    using L = Lanes<Bytes>;
    using D = typename L::D;
    constexpr std::size_t lanes = L::kD;
    const std::size_t n = x1 - x0;
    if (p.h == 1) {
        for (std::size_t x = x0; x < x1; ++x) u[x] = 0.5 * (u[x] + f[x]);
        return;
    }
    const double factor = -2.0 * tau * 0.5;  // of every off-diagonal entry
    const D k = L::All(factor), one = L::All(1.0), half = L::All(0.5), zero = L::All(0.0);
    auto ms = [&](std::size_t j) { return pivots + n * j; };
    auto row = [&](std::size_t j) { return p.Index(x0, j); };
    auto fetch = [&](const auto* plane, std::size_t j) {
        const char* begin = reinterpret_cast<const char*>(plane + row(j));
        const char* end = reinterpret_cast<const char*>(plane + row(j) + n);
        for (const char* q = begin; q < end; q += 64) __builtin_prefetch(q);
        __builtin_prefetch(end - 1);
    };
    // Entry (j - 1, j) of each column, then the solution at j + 1 in the backward sweep.
    double carried[kColumnBand];
    for (std::size_t j = 0; j < std::min(p.h, kFetchRowsAhead); ++j) fetch(c, j), fetch(f, j);
    for (std::size_t i = 0; i < n; ++i) {
        carried[i] = factor * (double(c[row(0) + i]) + double(c[row(1) + i]));
        ms(0)[i] = 1.0 - 0.0 - carried[i];
    }
    for (std::size_t j = 1; j < p.h; ++j) {
        if (j + kFetchRowsAhead < p.h) fetch(c, j + kFetchRowsAhead), fetch(f, j + kFetchRowsAhead);
        const bool last = j + 1 == p.h;
        const double* mUp = ms(j - 1);
        const double* yUp = f + row(j - 1);
        double* m = ms(j);
        double* y = f + row(j);
        const float* cHere = c + row(j);
        const float* cBelow = last ? cHere : c + row(j + 1);
        std::size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const D offHere = last ? zero : k * (L::Widen(cHere + i) + L::Widen(cBelow + i));
            const D previous = L::Load(&carried[i]);
            const D diagonal = one - previous - offHere;
            const D l = previous / L::Load(mUp + i);
            L::Store(m + i, diagonal - l * previous);
            L::Store(y + i, L::Load(y + i) - l * L::Load(yUp + i));
            L::Store(&carried[i], offHere);
        }
        for (; i < n; ++i) {
            const double offHere = last ? 0.0 : factor * (double(cHere[i]) + cBelow[i]);
            const double diagonal = 1.0 - carried[i] - offHere;
            const double l = carried[i] / mUp[i];
            m[i] = diagonal - l * carried[i];
            y[i] = y[i] - l * yUp[i];
            carried[i] = offHere;
        }
    }
    for (std::size_t j = p.h; j-- > p.h - std::min(p.h, kFetchRowsAhead);) fetch(u, j);
    for (std::size_t i = 0; i < n; ++i) {
        carried[i] = f[row(p.h - 1) + i] / ms(p.h - 1)[i];
        double& target = u[row(p.h - 1) + i];
        target = 0.5 * (target + carried[i]);
    }
    for (std::size_t j = p.h - 1; j-- > 0;) {
        if (j >= kFetchRowsAhead) fetch(u, j - kFetchRowsAhead), fetch(f, j - kFetchRowsAhead);
        const double* m = ms(j);
        const double* y = f + row(j);
        const float* cHere = c + row(j);
        const float* cBelow = c + row(j + 1);
        double* target = u + row(j);
        std::size_t i = 0;
        for (; i + lanes <= n; i += lanes) {
            const D offHere = k * (L::Widen(cHere + i) + L::Widen(cBelow + i));
            const D next = (L::Load(y + i) - offHere * L::Load(&carried[i])) / L::Load(m + i);
            L::Store(&carried[i], next);
            L::Store(target + i, half * (L::Load(target + i) + next));
        }
        for (; i < n; ++i) {
            carried[i] = (y[i] - factor * (double(cHere[i]) + cBelow[i]) * carried[i]) / m[i];
            target[i] = 0.5 * (target[i] + carried[i]);
        }
    }
}

// A thread's scratch for the solves, kept from part to part and step to step: allocated anew,
// the hundreds of kilobytes of each part came as fresh pages from the system every time.
std::vector<double>& Scratch() {
    thread_local std::vector<double> scratch;
    return scratch;
}

// u = 1/2 ((I - 2 tau A_x)^-1 f + (I - 2 tau A_y)^-1 f). Rows go in groups where the image has
// them, the rest one at a time; the columns in bands.
void ImplicitSteps(const Plane& p, double* f, const float* a, const float* c, double tau,
                   double* pivots, double* u, detail::VectorWidth width) {
    // The row solves gather each vector lane by lane from as many rows and scatter it back:
    // in 32-byte lanes that costs more than the wider arithmetic saves (both solves at
    // 2048 x 2048, 20 steps: 0.78 s with 32-byte rows, 0.51 s with 16-byte rows and 32-byte
    // columns, 0.61 s with 16 bytes for both), so the rows take 16-byte lanes on every processor.
    const std::size_t lines = RowLines<16>();
    const std::size_t groups = p.w > 1 ? p.h / lines : 0;
    // Parts: the groups, then the remaining rows one by one.
    ParallelLanes<16>(groups + (p.h - groups * lines), width,
                  [&]<int Bytes>(std::size_t s0, std::size_t s1) {
                      // The single rows' scratch only in a part that has such rows: zeroed
                      // in every part, it cost 4 % of a 2048 x 2048 diffusion on one core.
                      std::vector<double> m, t;
                      std::vector<double>& scratch = Scratch();
                      for (std::size_t s = s0; s < s1; ++s) {
                          if (s >= groups) {
                              m.resize(p.w);
                              t.resize(p.w);
                              const std::size_t row = p.Index(0, groups * lines + (s - groups));
                              SolveLine(
                                  p.w, [&](std::size_t i) { return a[row + i]; },
                                  [&](std::size_t i) { return f[row + i]; },
                                  [&](std::size_t i, double v) { u[row + i] = v; }, tau, m, t);
                              continue;
                          }
                          scratch.resize(3 * p.w * RowLines<Bytes>());
                          SolveRowGroup<Bytes>(p, a, f, u, s * RowLines<Bytes>(), tau, scratch);
                      }
                  });

    // The columns in bands, each walking the rows; f becomes their eliminated right-hand sides,
    // and each band keeps its pivots in its own share of the pivot plane (per thread, bands of
    // 4 KB a row took 8 MB each at 2048 rows, kept by every thread that ever ran one).
    const std::size_t band = ColumnBand(p.w);
    ParallelLanes((p.w + band - 1) / band, width, [&]<int Bytes>(std::size_t b0, std::size_t b1) {
        for (std::size_t k = b0; k < b1; ++k)
            SolveColumns<Bytes>(p, k * band, std::min(p.w, (k + 1) * band), c, tau, f,
                                pivots + k * band * p.h, u);
    });
}

}  // namespace

namespace detail {

int LaneBytesOf(VectorWidth width) { return LaneBytes(width, 64); }

void SmoothPlane(const double* u, std::size_t width, std::size_t height, float sigma,
                 float* smoothed, VectorWidth vectors) {
    Require(std::isfinite(sigma) && sigma > 0, "SmoothPlane", "sigma > 0");
    const Plane p{width, height};
    if (width * height == 0) return;
    PlaneBuffer<float> tmp(RowPassPitch(p.w) * p.h);
    Smooth(p, u, GaussianKernel(sigma), tmp.data(), smoothed, vectors);
}

void DiffusePlane(double* u, std::size_t width, std::size_t height, float sigma, float lambda,
                  float tau, std::uint64_t iterations, VectorWidth vectors) {
    const Plane p{width, height};
    const std::size_t n = p.w * p.h;
    if (n == 0 || iterations == 0) return;
    const std::vector<float> kernel = sigma > 0 ? GaussianKernel(sigma) : std::vector<float>{1.0f};
    PlaneBuffer<double> f(n), pivots(n);
    PlaneBuffer<float> tmp(RowPassPitch(p.w) * p.h), smoothed(n), a(n), b(n), c(n);
    for (std::uint64_t k = 0; k < iterations; ++k) {
        Smooth(p, u, kernel, tmp.data(), smoothed.data(), vectors);
        Tensor(p, smoothed.data(), lambda, a.data(), b.data(), c.data(), vectors);
        ExplicitMixedStep(p, u, b.data(), tau, f.data(), vectors);
        ImplicitSteps(p, f.data(), a.data(), c.data(), tau, pivots.data(), u, vectors);
    }
}

}  // namespace detail

void GrayEED_AOS(Image3d<unsigned short>& image, float sigma, float lambda, float tau,
                 std::uint64_t iterations) {
    detail::Require(std::isfinite(sigma) && sigma >= 0, "GrayEED_AOS", "sigma >= 0");
    detail::Require(std::isfinite(lambda) && lambda >= 0, "GrayEED_AOS", "lambda >= 0");
    detail::Require(std::isfinite(tau) && tau >= 0, "GrayEED_AOS", "tau >= 0");
    if (iterations == 0 || image.IsEmpty()) return;
    const std::size_t n = image.GetWidth() * image.GetHeight();
    detail::PlaneBuffer<double> u(n);
    for (std::size_t z = 0; z < image.GetDepth(); ++z) {
        unsigned short* voxels = image.GetFirstVoxelAddr() + z * n;
        for (std::size_t i = 0; i < n; ++i) u[i] = voxels[i] / 65535.0;
        detail::DiffusePlane(u.data(), image.GetWidth(), image.GetHeight(), sigma, lambda, tau,
                             iterations);
        for (std::size_t i = 0; i < n; ++i)
            voxels[i] = static_cast<unsigned short>(
                std::clamp(std::floor(u[i] * 65535.0 + 0.5), 0.0, 65535.0));
    }
}

}  // namespace tesk
