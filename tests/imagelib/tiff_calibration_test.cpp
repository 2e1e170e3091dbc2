// The calibration rules (pixels per micrometre and their source) as one table over the tag
// values, and a selection of its cases through files written by libtiff.
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "imagelib/calibration.h"
#include "imagelib/tesk.h"
#include "imagelib/tiff_test_files.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using namespace tifftest;

// Short forms of libtiff's three resolution units. `none` differs from an absent tag, which a row
// writes as `{}`: `no_unit` passes `none` and expects no calibration, while `inch_by_default`
// passes `{}` and expects 2540000 / 25400 = 100 pixels per micrometre.
constexpr std::uint16_t none = RESUNIT_NONE, inch = RESUNIT_INCH, cm = RESUNIT_CENTIMETER;
using P = std::pair<float, float>;
using Source = tesk::CalibrationSource;
// Ends in a newline so that a row can append its unit line directly. This string and the two below
// have to stay above the table, because globals of one source file are constructed in order and
// the rows concatenate them.
const std::string imageJ = "ImageJ=1.54f\nimages=1\n";
const std::string feiScan =
    "[User]\r\nDate=01/02/2024\r\n[Scan]\r\nInternalScan=1\r\nPixelWidth=1.488095e-009\r\n"
    "PixelHeight=1.488095e-009\r\n[Stage]\r\nPixelWidth=5\r\n";
const std::string zeiss = "SV_VERSION\r\nVersion : V06.03\r\nAP_PIXEL_SIZE\r\nPixel Size = ";

// The rules of calibration.h, one row per case; `fei` and `zeiss` are the private tag texts.
struct CalibrationCase {
    // Serves as the test name suffix and as the key `FileCases` looks rows up by, so it must be
    // unique and made of letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::string description;
    std::optional<float> xRes, yRes;
    std::optional<std::uint16_t> unit;
    std::string fei, zeiss;
    std::optional<P> expected;  // absent: undefined
    Source source = Source::None;
    // When absent, the rule test demands an empty rejection list. That separates unusable values,
    // such as `fei_zero`, which are skipped without a report, from readable but absurd ones, such
    // as `fei_absurd_2mm`, which are reported.
    std::optional<Source> rejected = {};  // a source passed over for an implausible value
    friend void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.name; }
};

const CalibrationCase calibrationCases[] = {
    // ImageJ: XResolution / YResolution are pixels per the description's unit.
    {"imagej_nm", imageJ + "unit=nm\nmin=0.0\n", 0.672f, 0.5f, none, "", "", P{672.0f, 500.0f}, Source::ImageJ},
    {"imagej_um", imageJ + "unit=um\n", 672.0f, 672.0f, none, "", "", P{672.0f, 672.0f}, Source::ImageJ},
    {"imagej_micron", imageJ + "unit=micron\n", 1.25f, 1.25f, none, "", "", P{1.25f, 1.25f}, Source::ImageJ},
    {"imagej_micro_sign", imageJ + "unit=\xC2\xB5m\n", 8.0f, 8.0f, none, "", "", P{8.0f, 8.0f}, Source::ImageJ},
    {"imagej_escaped_micro_sign", imageJ + "unit=\\u00B5m\n", 8.0f, 8.0f, none, "", "", P{8.0f, 8.0f}, Source::ImageJ},
    {"imagej_crlf_lines", "ImageJ=1.54f\r\nunit=nm\r\n", 0.672f, 0.672f, none, "", "", P{672.0f, 672.0f}, Source::ImageJ},
    {"imagej_wins_over_unit_tag", imageJ + "unit=um\n", 40.0f, 40.0f, cm, "", "", P{40.0f, 40.0f}, Source::ImageJ},
    {"imagej_no_y_resolution", imageJ + "unit=um\n", 5.0f, std::nullopt, none, "", "", P{5.0f, 5.0f}, Source::ImageJ},
    {"imagej_wins_over_fei", imageJ + "unit=nm\n", 0.5f, 0.5f, none, feiScan, "", P{500.0f, 500.0f}, Source::ImageJ},
    // ImageJ with a unit it writes into the tags itself (cm) or none we know: the tags decide.
    {"imagej_cm_uses_tags", imageJ + "unit=cm\n", 20000.0f, 20000.0f, cm, "", "", P{2.0f, 2.0f}, Source::TiffTags},
    {"imagej_pixel_unit_uncalibrated", imageJ + "unit=pixel\n", 1.0f, 1.0f, none, "", "", std::nullopt},
    {"imagej_unit_without_tags", imageJ + "unit=nm\n", std::nullopt, std::nullopt, std::nullopt, "", "", std::nullopt},
    // AMT camera descriptions: pixels per unit in the text, fields apart by CR or run together.
    {"amt_cr_nm", "AMT Camera\rXpixCal=0.672\rYpixCal=0.700\rUnit=nm\r", {}, {}, {}, "", "", P{672.0f, 700.0f}, Source::Amt},
    {"amt_run_together", "XpixCal=0.672YpixCal=0.672Unit=nmOrigin=0", {}, {}, {}, "", "", P{672.0f, 672.0f}, Source::Amt},
    {"amt_um", "XpixCal=3.5\rYpixCal=3.5\rUnit=um\r", {}, {}, {}, "", "", P{3.5f, 3.5f}, Source::Amt},
    {"amt_micron", "XpixCal=3.5\rYpixCal=3.5\rUnit=micron\r", {}, {}, {}, "", "", P{3.5f, 3.5f}, Source::Amt},
    {"amt_wins_over_tags", "XpixCal=0.5\rYpixCal=0.5\rUnit=nm\r", 300.0f, 300.0f, inch, "", "", P{500.0f, 500.0f}, Source::Amt},
    {"amt_wins_over_zeiss", "XpixCal=0.5\rUnit=nm\r", {}, {}, {}, "", zeiss + "2.5 nm\r\n", P{500.0f, 500.0f}, Source::Amt},
    {"amt_unknown_unit_uses_tags", "XpixCal=0.5\rUnit=furlong\r", 20000.0f, 20000.0f, cm, "", "", P{2.0f, 2.0f}, Source::TiffTags},
    // FEI / Thermo Fisher: metres per pixel in [Scan]; another section's key does not count.
    {"fei_scan", "", {}, {}, {}, feiScan, "", P{672.0f, 672.0f}, Source::Fei},
    {"fei_two_digit_exponent", "", {}, {}, {}, "[Scan]\r\nPixelWidth=2e-09\r\nPixelHeight=4e-09\r\n", "", P{500.0f, 250.0f}, Source::Fei},
    {"fei_without_height", "", {}, {}, {}, "[Scan]\nPixelWidth=1e-9\n", "", P{1000.0f, 1000.0f}, Source::Fei},
    {"fei_wins_over_zeiss_and_tags", "", 300.0f, 300.0f, inch, feiScan, zeiss + "2.5 nm\r\n", P{672.0f, 672.0f}, Source::Fei},
    {"fei_only_other_section", "", {}, {}, {}, "[Stage]\r\nPixelWidth=1e-9\r\n", "", std::nullopt},
    {"fei_malformed_uses_tags", "", 20000.0f, 20000.0f, cm, "[Scan]\r\nPixelWidth=abc\r\n", "", P{2.0f, 2.0f}, Source::TiffTags},
    {"fei_zero", "", {}, {}, {}, "[Scan]\r\nPixelWidth=0\r\n", "", std::nullopt},
    {"fei_negative", "", {}, {}, {}, "[Scan]\r\nPixelWidth=-1e-9\r\n", "", std::nullopt},
    {"fei_not_finite", "", {}, {}, {}, "[Scan]\r\nPixelWidth=inf\r\n", "", std::nullopt},
    {"fei_nan", "", {}, {}, {}, "[Scan]\r\nPixelWidth=nan\r\n", "", std::nullopt},
    {"fei_absurd_2mm", "", {}, {}, {}, "[Scan]\r\nPixelWidth=2e-3\r\n", "", std::nullopt, Source::None, Source::Fei},
    // Zeiss: "AP_PIXEL_SIZE", then "Pixel Size = <value> <unit>".
    {"zeiss_nm", "", {}, {}, {}, "", zeiss + "1.488 nm\r\nAP_WD\r\n", P{1000.0f / 1.488f, 1000.0f / 1.488f}, Source::Zeiss},
    {"zeiss_pm", "", {}, {}, {}, "", zeiss + "500 pm\r\n", P{2000.0f, 2000.0f}, Source::Zeiss},
    {"zeiss_um", "", {}, {}, {}, "", zeiss + "0.004 um\r\n", P{250.0f, 250.0f}, Source::Zeiss},
    {"zeiss_micro_sign", "", {}, {}, {}, "", zeiss + "0.5 \xC2\xB5m\r\n", P{2.0f, 2.0f}, Source::Zeiss},
    {"zeiss_unknown_unit", "", {}, {}, {}, "", zeiss + "2 furlong\r\n", std::nullopt},
    {"zeiss_no_value_line", "", {}, {}, {}, "", "AP_PIXEL_SIZE\r\nAP_WD\r\nPixel Size = 2 nm\r\n", std::nullopt},
    {"zeiss_zero", "", {}, {}, {}, "", zeiss + "0 nm\r\n", std::nullopt},
    // Plain tags.
    {"centimetre", "", 6720000.0f, 5000000.0f, cm, "", "", P{672.0f, 500.0f}, Source::TiffTags},
    {"inch", "", 50800.0f, 25400.0f, inch, "", "", P{2.0f, 1.0f}, Source::TiffTags},
    {"inch_by_default", "", 2540000.0f, 2540000.0f, {}, "", "", P{100.0f, 100.0f}, Source::TiffTags},
    {"dpi_72_is_uncalibrated", "", 72.0f, 72.0f, inch, "", "", std::nullopt},
    {"dpi_72_without_unit_tag", "", 72.0f, 72.0f, {}, "", "", std::nullopt},
    {"no_unit", "", 500.0f, 500.0f, none, "", "", std::nullopt},
    {"unrelated_description", "Acquired 2024-01-01", {}, {}, {}, "", "", std::nullopt},
    {"nothing", "", {}, {}, {}, "", "", std::nullopt},
    // Outside 0.01 nm to 1 um per pixel: passed over and reported, the next source decides.
    {"dpi_300_is_implausible", "", 300.0f, 300.0f, inch, "", "", std::nullopt, Source::None, Source::TiffTags},
    {"per_cm_72_is_implausible", "", 72.0f, 72.0f, cm, "", "", std::nullopt, Source::None, Source::TiffTags},
    {"one_um_per_pixel_is_plausible", imageJ + "unit=um\n", 1.0f, 1.0f, none, "", "", P{1.0f, 1.0f}, Source::ImageJ},
    {"below_a_hundredth_nm_is_implausible", imageJ + "unit=nm\n", 100.5f, 100.5f, none, "", "", std::nullopt, Source::None, Source::ImageJ},
    {"implausible_imagej_falls_to_tags", imageJ + "unit=um\n", 0.5f, 0.5f, none, feiScan, "", P{672.0f, 672.0f}, Source::Fei, Source::ImageJ},
    {"implausible_y_alone", imageJ + "unit=um\n", 500.0f, 0.5f, none, "", "", std::nullopt, Source::None, Source::ImageJ},
};

// Shared by the in-memory and the file tests, so both hold the code to identical expectations. The
// source is compared in both branches, since an undefined result must also name no source.
void ExpectCalibration(const tesk::Resolution& r, const CalibrationCase& c) {
    if (c.expected) {
        EXPECT_TRUE(r.defined);
        // The tolerance is relative, one part in a million, because values pass through decimal
        // text and a division: for 672 it allows about 0.00067, enough for the 672.0001 that
        // `feiScan` yields.
        EXPECT_NEAR(r.x, c.expected->first, 1e-6 * c.expected->first);
        EXPECT_NEAR(r.y, c.expected->second, 1e-6 * c.expected->second);
    } else {
        EXPECT_FALSE(r.defined);
        // Undefined has to mean exactly 1 on both axes. In `implausible_y_alone` the x of 500 is
        // plausible by itself but must not survive the rejected y.
        EXPECT_EQ(r.x, 1.0f);
        EXPECT_EQ(r.y, 1.0f);
    }
    EXPECT_EQ(r.source, c.source) << tesk::CalibrationSourceName(r.source);
}

class CalibrationRules : public ::testing::TestWithParam<CalibrationCase> {};

// Fills the tag struct by hand and calls the parser without a file, so a failure here points to
// the rules, while one in the file tests alone points to reading the tags.
TEST_P(CalibrationRules, GivePixelsPerMicrometreAndTheirSource) {
    const CalibrationCase& c = GetParam();
    tesk::CalibrationTags tags;
    tags.description = c.description;
    tags.xResolution = c.xRes;
    tags.yResolution = c.yRes;
    tags.resolutionUnit = c.unit;
    tags.feiMetadata = c.fei;
    tags.zeissMetadata = c.zeiss;
    const tesk::Calibration calibration = tesk::ParseCalibration(tags);
    ExpectCalibration(calibration.resolution, c);
    if (c.rejected) {
        // Has to be an ASSERT: with an empty list the next line would index past the end.
        ASSERT_EQ(calibration.rejected.size(), 1u);
        EXPECT_EQ(calibration.rejected[0].source, *c.rejected);
    } else {
        EXPECT_TRUE(calibration.rejected.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationRules, ::testing::ValuesIn(calibrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same rules through real files written by libtiff, the private tags set through
// TIFFSetField on registered fields as microscope software writes them.
class TiffCalibration : public TempDirTest,
                        public ::testing::WithParamInterface<CalibrationCase> {};

// Writes the case to disk and reads it by two routes, the full image read and the calibration-only
// read, which must agree with the table and with each other.
TEST_P(TiffCalibration, ReadImageAndReadCalibrationAgree) {
    const CalibrationCase& c = GetParam();
    TiffLayout s;
    // With the default 16 bits and one sample, 3 x 2 pixels take 12 bytes, the size of the zero
    // buffer written below.
    s.width = 3;
    s.height = 2;
    // An empty text leaves the tag out of the file altogether instead of writing an empty one; the
    // last check of the test relies on that.
    if (!c.description.empty()) s.description = c.description;
    s.xResolution = c.xRes;
    s.yResolution = c.yRes;
    s.resolutionUnit = c.unit;
    if (!c.fei.empty()) s.privateTexts.push_back({tesk::feiMetadataTag, c.fei});
    if (!c.zeiss.empty()) s.privateTexts.push_back({tesk::zeissMetadataTag, c.zeiss});
    const std::string path = File("calibrated.tif");
    ASSERT_TRUE(WriteTiff(path, s, {std::vector<unsigned char>(12, 0)}));

    Image3d<unsigned short> img;
    img.ReadImage(path);
    ExpectCalibration(img.GetResolution(), c);
    // Compared exactly, without a tolerance, because both results stem from the same stored tags.
    EXPECT_EQ(tesk::ReadCalibration(path).resolution, img.GetResolution());
    if (!c.description.empty())
        EXPECT_EQ(img.GetDescription().at("ImageDescription"), c.description);
    else
        EXPECT_EQ(img.GetDescription().count("ImageDescription"), 0u);
}

// Each source, one malformed and one absurd vendor value, the 72-dpi rule and no tags at all.
std::vector<CalibrationCase> FileCases() {
    // Rows are picked by exact name, in the order of the list below. A name without a matching row
    // adds nothing, so renaming a row in the table calls for the same change here.
    std::vector<CalibrationCase> picked;
    for (const char* name :
         {"imagej_nm", "amt_cr_nm", "fei_scan", "fei_wins_over_zeiss_and_tags",
          "fei_malformed_uses_tags", "fei_absurd_2mm", "zeiss_nm", "zeiss_pm", "inch",
          "dpi_72_without_unit_tag", "dpi_300_is_implausible", "nothing"})
        for (const CalibrationCase& c : calibrationCases)
            if (std::string_view(c.name) == name) picked.push_back(c);
    return picked;
}

INSTANTIATE_TEST_SUITE_P(Files, TiffCalibration, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffCalibrationOldFeiTag, Tag34680IsReadWhen34682IsAbsent) {
    TempDir dir;
    TiffLayout s;
    s.width = 3;
    s.height = 2;
    // The older tag number carries the sole calibration in this file, so the right source and
    // value can come from nowhere else. The text is the same one the table uses under the newer
    // number.
    s.privateTexts.push_back({tesk::feiMetadataTagOld, feiScan});
    ASSERT_TRUE(WriteTiff(dir.File("old.tif"), s, {std::vector<unsigned char>(12, 0)}));
    const tesk::Resolution r = tesk::ReadCalibration(dir.File("old.tif")).resolution;
    EXPECT_EQ(r.source, Source::Fei);
    EXPECT_NEAR(r.x, 672.0f, 1e-3f);
}

// A file read from a calibrated ImageJ stack and saved again keeps description and resolution
// in agreement: reading the new file gives the same resolution.
TEST(TiffCalibrationResave, ImageJDescriptionKeepsTheResolution) {
    TempDir dir;
    TiffLayout s;
    s.width = 3;
    s.height = 2;
    s.description = imageJ + "unit=nm\n";
    s.xResolution = s.yResolution = 0.672f;
    s.resolutionUnit = RESUNIT_NONE;
    ASSERT_TRUE(WriteTiff(dir.File("in.tif"), s, {std::vector<unsigned char>(12, 0)}));
    Image3d<unsigned short> img, back;
    img.ReadImage(dir.File("in.tif"));
    // The saver has to write resolution numbers that fit the unit named in the description it
    // keeps. Per-centimetre numbers, 6720000 here, would be read back as pixels per nm and give a
    // wildly different scale.
    img.SaveImage(dir.File("out.tif"));
    back.ReadImage(dir.File("out.tif"));
    EXPECT_EQ(back.GetResolution(), img.GetResolution());
    EXPECT_EQ(back.GetDescription(), img.GetDescription());
}

}  // namespace
