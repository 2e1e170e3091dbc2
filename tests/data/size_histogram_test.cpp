/*
 * Pins down the numbers behind a size histogram: where the bins start, how wide they are, the
 * counts a lognormal curve predicts and where the axis ticks fall. Inputs are small enough to work
 * out by hand, with empty, zero, NaN and outlier input alongside. The tests share no state.
 */
#include "data/size_histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

using Velmora::BuildHistogram;
using Velmora::FreedmanDiaconisBinWidth;
using Velmora::Histogram;

TEST(Histogram, BinsStartAtAMultipleOfTheWidthAndCountEveryValue) {
    const std::vector<double> d{52.0, 61.0, 69.9, 70.0, 70.0, 88.0, 109.99, 110.0};
    const Histogram h = BuildHistogram(d, 20.0);
    // The smallest value, 52, is rounded down to a multiple of the width: floor(52 / 20) * 20 =
    // 40.
    EXPECT_DOUBLE_EQ(h.startNm, 40.0);
    EXPECT_DOUBLE_EQ(h.binWidthNm, 20.0);
    // [40,60) [60,80) [80,100) [100,120)
    EXPECT_EQ(h.counts, (std::vector<std::size_t>{1, 4, 1, 2}));
    EXPECT_TRUE(BuildHistogram({}, 5.0).counts.empty());
    EXPECT_EQ(BuildHistogram(std::vector<double>{7.0, 7.0}, 5.0).counts,
              std::vector<std::size_t>{2});
    EXPECT_THROW(BuildHistogram(d, 0.0), std::invalid_argument);
    // NaN needs its own case, because a test such as width <= 0 is false for it.
    EXPECT_THROW(BuildHistogram(d, std::nan("")), std::invalid_argument);
}

TEST(Histogram, ValuesOnBinEdgesOfAnInexactWidthStayInRange) {
    std::vector<double> d;
    // 0.1 * k is inexact, so a quotient can land on either side of a bin edge; no value may be
    // lost or fall past the last bin.
    for (int k = 1; k <= 50; ++k) d.push_back(0.1 * k);
    const Histogram h = BuildHistogram(d, 0.1);
    EXPECT_EQ(std::accumulate(h.counts.begin(), h.counts.end(), std::size_t{0}), d.size());
    EXPECT_LE(h.counts.size(), 51u);
}

TEST(FreedmanDiaconis, TwiceTheInterquartileRangeOverTheCubeRoot) {
    // Quartiles (type 7) of 1..8 are 2.75 and 6.25: IQR 3.5, n^(1/3) = 2.
    const std::vector<double> d{8, 1, 7, 2, 6, 3, 5, 4};
    EXPECT_DOUBLE_EQ(FreedmanDiaconisBinWidth(d), 3.5);
    // The middle half all equal: Sturges over the range (9 values: 5 bins over 90 nm).
    EXPECT_DOUBLE_EQ(
        FreedmanDiaconisBinWidth(std::vector<double>{10, 50, 50, 50, 50, 50, 50, 50, 100}),
        90.0 / 5.0);
    EXPECT_DOUBLE_EQ(FreedmanDiaconisBinWidth(std::vector<double>{42.0}), 1.0);
    EXPECT_DOUBLE_EQ(FreedmanDiaconisBinWidth({}), 1.0);
    // One far outlier cannot ask for more than maxBins bins.
    std::vector<double> outlier(100, 0.0);
    // These values alone have a quartile range near 0.5 and so a width near 0.2, which would mean
    // millions of bins up to 1e6.
    for (int k = 0; k < 100; ++k) outlier[k] = 100.0 + 0.01 * k;
    outlier.push_back(1e6);
    EXPECT_GE(FreedmanDiaconisBinWidth(outlier, 200), (1e6 - 100.0) / 200.0);
}

TEST(Lognormal, ExpectedCountsSumToTheNumberOfObjects) {
    Velmora::SizeStatistics s;
    s.count = 250;
    s.geoMeanNm = 80.0;
    s.geoSd = 1.4;
    double sum = 0.0;
    const double width = 0.5;
    // Adds up bin midpoints until far into the upper tail, so the sum approximates the whole area.
    for (double d = width / 2; d < 2000.0; d += width)
        sum += Velmora::LognormalExpectedCount(d, s, width);
    EXPECT_NEAR(sum, 250.0, 1e-3);
    // The mode of a lognormal lies at exp(mu - sigma^2).
    const double mode = 80.0 * std::exp(-std::log(1.4) * std::log(1.4));
    EXPECT_GT(Velmora::LognormalExpectedCount(mode, s, 1.0),
              Velmora::LognormalExpectedCount(mode * 1.05, s, 1.0));
    EXPECT_GT(Velmora::LognormalExpectedCount(mode, s, 1.0),
              Velmora::LognormalExpectedCount(mode * 0.95, s, 1.0));
    EXPECT_EQ(Velmora::LognormalExpectedCount(0.0, s, 1.0), 0.0);
    s.geoSd.reset();
    EXPECT_EQ(Velmora::LognormalExpectedCount(80.0, s, 1.0), 0.0);
}

TEST(AxisTicks, OneTwoFiveSteps) {
    EXPECT_EQ(Velmora::AxisTicks(0.0, 100.0, 5), (std::vector<double>{0, 20, 40, 60, 80, 100}));
    // 126 / 6 = 21 leads to a step of 20, and the ticks stay inside the range, from 40 to 160.
    EXPECT_EQ(Velmora::AxisTicks(37.0, 163.0, 6), (std::vector<double>{40, 60, 80, 100, 120, 140, 160}));
    EXPECT_EQ(Velmora::AxisTicks(0.0, 7.0, 4), (std::vector<double>{0, 2, 4, 6}));
    EXPECT_TRUE(Velmora::AxisTicks(5.0, 1.0).empty());
}

}  // namespace
