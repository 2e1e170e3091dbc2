/*
 * Computes the numbers behind a diameter plot from plain spans of values, with no state kept
 * between calls. A width is chosen first, BuildHistogram counts with it, and the same width has to
 * reach LognormalExpectedCount, or curve and bars end up on different scales.
 */
#include "data/size_histogram.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Velmora {

double FreedmanDiaconisBinWidth(std::span<const double> diametersNm, std::size_t maxBins) {
    if (diametersNm.empty()) return 1.0;
    std::vector<double> sorted(diametersNm.begin(), diametersNm.end());
    std::sort(sorted.begin(), sorted.end());
    const double range = sorted.back() - sorted.front();
    const double n = static_cast<double>(sorted.size());
    double width = 2.0 * (Quantile(sorted, 0.75) - Quantile(sorted, 0.25)) / std::cbrt(n);
    // The negated test also catches NaN. Eight values whose middle half is equal get range / (3 +
    // 1); a single value has a range of 0 and falls through to 1.
    if (!(width > 0.0)) width = range / (std::ceil(std::log2(n)) + 1.0);
    if (!(width > 0.0)) return 1.0;
    // A range of 1000 with 200 bins gives a width of at least 5. BuildHistogram starts at a
    // multiple of the width, so values from 0 to 1000 can still take 201 bins.
    return std::max(width, range / static_cast<double>(std::max<std::size_t>(maxBins, 1)));
}

Histogram BuildHistogram(std::span<const double> diametersNm, double binWidthNm) {
    if (!(std::isfinite(binWidthNm) && binWidthNm > 0.0))
        throw std::invalid_argument("BuildHistogram: a positive, finite bin width expected");
    Histogram h;
    h.binWidthNm = binWidthNm;
    if (diametersNm.empty()) return h;
    const auto [lo, hi] = std::minmax_element(diametersNm.begin(), diametersNm.end());
    h.startNm = std::floor(*lo / binWidthNm) * binWidthNm;
    // Rounding can put the smallest value a hair below the start: it still counts in bin 0.
    const auto binOf = [&](double d) {
        return static_cast<std::size_t>(std::max(0.0, std::floor((d - h.startNm) / binWidthNm)));
    };
    h.counts.assign(binOf(*hi) + 1, 0);
    for (double d : diametersNm) ++h.counts[std::min(binOf(d), h.counts.size() - 1)];
    return h;
}

double LognormalExpectedCount(double dNm, const SizeStatistics& s, double binWidthNm) {
    if (!(dNm > 0.0) || !s.geoMeanNm || !s.geoSd || !(*s.geoSd > 1.0)) return 0.0;
    const double sigma = std::log(*s.geoSd);
    const double z = (std::log(dNm) - std::log(*s.geoMeanNm)) / sigma;
    constexpr double sqrt2Pi = 2.5066282746310002;
    const double density = std::exp(-0.5 * z * z) / (dNm * sigma * sqrt2Pi);
    return static_cast<double>(s.count) * binWidthNm * density;
}

std::vector<double> AxisTicks(double low, double high, int target) {
    std::vector<double> ticks;
    if (!(high >= low) || !std::isfinite(low) || !std::isfinite(high)) return ticks;
    const double span = high > low ? high - low : std::max(std::abs(low), 1.0);
    const double raw = span / std::max(target, 1);
    // For 0 to 100 and a target of 6, raw is 16.7 and magnitude 10; 20 is nearer than 10 or 50, so
    // the ticks are 0, 20 and so on up to 100.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {2.0, 5.0, 10.0})
        if (std::abs(m * magnitude - raw) < std::abs(step - raw)) step = m * magnitude;
    // Multiplying k avoids the error a running sum would build up, and the slack keeps a last tick
    // that rounding puts just above high.
    for (double k = std::ceil(low / step); k * step <= high + step * 1e-9; k += 1.0)
        ticks.push_back(k * step);
    return ticks;
}

}  // namespace Velmora
