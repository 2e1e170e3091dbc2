/*
 * Reduces measured objects to rows of tab-separated text. Objects become an ImageSizes with
 * unrounded diameters, ComputeSizeStatistics works on a sorted copy of them, and
 * FormatSizeSummaryRow rounds only when it writes. The pooled row takes the same path over the
 * joined diameters, so its statistics are not averages of the image rows. Undefined values travel
 * as empty optionals or a NaN area and end as empty fields.
 */
#include "data/size_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "data/number_format.h"
#include "data/safe_file.h"

namespace Velmora {

namespace {

struct MeanAndSd {
    double mean;
    std::optional<double> sd;
};

// Needs at least one value, since an empty span would divide 0 by 0; ComputeSizeStatistics returns
// before that. For 1, 2, 3 the mean is 2, the squares sum to 2 and the SD is sqrt(2 / 2) = 1.
MeanAndSd MeanAndSampleSd(std::span<const double> v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    const double mean = sum / static_cast<double>(v.size());
    if (v.size() < 2) return {mean, std::nullopt};
    double squares = 0.0;
    for (double x : v) squares += (x - mean) * (x - mean);
    return {mean, std::sqrt(squares / static_cast<double>(v.size() - 1))};
}

// The tab is written before the value is tested, so an undefined or non-finite value leaves an
// empty field and the later columns keep their places.
void AppendOptional(std::string& row, const std::optional<double>& v) {
    row += '\t';
    if (v && std::isfinite(*v)) AppendFixed(row, *v, 3);
}

}  // namespace

double Quantile(std::span<const double> sorted, double fraction) {
    if (sorted.empty()) throw std::invalid_argument("Quantile: at least one value expected");
    if (!(fraction >= 0.0 && fraction <= 1.0))
        throw std::invalid_argument("Quantile: a fraction from 0 to 1 expected");
    const double h = static_cast<double>(sorted.size() - 1) * fraction;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h));
    // A fraction of 1, or a single value, lands on the last element, which has no right neighbour
    // to interpolate with.
    if (lo + 1 >= sorted.size()) return sorted[lo];
    // For 10, 20, 30, 40 and a fraction of 0.25, h is 0.75 and lo is 0, which gives 10 + 0.75 * 10
    // = 17.5.
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

SizeStatistics ComputeSizeStatistics(std::span<const double> diametersNm) {
    SizeStatistics s;
    s.count = diametersNm.size();
    if (diametersNm.empty()) return s;
    std::vector<double> sorted(diametersNm.begin(), diametersNm.end());
    std::sort(sorted.begin(), sorted.end());
    // Summing in ascending order makes the result independent of the input order.
    const MeanAndSd plain = MeanAndSampleSd(sorted);
    s.meanNm = plain.mean;
    s.sdNm = plain.sd;
    s.d10Nm = Quantile(sorted, 0.1);
    s.d50Nm = Quantile(sorted, 0.5);
    s.d90Nm = Quantile(sorted, 0.9);
    // The values are ascending, so testing the first one is enough to know that the logarithm
    // exists for the rest.
    if (sorted.front() > 0.0) {
        std::vector<double> logs(sorted.size());
        std::transform(sorted.begin(), sorted.end(), logs.begin(),
                       [](double d) { return std::log(d); });
        const MeanAndSd ln = MeanAndSampleSd(logs);
        s.geoMeanNm = std::exp(ln.mean);
        if (ln.sd) s.geoSd = std::exp(*ln.sd);
    }
    return s;
}

double ImageAreaUm2(const tesk::Image3d<unsigned short>& labels) {
    const tesk::Resolution r = labels.GetResolution();
    const double rx = r.x, ry = r.y;
    if (!(std::isfinite(rx) && std::isfinite(ry) && rx > 0.0 && ry > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    // The resolution is in pixels per um, so dividing by both axes gives um^2: 2000 x 1000 pixels
    // at 500 px/um are 2000000 / 250000 = 8.
    return static_cast<double>(labels.GetWidth()) * static_cast<double>(labels.GetHeight()) /
           (rx * ry);
}

ImageSizes MakeImageSizes(const std::string& filename, const tesk::Image3d<unsigned short>& labels,
                          std::span<const MeasuredObject> objects) {
    ImageSizes sizes{filename, ImageAreaUm2(labels), {}};
    sizes.diametersNm.reserve(objects.size());
    for (const MeasuredObject& o : objects) sizes.diametersNm.push_back(o.nm.equivalentDiameter);
    return sizes;
}

ImageSizes MeasureImageSizes(const std::string& filename,
                             const tesk::Image3d<unsigned short>& labels) {
    return MakeImageSizes(filename, labels, MeasureObjectsNm(labels));
}

ImageSizes PoolImageSizes(std::span<const ImageSizes> images, std::string_view name) {
    ImageSizes all{std::string(name), 0.0, {}};
    for (const ImageSizes& image : images) {
        // One NaN area makes the sum NaN. The pooled row then has no area or density, while its
        // object count and diameters still include that image.
        all.areaUm2 += image.areaUm2;
        all.diametersNm.insert(all.diametersNm.end(), image.diametersNm.begin(),
                               image.diametersNm.end());
    }
    return all;
}

// The object count and density come from `image`, the other columns from `s`, so `s` has to be
// computed from the diameters of the same image.
std::string FormatSizeSummaryRow(const ImageSizes& image, const SizeStatistics& s) {
    std::string row = image.filename;
    row += '\t';
    AppendInteger(row, static_cast<long long>(image.diametersNm.size()));
    // Also keeps the density from dividing by zero, as for the pool of an empty series, whose area
    // is 0.
    const bool hasArea = std::isfinite(image.areaUm2) && image.areaUm2 > 0.0;
    AppendOptional(row, hasArea ? std::optional(image.areaUm2) : std::nullopt);
    AppendOptional(row, hasArea ? std::optional(static_cast<double>(image.diametersNm.size()) /
                                                image.areaUm2)
                                : std::nullopt);
    // This order has to match the columns of sizeSummaryHeader, because nothing else ties a value
    // to its heading.
    for (const auto& v : {s.meanNm, s.sdNm, s.d10Nm, s.d50Nm, s.d90Nm, s.geoMeanNm, s.geoSd})
        AppendOptional(row, v);
    return row;
}

std::string FormatSizeSummaryRow(const ImageSizes& image) {
    return FormatSizeSummaryRow(image, ComputeSizeStatistics(image.diametersNm));
}

std::string BuildSizeSummary(std::span<const ImageSizes> images) {
    std::string text(sizeSummaryHeader);
    text += '\n';
    for (const ImageSizes& image : images) {
        text += FormatSizeSummaryRow(image);
        text += '\n';
    }
    text += FormatSizeSummaryRow(PoolImageSizes(images));
    text += '\n';
    return text;
}

void WriteSizeSummary(const std::string& path, std::span<const ImageSizes> images) {
    // The text is complete before the file is touched, so a failure while building it leaves
    // `path` alone.
    WriteTextFileSafely(path, BuildSizeSummary(images));
}

}  // namespace Velmora
