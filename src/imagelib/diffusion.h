// Internals of the edge-enhancing diffusion (tesk::GrayEED_AOS), for the tests that compare it
// bit for bit with a plain version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesk::detail {

// The vector lanes the diffusion computes in: the widest the processor offers (32 bytes with
// AVX2), or 16 bytes (SSE2) everywhere. Both give the same bits.
enum class VectorWidth { widest, sse2 };

// Whether the processor offers lanes wider than 16 bytes (AVX2).
bool HasWideVectors();

// The diffusion's iterations on one plane of grey values in [0, 1], row after row, in place:
// what GrayEED_AOS does between reading its 16-bit voxels and rounding them back.
void DiffusePlane(double* u, std::size_t width, std::size_t height, float sigma, float lambda,
                  float tau, std::uint64_t iterations, VectorWidth vectors = VectorWidth::widest);

}  // namespace tesk::detail
