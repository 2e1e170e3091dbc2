// The tesk image library: containers (image3d.h), TIFF input and output, labelling, estimates,
// morphology, diffusion and watershed. Every failure throws LibException; running out of memory
// throws std::bad_alloc. No function here keeps state between calls, so all are re-entrant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imagelib/image3d.h"

namespace tesk {

// ---- TIFF files -------------------------------------------------------------------------------

// Stored voxel type of an image file (its first page).
enum class ImageType {
    Unknown,    // a sample format we cannot read (e.g. 64-bit, signed, palette)
    Gray8,      // unsigned 8-bit grey
    Gray16,     // unsigned 16-bit grey
    GrayFloat,  // 32-bit float grey
    RGB8,       // three unsigned 8-bit samples
};

// The stored voxel type of the TIFF file at `path`. Throws LibException when the file is missing
// or is not a readable TIFF.
ImageType ReadImageType(const std::string& path);

// The stored voxel type of the first page and the number of pages (images in the file's
// directory chain; ReadImage reads only the first). Throws like ReadImageType.
struct ImageFileInfo {
    ImageType type = ImageType::Unknown;
    std::uint32_t pages = 1;
};
ImageFileInfo ReadImageInfo(const std::string& path);

// Free-function forms of Image3d<T>::ReadImage / SaveImage.
template <class T>
void ReadImage(const std::string& path, Image3d<T>& image) {
    image.ReadImage(path);
}
template <class T>
void SaveImage(const std::string& path, const Image3d<T>& image) {
    image.SaveImage(path);
}

// ---- Labelling and histograms -----------------------------------------------------------------

// Numbers 1, 2, ... the 8-connected regions of equal non-zero value in raster order of their
// first pixel; each record holds the region's value in `in` and its pixel count. `out` takes the
// size, offset, resolution and description of `in`. Throws LibException beyond 65535 regions.
void CreateForegroundRegionsFF(const Image3d<unsigned short>& in,
                               LabeledImage3d<unsigned short, unsigned short>& out,
                               Neighbourhood nb = nb2D_8);

// 65536 counts, one per voxel value.
void IntensityHist(const Image3d<unsigned short>& in, std::vector<std::uint64_t>& hist);

enum McEstimateType { McPerimeter = 0, McArea = 1 };

// Perimeter (type 0, micrometres) or area (type 1, square micrometres) of component n, from the
// image's x and y resolution. The area is the pixel count times the pixel area; the perimeter
// is a nearly unbiased estimate of the outline length of the digital region (weighted 2 x 2
// pixel configurations). 0 for a component without pixels. The scan is bounded by the
// component's recorded bounding box when there is a record, else it covers the whole image.
// Throws LibException for another type or a resolution that is not positive.
double MC_Estimate(const LabeledImage3d<unsigned short, unsigned short>& lab, unsigned short n,
                   int type);

// ---- Point operations and morphology ----------------------------------------------------------

// out is true exactly where lo <= in <= hi; size and metadata of `in`.
void Threshold(const Image3d<unsigned short>& in, Image3d<bool>& out, unsigned short lo,
               unsigned short hi);

// Erosion by the disc {dx^2 + dy^2 <= r^2}: out is true where the whole disc lies in the true
// set; outside the image counts as true. Linear in the number of pixels whatever r is. r <= 0
// copies the input.
void ErosionO(const Image3d<bool>& in, Image3d<bool>& out, int r);

// ---- Diffusion --------------------------------------------------------------------------------

// Edge-enhancing diffusion in place on a 16-bit image (values mapped to [0, 1]): contrast
// lambda, structure smoothing sigma (pixels), AOS time step tau, `iterations` steps. Results are
// rounded and clamped to 0..65535. 0 iterations leaves the image unchanged. The tensor's mixed
// terms are taken explicitly, the others by one tridiagonal solve per row and column with
// reflecting borders; the grey-value mean is kept. Throws LibException for negative or non-finite
// parameters.
void GrayEED_AOS(Image3d<unsigned short>& image, float sigma, float lambda, float tau,
                 std::uint64_t iterations);

// ---- Watershed --------------------------------------------------------------------------------

// Marker-controlled flooding of `relief` from every non-zero marker: each pixel connected to a
// marker gets a marker's label, no watershed lines. Priority by relief value, first in first out
// among equal values, so the result is deterministic. A pixel enters the queue at the higher of
// its relief and the current flood level; NaN counts as +infinity. `out` takes the size and
// metadata of `markers` and may be `markers` itself. Throws LibException on a size mismatch.
void WatershedBeucher(const Image3d<float>& relief, const Image3d<unsigned short>& markers,
                      Image3d<unsigned short>& out, Neighbourhood nb = nb2D_8);

// ---- Drawing and filling ----------------------------------------------------------------------

// Sets the 8-connected region of equal value containing (x, y, z) to v. Throws LibException
// when (x, y, z) lies outside the image.
void FloodFill(Image3d<unsigned short>& image, unsigned short v, std::size_t x, std::size_t y,
               std::size_t z, Neighbourhood nb = nb2D_8);

// 8-connected digital straight line from p1 to p2, both ends included; pixels outside the
// image are skipped. Both ends must lie in the same plane (else LibException).
void DrawLineBres(Image3d<unsigned short>& image, Vector3d<long> p1, Vector3d<long> p2,
                  unsigned short v);

// On a 0/65535 mask: out holds 65535 on the outline and on every pixel that cannot be reached
// from the image border through 4-connected background (so a closed 8-connected outline holds),
// 0 elsewhere; any non-zero input voxel counts as outline. `out` takes the size and metadata of
// `in`.
void Fillhole(const Image3d<unsigned short>& in, Image3d<unsigned short>& out);

}  // namespace tesk
