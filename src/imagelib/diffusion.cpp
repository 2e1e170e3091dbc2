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
// same order (the tests compare the two bit for bit), but several pixels at once in vector
// lanes: the column solves walk the rows for all columns at once (not down a stride of one
// image row per step), the row solves take eight rows side by side, the tensor's divisions,
// the fluxes of the mixed step (each computed once, not twice) and the smoothing run in lanes,
// and the exponential of the diffusivity is skipped where it cannot change the result. Vector
// and scalar lanes do the same IEEE operations (no fused multiply-add, no reassociation), so the
// bits do not depend on the vector width. bench_imagelib_algorithms BM_GrayEED_AOS/1024 (20
// iterations, sigma 5) on one core (taskset, a machine loaded with other builds): 4.77 s in the
// plain version, 1.40 s here (medians of 5 and 3 runs).
#include "imagelib/diffusion.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <opencv2/core/hal/intrin.hpp>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/parallel.h"
#include "imagelib/tesk.h"

namespace tesk {

namespace {

// Exponent constant of the diffusivity with m = 4: makes the flux g(s^2) s steepest at s = lambda.
constexpr double kDiffusivityConstant = 3.31488;
// Below this exponent exp() is under 2^-54, so 1 - exp() rounds to exactly 1 (ties go to the even
// 1.0): the diffusivity is 1 without calling exp(). exp(-40) is about 4.2e-18 < 5.6e-17.
constexpr double kNegligibleExponent = -40.0;

#if CV_SIMD128_64F
using VD = cv::v_float64x2;
using VF = cv::v_float32x4;
constexpr std::size_t kDoubleLanes = VD::nlanes;
#endif

// n values, not initialised. Large ones lie on memory advised for huge pages: the column passes
// walk down the image one row per step, and with 4 KB pages every step is a new page, whose
// translation misses cost more than the arithmetic (on Linux; elsewhere the advice is absent).
template <class T>
class PlaneBuffer {
  public:
    explicit PlaneBuffer(std::size_t n) {
        std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(T);
        const std::size_t alignment = bytes >= kHugePage ? kHugePage : alignof(std::max_align_t);
        // aligned_alloc wants a whole number of alignments.
        bytes = (bytes + alignment - 1) / alignment * alignment;
        void* memory = std::aligned_alloc(alignment, bytes);
        if (!memory) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (alignment == kHugePage) madvise(memory, bytes, MADV_HUGEPAGE);
#endif
        data_.reset(static_cast<T*>(memory));
    }
    T* data() { return data_.get(); }
    T& operator[](std::size_t i) { return data_.get()[i]; }

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
};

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

using detail::ParallelParts;

// out[x] = the sum over taps k of kernel[k] * row(k)[x] for x < n, added from k = 0 on to a
// start of 0 (the order of the plain accumulation, pixel by pixel). Vector lanes do the same
// single-precision multiply and add as the scalar tail (no fused multiply-add), so every pixel
// gets the same bits either way; blocks of output vectors stay in registers over all taps, one
// load per tap and vector instead of a load, a load and a store.
template <class Row>
void Convolve(float* out, std::size_t n, const std::vector<float>& kernel, const Row& row) {
    std::size_t x = 0;
#if CV_SIMD
    constexpr std::size_t lanes = cv::v_float32::nlanes;
    for (; x + 4 * lanes <= n; x += 4 * lanes) {
        // Four named sums, which the compiler keeps in registers (an array it did not).
        cv::v_float32 s0 = cv::vx_setzero_f32(), s1 = s0, s2 = s0, s3 = s0;
        for (std::size_t k = 0; k < kernel.size(); ++k) {
            const cv::v_float32 w = cv::vx_setall_f32(kernel[k]);
            const float* in = row(k) + x;
            s0 = s0 + w * cv::vx_load(in);
            s1 = s1 + w * cv::vx_load(in + lanes);
            s2 = s2 + w * cv::vx_load(in + 2 * lanes);
            s3 = s3 + w * cv::vx_load(in + 3 * lanes);
        }
        cv::v_store(out + x, s0);
        cv::v_store(out + x + lanes, s1);
        cv::v_store(out + x + 2 * lanes, s2);
        cv::v_store(out + x + 3 * lanes, s3);
    }
    for (; x + lanes <= n; x += lanes) {
        cv::v_float32 sum = cv::vx_setzero_f32();
        for (std::size_t k = 0; k < kernel.size(); ++k)
            sum = sum + cv::vx_setall_f32(kernel[k]) * cv::vx_load(row(k) + x);
        cv::v_store(out + x, sum);
    }
#endif
    for (; x < n; ++x) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < kernel.size(); ++k) sum += kernel[k] * row(k)[x];
        out[x] = sum;
    }
}

// smoothed = Gaussian of u (separable, reflecting borders); tmp holds the row pass.
void Smooth(const Plane& p, const double* u, const std::vector<float>& kernel, float* tmp,
            float* smoothed) {
    const auto radius = static_cast<long long>(kernel.size() / 2);
    const auto width = static_cast<long long>(p.w);
    ParallelParts(p.h, [&](std::size_t y0, std::size_t y1) {
        std::vector<float> padded(p.w + 2 * radius);
        for (std::size_t y = y0; y < y1; ++y) {
            const double* row = &u[p.Index(0, y)];
            // Only the margins need the reflection; inside, the row is copied as it is.
            for (long long i = 0; i < radius; ++i) {
                padded[i] = static_cast<float>(row[Reflect(i - radius, p.w)]);
                padded[radius + width + i] = static_cast<float>(row[Reflect(width + i, p.w)]);
            }
            for (std::size_t x = 0; x < p.w; ++x) padded[radius + x] = static_cast<float>(row[x]);
            Convolve(&tmp[p.Index(0, y)], p.w, kernel,
                     [&](std::size_t k) { return padded.data() + k; });
        }
    });
    ParallelParts(p.h, [&](std::size_t y0, std::size_t y1) {
        std::vector<const float*> rows(kernel.size());
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t k = 0; k < kernel.size(); ++k)
                rows[k] = &tmp[p.Index(0, Reflect(static_cast<long long>(y + k) - radius, p.h))];
            Convolve(&smoothed[p.Index(0, y)], p.w, kernel, [&](std::size_t k) { return rows[k]; });
        }
    });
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
void Tensor(const Plane& p, const float* s, double lambda, float* a, float* b, float* c) {
    const double lambda2 = lambda * lambda;
    ParallelParts(p.h, [&](std::size_t y0, std::size_t y1) {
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
#if CV_SIMD128_64F
            // Inside the row: four pixels per step, two per double vector; the exponentials,
            // mostly skipped, one lane at a time.
            const VD half = cv::v_setall_f64(0.5), one = cv::v_setall_f64(1.0),
                     zero = cv::v_setzero_f64(), l2 = cv::v_setall_f64(lambda2),
                     minusC = cv::v_setall_f64(-kDiffusivityConstant),
                     signBit = cv::v_setall_f64(-0.0),
                     negligible = cv::v_setall_f64(kNegligibleExponent);
            for (; x + 4 < p.w; x += 4) {
                VD gx[2], gy[2], s2[2], e[2];
                const VF right = cv::v_load(mid + x + 1), left = cv::v_load(mid + x - 1);
                const VF below = cv::v_load(down + x), above = cv::v_load(up + x);
                gx[0] = half * (cv::v_cvt_f64(right) - cv::v_cvt_f64(left));
                gx[1] = half * (cv::v_cvt_f64_high(right) - cv::v_cvt_f64_high(left));
                gy[0] = half * (cv::v_cvt_f64(below) - cv::v_cvt_f64(above));
                gy[1] = half * (cv::v_cvt_f64_high(below) - cv::v_cvt_f64_high(above));
                VD A[2], B[2], C[2];
#pragma GCC unroll 16
                for (int h = 0; h < 2; ++h) {
                    s2[h] = gx[h] * gx[h] + gy[h] * gy[h];
                    const VD q = l2 / s2[h], q2 = q * q;
                    const VD exponent = minusC * (q2 * q2);
                    e[h] = zero;
                    if (!cv::v_check_all(exponent < negligible)) {
                        double lane[kDoubleLanes];
                        cv::v_store(lane, exponent);
                        for (double& v : lane) v = v < kNegligibleExponent ? 0.0 : std::exp(v);
                        e[h] = cv::v_load(lane);
                    }
                    const VD g = one - e[h];
                    const VD k = (one - g) / s2[h];
                    // s2 = 0: no gradient, D = I (the division above gave no number there).
                    const VD flat = s2[h] == zero;
                    A[h] = cv::v_select(flat, one, one - k * gx[h] * gx[h]);
                    // -k gx gy: negating k first, as the scalar code does, or the product
                    // after is the same, signed zeros included.
                    B[h] = cv::v_select(flat, zero, (k * gx[h] * gy[h]) ^ signBit);
                    C[h] = cv::v_select(flat, one, one - k * gy[h] * gy[h]);
                }
                cv::v_store(&a[row + x], cv::v_cvt_f32(A[0], A[1]));
                cv::v_store(&b[row + x], cv::v_cvt_f32(B[0], B[1]));
                cv::v_store(&c[row + x], cv::v_cvt_f32(C[0], C[1]));
            }
#endif
            for (; x < p.w; ++x) scalar(x);
        }
    });
}

// f = u + tau * (d/dx(b du/dy) + d/dy(b du/dx)), as differences of fluxes across pixel edges.
// Each flux is computed once per step and kept for the row or the row pair it separates; a
// missing flux (beyond the border) is a zero, which adds nothing since m never is -0.
void ExplicitMixedStep(const Plane& p, const double* u, const float* b, double tau, double* f) {
    // Flux across the edge between (x, y) and (x + 1, y): b * du/dy there; fx[x + 1] holds it,
    // fx[0] and fx[w] are the zero fluxes beyond the border.
    auto fluxesX = [&](std::size_t y, std::vector<double>& fx) {
        const double* up = &u[p.Index(0, y > 0 ? y - 1 : y)];
        const double* down = &u[p.Index(0, y + 1 < p.h ? y + 1 : y)];
        const float* by = &b[p.Index(0, y)];
        std::size_t x = 0;
#if CV_SIMD128_64F
        const VD quarter = cv::v_setall_f64(0.25), half = cv::v_setall_f64(0.5);
        for (; x + kDoubleLanes < p.w; x += kDoubleLanes) {
            const VD dy = quarter * (cv::v_load(down + x) + cv::v_load(down + x + 1) -
                                     cv::v_load(up + x) - cv::v_load(up + x + 1));
            const VD bx = cv::v_cvt_f64(cv::v_load_low(by + x));
            const VD bx1 = cv::v_cvt_f64(cv::v_load_low(by + x + 1));
            cv::v_store(&fx[x + 1], half * (bx + bx1) * dy);
        }
#endif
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
#if CV_SIMD128_64F
        const VD quarter = cv::v_setall_f64(0.25), half = cv::v_setall_f64(0.5);
        for (; x + kDoubleLanes < p.w; x += kDoubleLanes) {
            const VD dx = quarter * (cv::v_load(top + x + 1) + cv::v_load(bottom + x + 1) -
                                     cv::v_load(top + x - 1) - cv::v_load(bottom + x - 1));
            const VD bb0 = cv::v_cvt_f64(cv::v_load_low(b0 + x));
            const VD bb1 = cv::v_cvt_f64(cv::v_load_low(b1 + x));
            cv::v_store(&fy[x], half * (bb0 + bb1) * dx);
        }
#endif
        for (; x < p.w; ++x) scalar(x);
    };
    ParallelParts(p.h, [&](std::size_t y0, std::size_t y1) {
        std::vector<double> fx(p.w + 1, 0.0), above(p.w, 0.0), below(p.w, 0.0);
        if (y0 > 0) fluxesY(y0 - 1, above);
        for (std::size_t y = y0; y < y1; ++y) {
            fluxesX(y, fx);
            if (y + 1 < p.h)
                fluxesY(y, below);
            else
                std::fill(below.begin(), below.end(), 0.0);
            const double* uy = &u[p.Index(0, y)];
            double* out = &f[p.Index(0, y)];
            std::size_t x = 0;
#if CV_SIMD128_64F
            const VD t = cv::v_setall_f64(tau), zero = cv::v_setzero_f64();
            for (; x + kDoubleLanes <= p.w; x += kDoubleLanes) {
                const VD m = zero + cv::v_load(&fx[x + 1]) - cv::v_load(&fx[x]) +
                             cv::v_load(&below[x]) - cv::v_load(&above[x]);
                cv::v_store(out + x, cv::v_load(uy + x) + t * m);
            }
#endif
            for (; x < p.w; ++x) {
                const double m = 0.0 + fx[x + 1] - fx[x] + below[x] - above[x];
                out[x] = uy[x] + tau * m;
            }
            std::swap(above, below);
        }
    });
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

#if CV_SIMD128_64F
// Rows solved side by side, V vectors of two lanes: several independent rows hide the latency
// of the divisions in the Thomas recursion, whose every step waits for the last; eight rows at
// a time, gathered lane by lane. The loops over the vectors are unrolled on request, so that
// the vectors stay in registers and not in arrays in memory.
constexpr std::size_t kRowVectors = 4;
constexpr std::size_t kRowLines = kRowVectors * kDoubleLanes;

// SolveLine for 2 V lines at once, lane by lane the same arithmetic. line.D(i, k) and
// line.F(i, k) give vector k (lines 2k and 2k + 1) of the diffusivities and right-hand sides at
// position i, line.Put(i, k, v) takes the solution; n > 1. scratch: 6 n V doubles.
template <std::size_t V, class Lines>
void SolveLineGroup(std::size_t n, const Lines& line, double tau, std::vector<double>& scratch) {
    constexpr std::size_t lines = V * kDoubleLanes;
    const double c0 = -2.0 * tau * 0.5;  // the constant factor of every off-diagonal entry
    const VD factor = cv::v_setall_f64(c0), one = cv::v_setall_f64(1.0);
    double* ms = scratch.data();
    double* ys = ms + n * lines;
    double* offs = ys + n * lines;
    VD previousOff[V], mPrev[V], yPrev[V], dNext[V];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < V; ++k) {
        const VD off = factor * (line.D(0, k) + (dNext[k] = line.D(1, k)));
        mPrev[k] = one - cv::v_setzero_f64() - off;
        yPrev[k] = line.F(0, k);
        previousOff[k] = off;
        cv::v_store(ms + k * kDoubleLanes, mPrev[k]);
        cv::v_store(ys + k * kDoubleLanes, yPrev[k]);
        cv::v_store(offs + k * kDoubleLanes, off);
    }
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t at = i * lines;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < V; ++k) {
            VD off = cv::v_setzero_f64();
            if (i + 1 < n) {
                const VD d = dNext[k];
                off = factor * (d + (dNext[k] = line.D(i + 1, k)));
            }
            const VD diagonal = one - previousOff[k] - off;
            const VD l = previousOff[k] / mPrev[k];
            mPrev[k] = diagonal - l * previousOff[k];
            yPrev[k] = line.F(i, k) - l * yPrev[k];
            previousOff[k] = off;
            cv::v_store(ms + at + k * kDoubleLanes, mPrev[k]);
            cv::v_store(ys + at + k * kDoubleLanes, yPrev[k]);
            cv::v_store(offs + at + k * kDoubleLanes, off);
        }
    }
    VD next[V];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < V; ++k) {
        next[k] = yPrev[k] / mPrev[k];
        line.Put(n - 1, k, next[k]);
    }
    for (std::size_t i = n - 1; i-- > 0;) {
        const std::size_t at = i * lines;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < V; ++k) {
            const std::size_t lane = at + k * kDoubleLanes;
            next[k] =
                (cv::v_load(ys + lane) - cv::v_load(offs + lane) * next[k]) / cv::v_load(ms + lane);
            line.Put(i, k, next[k]);
        }
    }
}

// kRowLines rows from y0: lane r of the group is row y0 + r.
struct RowGroup {
    const Plane& p;
    const float* a;
    const double* f;
    double* u;
    std::size_t y0;
    std::size_t Row(std::size_t k, std::size_t lane) const {
        return p.Index(0, y0 + k * kDoubleLanes + lane);
    }
    VD D(std::size_t i, std::size_t k) const {
        return VD(double(a[Row(k, 0) + i]), double(a[Row(k, 1) + i]));
    }
    VD F(std::size_t i, std::size_t k) const {
        return cv::v_load_halves(f + Row(k, 0) + i, f + Row(k, 1) + i);
    }
    void Put(std::size_t i, std::size_t k, const VD& v) const {
        cv::v_store_low(u + Row(k, 0) + i, v);
        cv::v_store_high(u + Row(k, 1) + i, v);
    }
};
#endif

// SolveLine on the columns [x0, x1), all of them at once, row by row: the forward sweep keeps
// the pivots m in `pivots` and the eliminated right-hand sides y in place of f, and the
// backward sweep completes the step, u = 1/2 (row solution + column solution). Each column
// gets SolveLine's operations in SolveLine's order. Walking down one column at a time instead
// strides a whole image row per step, which defeats the caches and prefetching: that pass cost
// 2.4 times the row pass before.
void SolveColumns(const Plane& p, std::size_t x0, std::size_t x1, const float* c, double tau,
                  double* f, double* pivots, double* u) {
    const std::size_t n = x1 - x0;
    if (p.h == 1) {
        for (std::size_t x = x0; x < x1; ++x) u[x] = 0.5 * (u[x] + f[x]);
        return;
    }
    const double factor = -2.0 * tau * 0.5;  // of every off-diagonal entry
    // Entry (j - 1, j) of each column, then the solution at j + 1 in the backward sweep.
    std::vector<double> carried(n);
    auto row = [&](std::size_t j) { return p.Index(x0, j); };
    // Off-diagonal entry (j, j + 1) of column x0 + i.
    auto off = [&](std::size_t j, std::size_t i) {
        return factor * (double(c[row(j) + i]) + c[row(j + 1) + i]);
    };
    for (std::size_t i = 0; i < n; ++i) {
        carried[i] = off(0, i);
        pivots[row(0) + i] = 1.0 - 0.0 - carried[i];
    }
    for (std::size_t j = 1; j < p.h; ++j) {
        const bool last = j + 1 == p.h;
        const double* mUp = pivots + row(j - 1);
        double* m = pivots + row(j);
        const double* yUp = f + row(j - 1);
        double* y = f + row(j);
        std::size_t i = 0;
#if CV_SIMD128_64F
        const VD k = cv::v_setall_f64(factor), one = cv::v_setall_f64(1.0);
        for (; i + kDoubleLanes <= n; i += kDoubleLanes) {
            const VD offHere = last ? cv::v_setzero_f64()
                                    : k * (cv::v_cvt_f64(cv::v_load_low(c + row(j) + i)) +
                                           cv::v_cvt_f64(cv::v_load_low(c + row(j + 1) + i)));
            const VD previous = cv::v_load(&carried[i]);
            const VD diagonal = one - previous - offHere;
            const VD l = previous / cv::v_load(mUp + i);
            cv::v_store(m + i, diagonal - l * previous);
            cv::v_store(y + i, cv::v_load(y + i) - l * cv::v_load(yUp + i));
            cv::v_store(&carried[i], offHere);
        }
#endif
        for (; i < n; ++i) {
            const double offHere = last ? 0.0 : off(j, i);
            const double diagonal = 1.0 - carried[i] - offHere;
            const double l = carried[i] / mUp[i];
            m[i] = diagonal - l * carried[i];
            y[i] = y[i] - l * yUp[i];
            carried[i] = offHere;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = row(p.h - 1) + i;
        carried[i] = f[at] / pivots[at];
        u[at] = 0.5 * (u[at] + carried[i]);
    }
    for (std::size_t j = p.h - 1; j-- > 0;) {
        const double* m = pivots + row(j);
        const double* y = f + row(j);
        double* target = u + row(j);
        std::size_t i = 0;
#if CV_SIMD128_64F
        const VD k = cv::v_setall_f64(factor), half = cv::v_setall_f64(0.5);
        for (; i + kDoubleLanes <= n; i += kDoubleLanes) {
            const VD offHere = k * (cv::v_cvt_f64(cv::v_load_low(c + row(j) + i)) +
                                    cv::v_cvt_f64(cv::v_load_low(c + row(j + 1) + i)));
            const VD next =
                (cv::v_load(y + i) - offHere * cv::v_load(&carried[i])) / cv::v_load(m + i);
            cv::v_store(&carried[i], next);
            cv::v_store(target + i, half * (cv::v_load(target + i) + next));
        }
#endif
        for (; i < n; ++i) {
            carried[i] = (y[i] - off(j, i) * carried[i]) / m[i];
            target[i] = 0.5 * (target[i] + carried[i]);
        }
    }
}

// u = 1/2 ((I - 2 tau A_x)^-1 f + (I - 2 tau A_y)^-1 f). Rows and columns go in groups where
// the image has them; the rest one line at a time.
void ImplicitSteps(const Plane& p, double* f, const float* a, const float* c, double tau,
                   double* pivots, double* u) {
    std::size_t groups = 0, lines = 1;
#if CV_SIMD128_64F
    lines = kRowLines;
    if (p.w > 1) groups = p.h / kRowLines;
#endif
    auto solveRow = [&](std::size_t y, std::vector<double>& m, std::vector<double>& t) {
        const std::size_t row = p.Index(0, y);
        SolveLine(
            p.w, [&](std::size_t i) { return a[row + i]; },
            [&](std::size_t i) { return f[row + i]; },
            [&](std::size_t i, double v) { u[row + i] = v; }, tau, m, t);
    };
    // Parts: the groups, then the remaining rows one by one.
    ParallelParts(groups + (p.h - groups * lines), [&](std::size_t s0, std::size_t s1) {
        std::vector<double> m(p.w), t(p.w), scratch;
        for (std::size_t s = s0; s < s1; ++s) {
            if (s >= groups) {
                solveRow(groups * lines + (s - groups), m, t);
                continue;
            }
#if CV_SIMD128_64F
            scratch.resize(3 * p.w * kRowLines);
            SolveLineGroup<kRowVectors>(p.w, RowGroup{p, a, f, u, s * kRowLines}, tau, scratch);
#endif
        }
    });

    // The columns all at once, walking the rows: every access runs along a row. Parts are
    // bands of whole blocks of columns.
    constexpr std::size_t block = 64;
    ParallelParts((p.w + block - 1) / block, [&](std::size_t b0, std::size_t b1) {
        SolveColumns(p, b0 * block, std::min(p.w, b1 * block), c, tau, f, pivots, u);
    });
}

}  // namespace

namespace detail {

void DiffusePlane(double* u, std::size_t width, std::size_t height, float sigma, float lambda,
                  float tau, std::uint64_t iterations) {
    const Plane p{width, height};
    const std::size_t n = p.w * p.h;
    if (n == 0 || iterations == 0) return;
    const std::vector<float> kernel = sigma > 0 ? GaussianKernel(sigma) : std::vector<float>{1.0f};
    PlaneBuffer<double> f(n), pivots(n);
    PlaneBuffer<float> tmp(n), smoothed(n), a(n), b(n), c(n);
    for (std::uint64_t k = 0; k < iterations; ++k) {
        Smooth(p, u, kernel, tmp.data(), smoothed.data());
        Tensor(p, smoothed.data(), lambda, a.data(), b.data(), c.data());
        ExplicitMixedStep(p, u, b.data(), tau, f.data());
        ImplicitSteps(p, f.data(), a.data(), c.data(), tau, pivots.data(), u);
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
    PlaneBuffer<double> u(n);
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
