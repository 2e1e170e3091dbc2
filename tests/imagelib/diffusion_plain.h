// The edge-enhancing diffusion as first written, kept as the reference that the optimised one
// must match bit for bit: each row and each column solved on its own, the tensor, the mixed
// step and the smoothing pixel by pixel, on one thread. Only the tests use it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "imagelib/algorithm_checks.h"
#include "imagelib/tesk.h"

namespace plain_diffusion {

// Exponent constant of the diffusivity with m = 4: makes the flux g(s^2) s steepest at s = lambda.
constexpr double kDiffusivityConstant = 3.31488;

struct Plane {
    std::size_t w, h;
    std::size_t Index(std::size_t x, std::size_t y) const { return x + y * w; }
};

// Half-sample symmetric reflection of index i into [0, n).
inline std::size_t Reflect(long long i, std::size_t n) {
    const auto period = static_cast<long long>(2 * n);
    long long m = i % period;
    if (m < 0) m += period;
    return static_cast<std::size_t>(m < static_cast<long long>(n) ? m : period - 1 - m);
}

inline std::vector<float> GaussianKernel(double sigma) {
    const auto radius = static_cast<long long>(std::ceil(3.0 * sigma));
    std::vector<double> k(2 * radius + 1);
    double sum = 0;
    for (long long i = -radius; i <= radius; ++i)
        sum += k[i + radius] = std::exp(-0.5 * static_cast<double>(i * i) / (sigma * sigma));
    std::vector<float> weights(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) weights[i] = static_cast<float>(k[i] / sum);
    return weights;
}

template <class Body>
void ParallelRange(std::size_t n, const Body& body) {
    for (std::size_t i = 0; i < n; ++i) body(i);
}

// out[x] += weight * in[x] for x < n.
inline void AddScaled(float* out, const float* in, std::size_t n, float weight) {
    for (std::size_t x = 0; x < n; ++x) out[x] += weight * in[x];
}

// smoothed = Gaussian of u (separable, reflecting borders); tmp holds the row pass.
inline void Smooth(const Plane& p, const std::vector<double>& u, const std::vector<float>& kernel,
                   std::vector<float>& tmp, std::vector<float>& smoothed) {
    const long long radius = static_cast<long long>(kernel.size() / 2);
    ParallelRange(p.h, [&](std::size_t y) {
        std::vector<float> padded(p.w + 2 * radius);
        for (long long i = 0; i < static_cast<long long>(padded.size()); ++i)
            padded[i] = static_cast<float>(u[p.Index(Reflect(i - radius, p.w), y)]);
        float* out = &tmp[p.Index(0, y)];
        std::fill(out, out + p.w, 0.0f);
        for (std::size_t k = 0; k < kernel.size(); ++k)
            AddScaled(out, padded.data() + k, p.w, kernel[k]);
    });
    ParallelRange(p.h, [&](std::size_t y) {
        float* out = &smoothed[p.Index(0, y)];
        std::fill(out, out + p.w, 0.0f);
        for (std::size_t k = 0; k < kernel.size(); ++k) {
            const float* row =
                &tmp[p.Index(0, Reflect(static_cast<long long>(y + k) - radius, p.h))];
            AddScaled(out, row, p.w, kernel[k]);
        }
    });
}

// Diffusion tensor [[a, b], [b, c]] from the gradient of the smoothed image.
inline void Tensor(const Plane& p, const std::vector<float>& s, double lambda,
                   std::vector<float>& a, std::vector<float>& b, std::vector<float>& c) {
    const double lambda2 = lambda * lambda;
    ParallelRange(p.h, [&](std::size_t y) {
        const std::size_t yUp = y > 0 ? y - 1 : y, yDown = y + 1 < p.h ? y + 1 : y;
        for (std::size_t x = 0; x < p.w; ++x) {
            const std::size_t xl = x > 0 ? x - 1 : x, xr = x + 1 < p.w ? x + 1 : x;
            const double gx = 0.5 * (double(s[p.Index(xr, y)]) - s[p.Index(xl, y)]);
            const double gy = 0.5 * (double(s[p.Index(x, yDown)]) - s[p.Index(x, yUp)]);
            const double s2 = gx * gx + gy * gy;
            const std::size_t i = p.Index(x, y);
            if (s2 == 0.0) {
                a[i] = 1.0f, b[i] = 0.0f, c[i] = 1.0f;
                continue;
            }
            // g = 1 - exp(-C / (s^2 / lambda^2)^4), written so that lambda = 0 gives g = 0.
            const double q = lambda2 / s2, q4 = (q * q) * (q * q);
            const double g = 1.0 - std::exp(-kDiffusivityConstant * q4);
            // D = I - (1 - g) n n^T with n the unit gradient.
            const double k = (1.0 - g) / s2;
            a[i] = static_cast<float>(1.0 - k * gx * gx);
            b[i] = static_cast<float>(-k * gx * gy);
            c[i] = static_cast<float>(1.0 - k * gy * gy);
        }
    });
}

// f = u + tau * (d/dx(b du/dy) + d/dy(b du/dx)), as differences of fluxes across pixel edges.
inline void ExplicitMixedStep(const Plane& p, const std::vector<double>& u,
                              const std::vector<float>& b, double tau, std::vector<double>& f) {
    auto at = [&](std::size_t x, std::size_t y) { return u[p.Index(x, y)]; };
    // Flux across the edge between (x, y) and (x + 1, y): b * du/dy there.
    auto fluxX = [&](std::size_t x, std::size_t y) {
        const std::size_t yUp = y > 0 ? y - 1 : y, yDown = y + 1 < p.h ? y + 1 : y;
        const double dy = 0.25 * (at(x, yDown) + at(x + 1, yDown) - at(x, yUp) - at(x + 1, yUp));
        return 0.5 * (double(b[p.Index(x, y)]) + b[p.Index(x + 1, y)]) * dy;
    };
    // Flux across the edge between (x, y) and (x, y + 1): b * du/dx there.
    auto fluxY = [&](std::size_t x, std::size_t y) {
        const std::size_t xl = x > 0 ? x - 1 : x, xr = x + 1 < p.w ? x + 1 : x;
        const double dx = 0.25 * (at(xr, y) + at(xr, y + 1) - at(xl, y) - at(xl, y + 1));
        return 0.5 * (double(b[p.Index(x, y)]) + b[p.Index(x, y + 1)]) * dx;
    };
    ParallelRange(p.h, [&](std::size_t y) {
        for (std::size_t x = 0; x < p.w; ++x) {
            double m = 0.0;
            if (x + 1 < p.w) m += fluxX(x, y);
            if (x > 0) m -= fluxX(x - 1, y);
            if (y + 1 < p.h) m += fluxY(x, y);
            if (y > 0) m -= fluxY(x, y - 1);
            f[p.Index(x, y)] = at(x, y) + tau * m;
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

// u = 1/2 ((I - 2 tau A_x)^-1 f + (I - 2 tau A_y)^-1 f).
inline void ImplicitSteps(const Plane& p, const std::vector<double>& f, const std::vector<float>& a,
                          const std::vector<float>& c, double tau, std::vector<double>& u) {
    ParallelRange(p.h, [&](std::size_t y) {
        std::vector<double> m(p.w), t(p.w);
        const std::size_t row = p.Index(0, y);
        SolveLine(
            p.w, [&](std::size_t i) { return a[row + i]; },
            [&](std::size_t i) { return f[row + i]; },
            [&](std::size_t i, double v) { u[row + i] = v; }, tau, m, t);
    });
    ParallelRange(p.w, [&](std::size_t x) {
        std::vector<double> m(p.h), t(p.h);
        SolveLine(
            p.h, [&](std::size_t j) { return c[p.Index(x, j)]; },
            [&](std::size_t j) { return f[p.Index(x, j)]; },
            [&](std::size_t j, double v) {
                double& target = u[p.Index(x, j)];
                target = 0.5 * (target + v);
            },
            tau, m, t);
    });
}

// The iterations on one plane of values in [0, 1], as tesk::detail::DiffusePlane.
inline void DiffusePlane(std::vector<double>& u, std::size_t width, std::size_t height, float sigma,
                         float lambda, float tau, std::uint64_t iterations) {
    const Plane p{width, height};
    const std::size_t n = p.w * p.h;
    if (n == 0 || iterations == 0) return;
    const std::vector<float> kernel = sigma > 0 ? GaussianKernel(sigma) : std::vector<float>{1.0f};
    std::vector<double> f(n);
    std::vector<float> tmp(n), smoothed(n), a(n), b(n), c(n);
    for (std::uint64_t k = 0; k < iterations; ++k) {
        Smooth(p, u, kernel, tmp, smoothed);
        Tensor(p, smoothed, lambda, a, b, c);
        ExplicitMixedStep(p, u, b, tau, f);
        ImplicitSteps(p, f, a, c, tau, u);
    }
}

}  // namespace plain_diffusion
