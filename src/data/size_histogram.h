// The arithmetic of the size-distribution plot: bins of equal width over the diameters, the
// Freedman-Diaconis bin width, the fitted lognormal density scaled to the bars, and axis ticks.
// No drawing: the window draws what these return.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "data/size_summary.h"

namespace Velmora {

// Bins [start + k * width, start + (k + 1) * width); the largest value lies in the last bin.
struct Histogram {
    double startNm = 0.0;
    double binWidthNm = 1.0;
    std::vector<std::size_t> counts;
};

// The Freedman-Diaconis width 2 * IQR / n^(1/3) of `diametersNm` (quartiles of type 7). When
// that is zero (fewer than two values, or the middle half all equal): the range divided into
// Sturges' ceil(log2 n) + 1 bins, and 1 nm for a range of zero. Never narrower than the range
// over `maxBins`, so that one outlier cannot ask for millions of bins.
double FreedmanDiaconisBinWidth(std::span<const double> diametersNm, std::size_t maxBins = 200);

// Counts `diametersNm` into bins of `binWidthNm` (> 0) that start at a multiple of the width at
// or below the smallest value. No values: no bins. Throws std::invalid_argument for a width
// that is not positive and finite.
Histogram BuildHistogram(std::span<const double> diametersNm, double binWidthNm);

// The lognormal fit of SizeStatistics (median GeoMean, shape ln GeoSD) as expected counts per
// bin: count * binWidth * density(d). Zero for d <= 0.
double LognormalExpectedCount(double dNm, const SizeStatistics& statistics, double binWidthNm);

// Tick positions at the 1-2-5 step nearest to (high - low) / target, covering [low, high] with about `target` ticks; ticks lie on
// multiples of the step within [low, high]. Empty when high < low.
std::vector<double> AxisTicks(double low, double high, int target = 6);

}  // namespace Velmora
