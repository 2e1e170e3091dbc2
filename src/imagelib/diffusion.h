// Internals of the edge-enhancing diffusion (tesk::GrayEED_AOS), for the tests that compare it
// bit for bit with a plain version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesk::detail {

// The vector lanes the diffusion computes in: the widest the processor offers (64 bytes with
// AVX-512 for the smoothing, 32 bytes with AVX2), at most 32 bytes, or 16 bytes (SSE2, every
// x86-64). All give the same bits. portable64 is widest with the smoothing in the 64-byte lanes
// and blocks of AVX-512 on any processor, each vector operation split into the processor's own:
// it lets the tests run the sums that AVX-512 processors run where the processor lacks it.
enum class VectorWidth { widest, avx2, sse2, portable64 };

// The widest lanes, in bytes, that the diffusion uses for `width` on this processor and build.
int LaneBytesOf(VectorWidth width);

// The diffusion's iterations on one plane of grey values in [0, 1], row after row, in place:
// what GrayEED_AOS does between reading its 16-bit voxels and rounding them back.
void DiffusePlane(double* u, std::size_t width, std::size_t height, float sigma, float lambda,
                  float tau, std::uint64_t iterations, VectorWidth vectors = VectorWidth::widest);

// One step's Gaussian smoothing of a plane (rows, then columns, reflecting borders; sigma > 0)
// into `smoothed` (width * height values): the part of DiffusePlane that the tests compare on
// its own, for kernels from three taps to many times the plane's size.
void SmoothPlane(const double* u, std::size_t width, std::size_t height, float sigma,
                 float* smoothed, VectorWidth vectors = VectorWidth::widest);

}  // namespace tesk::detail
