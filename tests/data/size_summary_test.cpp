/*
 * Checks the size summary from the single statistics up to the written file. Statistics are
 * compared with independently computed values, and rows are compared as literal text, including
 * the empty fields that undefined statistics leave. The largest test measures generated label
 * images, matches their diameters with those printed in the quantitative table, and matches the
 * "All" row with one formatted from the pooled diameters. The file test then expects exactly the
 * text that BuildSizeSummary returns.
 */
#include "data/size_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data/quantitative.h"
#include "data/safe_file.h"
#include "file_helpers.h"
#include "support/test_support.h"

namespace {

using Velmora::ComputeSizeStatistics;
using Velmora::ImageSizes;
using Velmora::SizeStatistics;

// An empty optional, meaning that the statistic does not exist for the input, as opposed to being
// zero.
constexpr std::optional<double> kUndefined;

// Expected values computed independently with Python's statistics module (exact rational
// arithmetic for mean and stdev; quantiles(method="inclusive") is the type-7 definition) and
// math.exp/math.log for the geometric pair.
struct StatisticsCase {
    const char* name;
    std::vector<double> diameters;
    // The rows of the suite are filled by position, so this order must match theirs.
    std::optional<double> mean, sd, d10, d50, d90, geoMean, geoSd;
};

// Has to stay in the namespace of StatisticsCase, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const StatisticsCase& c, std::ostream* os) { *os << c.name; }

class SizeStatisticsTest : public ::testing::TestWithParam<StatisticsCase> {};

void ExpectNear(const std::optional<double>& actual, const std::optional<double>& expected,
                const char* what) {
    // Both values must be defined or both undefined. On a mismatch the assertion leaves this
    // helper, so an empty `actual` is never dereferenced below.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        // The tolerance is relative above 1 and absolute below it: an expected 114.25 allows a
        // difference of about 1.1e-7.
        EXPECT_NEAR(*actual, *expected, 1e-9 * std::max(1.0, std::abs(*expected))) << what;
    }
}

TEST_P(SizeStatisticsTest, MatchesIndependentValuesInAnyOrder) {
    const StatisticsCase& c = GetParam();
    std::vector<double> d = c.diameters;
    // The second pass gets the reversed list and must give the same results, so the function
    // cannot rely on sorted input.
    for (int pass = 0; pass < 2; ++pass) {
        const SizeStatistics s = ComputeSizeStatistics(d);
        EXPECT_EQ(s.count, c.diameters.size());
        ExpectNear(s.meanNm, c.mean, "mean");
        ExpectNear(s.sdNm, c.sd, "SD");
        ExpectNear(s.d10Nm, c.d10, "D10");
        ExpectNear(s.d50Nm, c.d50, "D50");
        ExpectNear(s.d90Nm, c.d90, "D90");
        ExpectNear(s.geoMeanNm, c.geoMean, "GeoMean");
        ExpectNear(s.geoSd, c.geoSd, "GeoSD");
        std::reverse(d.begin(), d.end());
    }
}

// The pair 100 and 150 shows the definitions: the SD divides by n - 1, so sqrt(2 * 25^2 / 1) =
// 35.355; D10 lies a tenth of the way up, at 105; the geometric mean is sqrt(15000) = 122.474. A
// single value has no SD, while equal values have an SD of 0 and a geometric SD of 1.
INSTANTIATE_TEST_SUITE_P(
    Diameters, SizeStatisticsTest,
    ::testing::Values(
        StatisticsCase{"none", {}, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
                       kUndefined, kUndefined},
        StatisticsCase{"one", {120.5}, 120.5, kUndefined, 120.5, 120.5, 120.5, 120.5, kUndefined},
        StatisticsCase{"two", {100.0, 150.0}, 125.0, 35.35533905932738, 105.0, 125.0, 145.0,
                       122.47448713915892, 1.3320340401739688},
        StatisticsCase{"ties", {80.0, 120.0, 80.0, 120.0, 80.0}, 96.0, 21.908902300206645, 80.0,
                       80.0, 120.0, 94.08632180197387, 1.2486742468933976},
        StatisticsCase{"all_equal", {95.25, 95.25, 95.25}, 95.25, 0.0, 95.25, 95.25, 95.25, 95.25,
                       1.0},
        StatisticsCase{"many",
                       {61.3, 148.8, 97.2, 102.9, 73.4, 210.6, 88.8, 131.0, 97.2, 115.7, 79.9,
                        164.2},
                       114.25, 42.921672847175934, 74.05, 100.05, 162.66, 107.64452378553197,
                       1.4268041023127989}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SizeStatistics, GeometricStatisticsNeedPositiveDiameters) {
    // The logarithm of 0 is not finite, so one zero leaves the geometric pair undefined while the
    // mean, 30 / 3 = 10, still stands.
    const SizeStatistics s = ComputeSizeStatistics(std::vector<double>{0.0, 10.0, 20.0});
    ASSERT_TRUE(s.meanNm);
    EXPECT_DOUBLE_EQ(*s.meanNm, 10.0);
    EXPECT_FALSE(s.geoMeanNm);
    EXPECT_FALSE(s.geoSd);
}

TEST(Quantile, InterpolatesBetweenOrderStatisticsAndChecksItsInput) {
    // The position is h = (n - 1) * p. For p = 0.9 that is 3 * 0.9 = 2.7, so the result is 4 + 0.7
    // * (8 - 4) = 6.8.
    const std::vector<double> v{1.0, 2.0, 4.0, 8.0};
    EXPECT_DOUBLE_EQ(Velmora::Quantile(v, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(Velmora::Quantile(v, 1.0), 8.0);
    EXPECT_DOUBLE_EQ(Velmora::Quantile(v, 0.5), 3.0);  // h = 1.5
    EXPECT_DOUBLE_EQ(Velmora::Quantile(v, 0.9), 6.8);  // h = 2.7
    EXPECT_THROW(Velmora::Quantile(std::vector<double>{}, 0.5), std::invalid_argument);
    EXPECT_THROW(Velmora::Quantile(v, 1.5), std::invalid_argument);
    EXPECT_THROW(Velmora::Quantile(v, std::nan("")), std::invalid_argument);
}

std::vector<std::string> Fields(const std::string& row) {
    // Starts with one empty field, so n tabs always give n + 1 fields and empty fields at the end
    // of a row are kept.
    std::vector<std::string> f(1);
    for (char ch : row) {
        if (ch == '\t')
            f.emplace_back();
        else
            f.back() += ch;
    }
    return f;
}

TEST(SizeSummaryRow, ThreeDecimalsAndEmptyFieldsForUndefinedStatistics) {
    // Area 2 um^2; one object of 100 nm: no SD and no geometric SD.
    EXPECT_EQ(Velmora::FormatSizeSummaryRow(ImageSizes{"/d/a.tif", 2.0, {100.0}}),
              "/d/a.tif\t1\t2.000\t0.500\t100.000\t\t100.000\t100.000\t100.000\t100.000\t");
    // No object: a density of zero, every statistic empty.
    EXPECT_EQ(Velmora::FormatSizeSummaryRow(ImageSizes{"b.tif", 0.25, {}}),
              "b.tif\t0\t0.250\t0.000\t\t\t\t\t\t\t");
    // 1/3 and 2/3 round at the third decimal.
    const std::vector<std::string> f =
        Fields(Velmora::FormatSizeSummaryRow(ImageSizes{"c", 3.0, {1.0 / 3.0, 2.0 / 3.0}}));
    // Asserted before the indexing below, which would otherwise read past the end of a short row.
    ASSERT_EQ(f.size(), 11u);
    // The density is 2 objects / 3 um^2 = 0.667. The SD of 1/3 and 2/3 is sqrt(2 * (1/6)^2) =
    // 0.2357, printed as 0.236.
    EXPECT_EQ(f[3], "0.667");
    EXPECT_EQ(f[4], "0.500");
    EXPECT_EQ(f[5], "0.236");
    // An image without a usable pixel size has no area and no density.
    EXPECT_EQ(Fields(Velmora::FormatSizeSummaryRow(ImageSizes{"d", std::nan(""), {5.0}}))[2], "");
}

// Two discs in one w x h label image at `pixelsPerUm`: (cx, cy, r, label) each.
tesk::Image3d<unsigned short> TwoDiscs(std::size_t w, std::size_t h, float pixelsPerUm,
                                       std::array<int, 4> first, std::array<int, 4> second) {
    tesk::Image3d<unsigned short> labels =
        MakeDisc(w, h, first[0], first[1], first[2], first[3]);
    const auto other = MakeDisc(w, h, second[0], second[1], second[2], second[3]);
    // The pixelwise maximum merges the two images; where the discs overlap, the larger label wins.
    for (std::size_t i = 0; i < labels.GetImageSize(); ++i)
        labels.begin()[i] = std::max(labels.begin()[i], other.begin()[i]);
    labels.SetResolution({pixelsPerUm, pixelsPerUm, 1.0f, true});
    return labels;
}

TEST(SizeSummary, DiametersAreTheTablesAndAllPoolsEveryImage) {
    const auto a = TwoDiscs(200, 100, 672.0f, {40, 50, 20, 3}, {120, 50, 30, 7});
    // Both discs are identical and share a label, so this image holds one object and the total
    // over all images is 3.
    const auto b = TwoDiscs(100, 100, 336.0f, {50, 50, 10, 1}, {50, 50, 10, 1});
    // Adds area but no diameter, so it lowers the pooled density without touching the other
    // statistics.
    auto empty = MakeFilled<unsigned short>(50, 40, 0);
    empty.SetResolution({672.0f, 672.0f, 1.0f, true});
    const std::vector<std::string> names{"/s/a.tif", "/s/b.tif", "/s/e.tif"};
    const std::vector<tesk::Image3d<unsigned short>> labels{a, b, empty};

    std::vector<ImageSizes> sizes;
    for (std::size_t i = 0; i < labels.size(); ++i)
        sizes.push_back(Velmora::MeasureImageSizes(names[i], labels[i]));

    // The table's "Diameter(nm)" column, read back, is every diameter rounded to three decimals.
    std::vector<std::string> tableDiameters;
    const std::string table = Velmora::BuildQuantitativeTable(names, labels);
    // Starts after the header line. The loop relies on each table row ending in a newline.
    std::size_t pos = table.find('\n') + 1;
    while (pos < table.size()) {
        const std::size_t end = table.find('\n', pos);
        tableDiameters.push_back(Fields(table.substr(pos, end - pos))[2]);
        pos = end + 1;
    }
    std::vector<std::string> summaryDiameters;
    for (const ImageSizes& s : sizes)
        for (double d : s.diametersNm) {
            // Formatted with three decimals like the table, so the two lists can be compared as
            // text, order included.
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f", d);
            summaryDiameters.push_back(buf);
        }
    EXPECT_EQ(summaryDiameters, tableDiameters);
    // Also rules out that the comparison above passed on two empty lists.
    ASSERT_EQ(tableDiameters.size(), 3u);

    // Pixels divided by the squared resolution: 20000 / 451584 is about 0.044 um^2.
    EXPECT_DOUBLE_EQ(sizes[0].areaUm2, 200.0 * 100.0 / (672.0 * 672.0));
    EXPECT_DOUBLE_EQ(sizes[1].areaUm2, 100.0 * 100.0 / (336.0 * 336.0));

    const std::string text = Velmora::BuildSizeSummary(sizes);
    std::vector<std::string> rows;
    // Collects only text that ends in a newline; an unterminated last row would be missing from
    // the count below.
    for (std::size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1)
        rows.push_back(text.substr(p, e - p));
    // The header, three images and the "All" row.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(text.ends_with('\n'));
    EXPECT_EQ(rows[0],
              "Filename\tObjects\tArea(um^2)\tDensity(1/um^2)\tMean(nm)\tSD(nm)\tD10(nm)\tD50(nm)"
              "\tD90(nm)\tGeoMean(nm)\tGeoSD");
    EXPECT_EQ(Fields(rows[1])[0], "/s/a.tif");
    EXPECT_EQ(Fields(rows[3])[1], "0");
    const std::vector<std::string> all = Fields(rows[4]);
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[0], "All");
    EXPECT_EQ(all[1], "3");
    const double totalArea = sizes[0].areaUm2 + sizes[1].areaUm2 + sizes[2].areaUm2;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.3f", totalArea);
    EXPECT_EQ(all[2], expected);
    // The density comes from the unrounded area: 3 / 0.13729 is about 21.85, whereas the printed
    // 0.137 would give about 21.90.
    std::snprintf(expected, sizeof expected, "%.3f", 3.0 / totalArea);
    EXPECT_EQ(all[3], expected);
    // The "All" row must be computed from the joined diameters; averaging the statistics of the
    // images would give other values.
    std::vector<double> pooled;
    for (const ImageSizes& s : sizes) pooled.insert(pooled.end(), s.diametersNm.begin(), s.diametersNm.end());
    EXPECT_EQ(rows[4], Velmora::FormatSizeSummaryRow(ImageSizes{"All", totalArea, pooled}));
}

TEST(SizeSummary, NoImagesGiveTheHeaderAndAnEmptyAllRow) {
    // With no images the area and density fields are empty too, unlike the row of an image without
    // objects, which shows a density of 0.000.
    EXPECT_EQ(Velmora::BuildSizeSummary({}), std::string(Velmora::sizeSummaryHeader) +
                                                 "\nAll\t0\t\t\t\t\t\t\t\t\t\n");
}

class SizeSummaryFileTest : public TempDirTest {};

TEST_F(SizeSummaryFileTest, WrittenSafelyReplacingAPreviousFile) {
    const std::filesystem::path dir = DirPath();
    const std::string path = File("summary.txt");
    // Longer than the new summary, so any remainder of the old file would break the comparison.
    WriteWholeFile(path, "old content that is longer than the new one\n\n\n\n\n\n\n\n\n\n\n\n");
    const std::vector<ImageSizes> sizes{{"x.tif", 1.0, {50.0, 70.0}}};
    Velmora::WriteSizeSummary(path, sizes);
    EXPECT_EQ(ReadWholeFile(path), Velmora::BuildSizeSummary(sizes));
    EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"summary.txt"});
    // A missing folder is reported as the safe writer's own error type.
    EXPECT_THROW(Velmora::WriteSizeSummary((dir / "missing" / "s.txt").string(), sizes),
                 Velmora::FileWriteError);
}

}  // namespace
