// The resolution (pixels per micrometre) read from the calibrations real microscope files carry,
// each case a file written by libtiff.
#include <cmath>
#include <optional>

#include "imagelib/tesk.h"
#include "imagelib/tiff_test_files.h"
#include "support/test_support.h"

namespace {

using tesk::Image3d;
using namespace tifftest;

struct CalibrationCase {
    const char* name;
    std::optional<std::string> description;
    std::optional<float> xRes, yRes;
    std::optional<std::uint16_t> unit;
    std::optional<std::pair<float, float>> expected;  // absent: undefined
    friend void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.name; }
};

class TiffCalibration : public TempDirTest,
                        public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(TiffCalibration, GivesPixelsPerMicrometre) {
    const CalibrationCase& c = GetParam();
    TiffLayout s;
    s.width = 3;
    s.height = 2;
    s.description = c.description;
    s.xResolution = c.xRes;
    s.yResolution = c.yRes;
    s.resolutionUnit = c.unit;
    const std::string path = File("calibrated.tif");
    ASSERT_TRUE(WriteTiff(path, s, {std::vector<unsigned char>(12, 0)}));

    Image3d<unsigned short> img;
    img.ReadImage(path);
    const tesk::Resolution r = img.GetResolution();
    if (c.expected) {
        EXPECT_TRUE(r.defined);
        EXPECT_NEAR(r.x, c.expected->first, 1e-6 * c.expected->first);
        EXPECT_NEAR(r.y, c.expected->second, 1e-6 * c.expected->second);
    } else {
        EXPECT_FALSE(r.defined);
        EXPECT_EQ(r.x, 1.0f);
        EXPECT_EQ(r.y, 1.0f);
    }
    if (c.description)
        EXPECT_EQ(img.GetDescription().at("ImageDescription"), *c.description);
    else
        EXPECT_EQ(img.GetDescription().count("ImageDescription"), 0u);
}

constexpr std::uint16_t none = RESUNIT_NONE, inch = RESUNIT_INCH, cm = RESUNIT_CENTIMETER;
using P = std::pair<float, float>;
const std::string imageJ = "ImageJ=1.54f\nimages=1\n";

const CalibrationCase calibrationCases[] = {
    // ImageJ: XResolution / YResolution are pixels per the description's unit.
    {"imagej_nm", imageJ + "unit=nm\nmin=0.0\n", 0.672f, 0.5f, none, P{672.0f, 500.0f}},
    {"imagej_um", imageJ + "unit=um\n", 672.0f, 672.0f, none, P{672.0f, 672.0f}},
    {"imagej_micron", imageJ + "unit=micron\n", 1.25f, 1.25f, none, P{1.25f, 1.25f}},
    {"imagej_micro_sign", imageJ + "unit=\xC2\xB5m\n", 8.0f, 8.0f, none, P{8.0f, 8.0f}},
    {"imagej_escaped_micro_sign", imageJ + "unit=\\u00B5m\n", 8.0f, 8.0f, none, P{8.0f, 8.0f}},
    {"imagej_crlf_lines", "ImageJ=1.54f\r\nunit=nm\r\n", 0.672f, 0.672f, none, P{672.0f, 672.0f}},
    {"imagej_wins_over_unit_tag", imageJ + "unit=um\n", 40.0f, 40.0f, cm, P{40.0f, 40.0f}},
    {"imagej_no_y_resolution", imageJ + "unit=um\n", 5.0f, std::nullopt, none, P{5.0f, 5.0f}},
    // ImageJ with a unit it writes into the tags itself (cm) or none we know: the tags decide.
    {"imagej_cm_uses_tags", imageJ + "unit=cm\n", 20000.0f, 20000.0f, cm, P{2.0f, 2.0f}},
    {"imagej_pixel_unit_uncalibrated", imageJ + "unit=pixel\n", 1.0f, 1.0f, none, std::nullopt},
    {"imagej_unit_without_tags", imageJ + "unit=nm\n", std::nullopt, std::nullopt, std::nullopt,
     std::nullopt},
    // AMT camera descriptions: pixels per unit in the text, fields apart by CR or run together.
    {"amt_cr_nm", "AMT Camera\rXpixCal=0.672\rYpixCal=0.700\rUnit=nm\r", std::nullopt, std::nullopt,
     std::nullopt, P{672.0f, 700.0f}},
    {"amt_run_together", "XpixCal=0.672YpixCal=0.672Unit=nmOrigin=0", std::nullopt, std::nullopt,
     std::nullopt, P{672.0f, 672.0f}},
    {"amt_um", "XpixCal=3.5\rYpixCal=3.5\rUnit=um\r", std::nullopt, std::nullopt, std::nullopt,
     P{3.5f, 3.5f}},
    {"amt_micron", "XpixCal=3.5\rYpixCal=3.5\rUnit=micron\r", std::nullopt, std::nullopt,
     std::nullopt, P{3.5f, 3.5f}},
    {"amt_wins_over_tags", "XpixCal=0.5\rYpixCal=0.5\rUnit=nm\r", 300.0f, 300.0f, inch,
     P{500.0f, 500.0f}},
    {"amt_unknown_unit_uses_tags", "XpixCal=0.5\rUnit=furlong\r", 20000.0f, 20000.0f, cm,
     P{2.0f, 2.0f}},
    // Plain tags.
    {"centimetre", std::nullopt, 6720000.0f, 5000000.0f, cm, P{672.0f, 500.0f}},
    {"inch", std::nullopt, 50800.0f, 25400.0f, inch, P{2.0f, 1.0f}},
    {"inch_by_default", std::nullopt, 254.0f, 254.0f, std::nullopt, P{0.01f, 0.01f}},
    {"dpi_72_is_uncalibrated", std::nullopt, 72.0f, 72.0f, inch, std::nullopt},
    {"dpi_72_without_unit_tag", std::nullopt, 72.0f, 72.0f, std::nullopt, std::nullopt},
    {"dpi_72_wide_is_calibrated", std::nullopt, 72.0f, 96.0f, inch,
     P{72.0f / 25400, 96.0f / 25400}},
    {"per_cm_72_is_calibrated", std::nullopt, 72.0f, 72.0f, cm, P{0.0072f, 0.0072f}},
    {"no_unit", std::nullopt, 500.0f, 500.0f, none, std::nullopt},
    {"unrelated_description", "Acquired 2024-01-01", std::nullopt, std::nullopt, std::nullopt,
     std::nullopt},
    {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Files, TiffCalibration, ::testing::ValuesIn(calibrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
    img.SaveImage(dir.File("out.tif"));
    back.ReadImage(dir.File("out.tif"));
    EXPECT_EQ(back.GetResolution(), img.GetResolution());
    EXPECT_EQ(back.GetDescription(), img.GetDescription());
}

}  // namespace
