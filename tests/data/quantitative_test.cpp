/*
 * Checks the tab-separated table of object measurements, from the text of one line up to the file
 * on disk. Small label images are painted in memory, given a known pixel scale and passed to the
 * table builder, and the resulting text is cut back into lines and fields. Expected lines are
 * measured and formatted separately with printf, so the two formatters check one another. The
 * number format must not follow the process locale, which one test changes for a while, and a
 * failed write must leave the earlier file as it was.
 */
#include "data/quantitative.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "data/safe_file.h"
#include "file_helpers.h"
#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace {

using Velmora::BuildQuantitativeTable;
using Velmora::FormatQuantitativeLine;
using Velmora::WriteQuantitativeResults;

// 672 pixels per micrometre in x and y, so one pixel is 1000/672, about 1.488 nm, wide.
const tesk::Resolution kResolution672{672.0f, 672.0f, 1.0f, true};
// The header ends in a tab, which gives it six tabs where a data line has five.
const std::string kHeader = "Filename\tLabel\tDiameter(nm)\tRoundness\tPerimeter(nm)\tArea(nm^2)\t";

// Starts with one empty piece, so n separators give n + 1 pieces and empty fields are kept:
// "a\t\tb" gives "a", "" and "b".
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts(1);
    for (char ch : s) {
        if (ch == sep)
            parts.emplace_back();
        else
            parts.back() += ch;
    }
    return parts;
}

// Lines of a table ending in "\n"; the last (empty) piece after the final line end is dropped.
std::vector<std::string> Lines(const std::string& table) {
    EXPECT_TRUE(table.ends_with('\n'));
    auto lines = Split(table, '\n');
    lines.pop_back();
    return lines;
}

// Each entry is {x0, y0, x1, y1, value} with x1 and y1 exclusive: {1, 1, 6, 6, 5} paints 5 x 5
// voxels with 5. Where rectangles overlap, the later one wins.
tesk::Image3d<unsigned short> Rectangles(std::size_t w, std::size_t h,
                                         const std::vector<std::array<std::size_t, 5>>& rects) {
    tesk::Image3d<unsigned short> labels(w, h, 1);
    labels.SetResolution(kResolution672);
    for (const auto& [x0, y0, x1, y1, v] : rects)
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = x0; x < x1; ++x)
                labels.SetVoxel(x, y, 0, static_cast<unsigned short>(v));
    return labels;
}

// The line the measurements of component c give, formatted independently with printf.
std::string ExpectedLine(const std::string& name, const tesk::Image3d<unsigned short>& labels,
                         unsigned short c) {
    // Here c is the component number, counted from 1, and not the label value, which is looked up
    // for the second column. As snprintf follows LC_NUMERIC, this helper fits only tests that run
    // with a decimal point.
    tesk::LabeledImage3d<unsigned short, unsigned short> C;
    tesk::CreateForegroundRegionsFF(labels, C, tesk::nb2D_8);
    const Velmora::ObjectMeasures m = Velmora::MeasureObjectNm(C, c);
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%s\t%d\t%.3f\t%.3f\t%.3f\t%.3f", name.c_str(),
                  int(C.GetComponentValue(c)), m.equivalentDiameter, m.roundness, m.perimeter,
                  m.area);
    return buf;
}

std::string Table(const std::vector<std::string>& names,
                  const std::vector<tesk::Image3d<unsigned short>>& labels) {
    return BuildQuantitativeTable(names, labels);
}

TEST(QuantitativeTable, TwoSeparateRegionsLabelledFiveGiveTwoLines) {
    // The rectangles cover 25 and 60 pixels and share the value 5. Columns 6 to 9 between them
    // stay empty, so 8-neighbour connection cannot join them.
    const auto labels = Rectangles(30, 10, {{{1, 1, 6, 6, 5}}, {{10, 2, 20, 8, 5}}});
    const auto lines = Lines(Table({"/d/a.tif"}, {labels}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], ExpectedLine("/d/a.tif", labels, 1));
    EXPECT_EQ(lines[2], ExpectedLine("/d/a.tif", labels, 2));
    EXPECT_EQ(Split(lines[1], '\t')[1], "5");
    EXPECT_EQ(Split(lines[2], '\t')[1], "5");
    EXPECT_NE(lines[1], lines[2]);  // different sizes, different numbers
}

TEST(QuantitativeTable, LinesFollowComponentOrderWithEachLabelValue) {
    // Label 9 comes first in raster order, so the library numbers it first.
    const auto labels = Rectangles(20, 20, {{{1, 1, 5, 5, 9}}, {{8, 10, 15, 16, 2}}});
    const auto lines = Lines(Table({"p.tif"}, {labels}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Split(lines[1], '\t')[1], "9");
    EXPECT_EQ(Split(lines[2], '\t')[1], "2");
    EXPECT_EQ(lines[1], ExpectedLine("p.tif", labels, 1));
    EXPECT_EQ(lines[2], ExpectedLine("p.tif", labels, 2));
}

TEST(QuantitativeTable, DiscOfRadius50IsAbout148point8Nanometres) {
    auto labels = MakeDisc(128, 128, 64, 64, 50, 1);
    labels.SetResolution(kResolution672);
    const auto lines = Lines(Table({"/d/disc.tif"}, {labels}));
    ASSERT_EQ(lines.size(), 2u);
    const auto f = Split(lines[1], '\t');
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], "/d/disc.tif");
    // A diameter of 100 pixels times 1000/672 nm gives 148.81 nm; the tolerance of 0.5 allows for
    // the stepped edge of a pixel disc.
    EXPECT_NEAR(std::stod(f[2]), 148.8, 0.5);
    EXPECT_NEAR(std::stod(f[3]), 1.0, 0.05);
    // Area in nm^2 of the pixel count at 1000/672 nm per pixel.
    std::size_t pixels = 0;
    for (unsigned short v : labels) pixels += v != 0;
    // Three decimals can be off by 0.0005, so 0.001 leaves room for rounding but not for a single
    // miscounted pixel, worth about 2.2 nm^2.
    EXPECT_NEAR(std::stod(f[5]), pixels * (1000.0 / 672.0) * (1000.0 / 672.0), 0.001);
}

TEST(QuantitativeTable, HeaderOnlyWhenNothingIsLabelled) {
    tesk::Image3d<unsigned short> empty(8, 8, 1);
    // Images without labels add no lines, and neither does an empty list, yet the header still
    // ends its line.
    EXPECT_EQ(Table({"a.tif", "b.tif"}, {empty, empty}), kHeader + "\n");
    EXPECT_EQ(Table({}, {}), kHeader + "\n");
}

TEST(QuantitativeTable, PositionsInStoreOrderAndTabCounts) {
    const auto first = Rectangles(10, 10, {{{2, 2, 5, 5, 1}}});
    const tesk::Image3d<unsigned short> none(10, 10, 1);
    const auto third = Rectangles(10, 10, {{{1, 1, 3, 3, 4}}, {{6, 6, 9, 9, 65535}}});
    const auto lines = Lines(Table({"/x/1.tif", "/x/2.tif", "/x/3.tif"}, {first, none, third}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\t'), 6);
    // The second image has no components and therefore no line, while the third has two. Its name
    // appears twice and "/x/2.tif" not at all.
    const std::vector<std::string> names = {"/x/1.tif", "/x/3.tif", "/x/3.tif"};
    // 65535 is the largest unsigned short, so a label column that went through a signed 16-bit
    // type would show up here.
    const std::vector<std::string> labelTexts = {"1", "4", "65535"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 5) << lines[i];
        const auto f = Split(lines[i], '\t');
        EXPECT_EQ(f[0], names[i - 1]);
        EXPECT_EQ(f[1], labelTexts[i - 1]);
        for (std::size_t k = 2; k < 6; ++k) {
            const auto dot = f[k].find('.');
            ASSERT_NE(dot, std::string::npos) << f[k];
            EXPECT_EQ(f[k].size() - dot - 1, 3u) << f[k];  // three decimals
        }
    }
}

TEST(QuantitativeTable, MismatchedInputsAreRejected) {
    // One name with no image: the two lists must be equally long, as they are paired by position.
    EXPECT_THROW(Table({"a.tif"}, {}), std::invalid_argument);
}

TEST(FormatQuantitativeLine, RoundsLikePrintfInTheCLocale) {
    // The locale-free formatter against printf on many values, ties of the binary value
    // included (x.xxx5 values that are exact in binary, such as 0.0625).
    std::mt19937_64 rng(12345);
    // The fixed seed repeats the same values on each run with a given standard library. The
    // exponent uniform * 12 - 4 spreads them from 1e-4 up to 1e8.
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values = {
        0.0, 0.0005, 0.0625, 0.3125, 2.5e-4, 1e6 + 0.0625, 148.8125, 1e15, 123456789.987654321};
    for (int i = 0; i < 2000; ++i) values.push_back(std::pow(10.0, uniform(rng) * 12 - 4));
    for (double v : values) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "n\t7\t%.3f\t%.3f\t%.3f\t%.3f", v, v / 3, v * 7, v + 0.5);
        // The measures are given as perimeter, area, diameter, roundness, but the columns run
        // diameter, roundness, perimeter, area. The four different values reveal any swap between
        // them.
        ASSERT_EQ(FormatQuantitativeLine("n", 7, {v * 7, v + 0.5, v, v / 3}), buf) << v;
    }
}

// Switches LC_NUMERIC to a comma-decimal locale, compiling de_DE.UTF-8 into `dir` when the
// system has none installed. False when no such locale can be had.
bool UseCommaDecimalLocale(const TempDir& dir) {
    // A failed setlocale returns null and leaves the current locale alone, so the names can be
    // tried one after another.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + dir.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", dir.Path().c_str(), 1);
    // LOCPATH has to be set before this call, since it is what leads the C library to the locale
    // compiled in `dir`.
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(QuantitativeTable, CommaDecimalLocaleStillWritesPoints) {
    auto labels = MakeDisc(40, 40, 20, 20, 12, 3);
    labels.SetResolution(kResolution672);
    // The reference text is built before the locale changes.
    const std::string inC = Table({"a.tif"}, {labels});

    TempDir dir;
    if (!UseCommaDecimalLocale(dir)) GTEST_SKIP() << "no comma-decimal locale on this system";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string probed = probe;
    const std::string inComma = Table({"a.tif"}, {labels});
    // Restored before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would then run with decimal commas.
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");

    // Without this check, a locale that did not take effect would let the comparison below pass
    // without testing anything.
    ASSERT_EQ(probed, "1,5") << "the locale is not in force";
    EXPECT_EQ(inComma, inC);
    EXPECT_EQ(inComma.find(','), std::string::npos);
}

class QuantitativeFileTest : public TempDirTest {};

TEST_F(QuantitativeFileTest, WritesUtf8WithoutMarkAndReplacesAPreviousFile) {
    // The old content is far longer than the new table, so writing over it without truncating
    // would leave a tail of "o" behind.
    WriteWholeFile(File("r.txt"), std::string(10000, 'o'));
    const auto labels = Rectangles(10, 10, {{{2, 2, 6, 6, 1}}});
    const std::vector<std::string> names = {"/daten/zelle_\xC3\xA4.tif"};
    WriteQuantitativeResults(File("r.txt"), names, std::vector{labels});
    const std::string content = ReadWholeFile(File("r.txt"));
    EXPECT_EQ(content, Table(names, {labels}));
    EXPECT_TRUE(content.starts_with("Filename\t"));  // no byte-order mark
    EXPECT_NE(content.find("/daten/zelle_\xC3\xA4.tif\t1\t"), std::string::npos);
    EXPECT_EQ(content.find('\r'), std::string::npos);
}

TEST_F(QuantitativeFileTest, UnwritableFolderGivesAnErrorAndKeepsThePreviousFile) {
    std::filesystem::create_directory(DirPath() / "ro");
    const std::string path = (DirPath() / "ro" / "r.txt").string();
    WriteWholeFile(path, "previous\n");
    MakeReadOnlyFolder(DirPath(), DirPath() / "ro");
    const auto labels = Rectangles(10, 10, {{{2, 2, 6, 6, 1}}});
    // True only when a FileWriteError arrives whose message names the target path; a write that
    // returns normally gives false.
    EXPECT_TRUE_UNPRIVILEGED([&] {
        try {
            WriteQuantitativeResults(path, std::vector<std::string>{"a.tif"}, std::vector{labels});
        } catch (const Velmora::FileWriteError& e) {
            return std::string(e.what()).find(path) != std::string::npos;
        }
        return false;
    }());
    EXPECT_EQ(ReadWholeFile(path), "previous\n");
    // A temporary file left behind by the failed write would appear as a second entry.
    EXPECT_EQ(FolderEntries(DirPath() / "ro"), std::set<std::string>{"r.txt"});
    ::chmod((DirPath() / "ro").c_str(), 0755);
}

}  // namespace
