// The size summary of a series: per image and pooled over all images, the number of objects,
// the image area, the object density and the distribution of the equivalent diameters (mean,
// SD, D10/D50/D90, lognormal fit). The diameters are those of the quantitative table (same
// objects, same measurement, full precision before the table's rounding).
//
// File format: tab-separated UTF-8 text, lines ended by "\n": the header line, one row per image
// in position order, then the row "All". Numbers with three decimals and a decimal point; an
// undefined statistic (no objects, an SD of one object) is an empty field.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/quantitative.h"
#include "imagelib/image3d.h"

namespace Velmora {

inline constexpr std::string_view sizeSummaryHeader =
    "Filename\tObjects\tArea(um^2)\tDensity(1/um^2)\tMean(nm)\tSD(nm)\tD10(nm)\tD50(nm)\tD90(nm)"
    "\tGeoMean(nm)\tGeoSD";

// The Filename of the pooled row.
inline constexpr std::string_view sizeSummaryAllName = "All";

// Statistics of a set of diameters (nm). Empty optionals are undefined: everything for no
// value, the two SDs for a single value, the geometric ones when a diameter is not positive.
struct SizeStatistics {
    std::size_t count = 0;
    std::optional<double> meanNm;
    std::optional<double> sdNm;  // sample standard deviation (n - 1)
    std::optional<double> d10Nm, d50Nm, d90Nm;
    std::optional<double> geoMeanNm;  // exp(mean of ln d)
    std::optional<double> geoSd;      // exp(sample SD of ln d), no unit
};

// The statistics of `diametersNm` (any order). Mean and SDs are computed in two passes (mean
// first, then the squared deviations), which keeps the SD of nearly equal values exact.
SizeStatistics ComputeSizeStatistics(std::span<const double> diametersNm);

// The `fraction` quantile (0 to 1) of ascending, non-empty `sorted` by linear interpolation
// between order statistics ("type 7"): h = (n - 1) * fraction, x[floor h] + (h - floor h) *
// (x[floor h + 1] - x[floor h]). Throws std::invalid_argument for an empty span or a fraction
// outside [0, 1].
double Quantile(std::span<const double> sorted, double fraction);

// One image of the summary: its name as in the table, its area and its objects' diameters.
struct ImageSizes {
    std::string filename;
    double areaUm2 = 0.0;
    std::vector<double> diametersNm;
};

// width x height x pixel area at the resolution the measurements use (that of `labels`): the
// image area in um^2. NaN when the resolution is not positive and finite.
double ImageAreaUm2(const tesk::Image3d<unsigned short>& labels);

// The sizes of one position from its measured objects (MeasureObjectsNm of `labels`).
ImageSizes MakeImageSizes(const std::string& filename, const tesk::Image3d<unsigned short>& labels,
                          std::span<const MeasuredObject> objects);
ImageSizes MeasureImageSizes(const std::string& filename,
                             const tesk::Image3d<unsigned short>& labels);

// Every object of every image and the summed area, named `name`.
ImageSizes PoolImageSizes(std::span<const ImageSizes> images,
                          std::string_view name = sizeSummaryAllName);

// One row, without line end: name, objects, area, density (objects / area), then the
// statistics of SizeStatistics in the header's order.
std::string FormatSizeSummaryRow(const ImageSizes& image);
std::string FormatSizeSummaryRow(const ImageSizes& image, const SizeStatistics& statistics);

// The whole file: header, one row per image in the given order, the "All" row.
std::string BuildSizeSummary(std::span<const ImageSizes> images);

// Builds the summary and writes it to `path` safely (WriteTextFileSafely). Throws
// FileWriteError when the file cannot be written; a previous file then stays intact.
void WriteSizeSummary(const std::string& path, std::span<const ImageSizes> images);

}  // namespace Velmora
