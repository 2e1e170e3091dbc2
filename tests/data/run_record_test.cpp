#include "data/run_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "data/safe_file.h"
#include "file_helpers.h"
#include "support/test_support.h"

namespace {

using Velmora::LabelChange;
using Velmora::LabelProvenance;
using Velmora::LabelOrigin;
using Velmora::RecordImage;
using Velmora::RunRecord;
using json = nlohmann::json;

TEST(RunRecordPath, ReplacesTheTablesExtension) {
    EXPECT_EQ(Velmora::RunRecordPath("/d/results.txt"), "/d/results.velmora.json");
    EXPECT_EQ(Velmora::RunRecordPath("/d/results.csv"), "/d/results.velmora.json");
    EXPECT_EQ(Velmora::RunRecordPath("/d/v1.2/results"), "/d/v1.2/results.velmora.json");
    EXPECT_EQ(Velmora::RunRecordPath("table.a.txt"), "table.a.velmora.json");
}

struct StringCase {
    const char* name;
    std::string text;
    std::string parsed;  // what a JSON reader must read back
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, ReadsBackAsTheText) {
    const std::string literal = Velmora::JsonString(GetParam().text);
    const json value = json::parse(literal);  // throws on invalid JSON or invalid UTF-8
    ASSERT_TRUE(value.is_string()) << literal;
    EXPECT_EQ(value.get<std::string>(), GetParam().parsed) << literal;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStringTest,
    ::testing::Values(
        StringCase{"plain", "/data/a.tif", "/data/a.tif"},
        StringCase{"quotes_and_backslashes", R"(a"b\c)", R"(a"b\c)"},
        StringCase{"control_characters", std::string("t\tn\nr\rz\x01\x1f\x7f", 10),
                   std::string("t\tn\nr\rz\x01\x1f\x7f", 10)},
        StringCase{"utf8_kept", "/d/\xc2\xb5m/\xe6\x97\xa5\xf0\x9f\x94\xac.tif",
                   "/d/\xc2\xb5m/\xe6\x97\xa5\xf0\x9f\x94\xac.tif"},
        StringCase{"invalid_bytes_replaced", "a\xff" "b\xc3", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
        StringCase{"overlong_and_surrogate_replaced", "\xc0\xaf\xed\xa0\x80",
                   "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LabelProvenance, DetectionAndLoadingStartAfreshEditsAndSegmentationAddToIt) {
    LabelProvenance h;
    EXPECT_EQ(Velmora::LabelsName(h), "none");
    Velmora::ApplyLabelChange(h, LabelChange::Detected);
    EXPECT_EQ(Velmora::LabelsName(h), "detected");
    Velmora::ApplyLabelChange(h, LabelChange::Segmented);
    EXPECT_EQ(Velmora::LabelsName(h), "detected");
    EXPECT_TRUE(h.segmented);
    Velmora::ApplyLabelChange(h, LabelChange::Edited);
    EXPECT_EQ(Velmora::LabelsName(h), "edited");
    EXPECT_EQ(h.origin, LabelOrigin::Detected);
    Velmora::ApplyLabelChange(h, LabelChange::Loaded);
    EXPECT_EQ(Velmora::LabelsName(h), "loaded");
    EXPECT_FALSE(h.segmented);
    EXPECT_FALSE(h.edited);
    EXPECT_EQ(h.revision, 4u);
    LabelProvenance drawn;
    Velmora::ApplyLabelChange(drawn, LabelChange::Edited);
    EXPECT_EQ(Velmora::LabelsName(drawn), "edited");
}

TEST(FormatIso8601, LocalTimeWithItsOffset) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    const auto at = [](const char* tz, std::time_t t) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        return Velmora::FormatIso8601(t);
    };
    EXPECT_EQ(at("UTC0", 0), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(at("XST-5:30", 0), "1970-01-01T05:30:00+05:30");
    EXPECT_EQ(at("YST3", 86399), "1970-01-01T20:59:59-03:00");
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

RunRecord TwoImageRecord() {
    RunRecord r;
    r.version = "0.1.0 (revision abc)";
    r.created = "2026-12-18T19:00:00+00:00";
    r.table = "results.txt";
    r.parameters.edgeContrast = 0.0125f;
    r.parameters.minObjectDiameter = 0.045f;
    LabelProvenance detected;
    Velmora::ApplyLabelChange(detected, LabelChange::Detected);
    Velmora::ApplyLabelChange(detected, LabelChange::Segmented);
    LabelProvenance edited;
    Velmora::ApplyLabelChange(edited, LabelChange::Loaded);
    Velmora::ApplyLabelChange(edited, LabelChange::Edited);
    r.images = {
        RecordImage{"/d/\"cal\".tif", 640, 480, 1.488095, 1.5, "imagej", 12, detected, 0.0, false, {}},
        RecordImage{"/d/plain.tif", 100, 50, 1000.0, 1000.0, "none", 3, edited, 0.0, false, {}},
    };
    return r;
}

TEST(RunRecordJson, HoldsEveryFieldOfTheRun) {
    const RunRecord r = TwoImageRecord();
    const std::string text = Velmora::BuildRunRecordJson(r);
    EXPECT_TRUE(text.ends_with("}\n"));
    const json j = json::parse(text);
    EXPECT_EQ(j["program"], "Velmora");
    EXPECT_EQ(j["version"], "0.1.0 (revision abc)");
    EXPECT_EQ(j["created"], "2026-12-18T19:00:00+00:00");
    EXPECT_EQ(j["table"], "results.txt");

    const json& p = j["parameters"];
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p["edgeContrast"].get<double>(), 0.0125);
    EXPECT_EQ(p["areaFraction"].get<double>(), 0.15);
    EXPECT_EQ(p["roundnessThreshold"].get<double>(), 0.75);
    EXPECT_EQ(p["minObjectDiameter"].get<double>(), 0.045);
    EXPECT_EQ(p["maxRelativeClusterSize"].get<double>(), 1.0);
    EXPECT_EQ(p["relativeExosomeSize"].get<double>(), 1.0);
    // The shortest text of the float reads back as that float.
    EXPECT_EQ(static_cast<float>(p["edgeContrast"].get<double>()), 0.0125f);

    const json& images = j["images"];
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]["file"], "/d/\"cal\".tif");
    EXPECT_EQ(images[0]["width"], 640);
    EXPECT_EQ(images[0]["height"], 480);
    EXPECT_EQ(images[0]["pixelSizeNm"], json::parse("[1.488095, 1.5]"));
    EXPECT_EQ(images[0]["calibration"], "imagej");
    EXPECT_EQ(images[0]["objects"], 12);
    EXPECT_EQ(images[0]["labels"], "detected");
    EXPECT_EQ(images[0]["segmented"], true);
    EXPECT_EQ(images[1]["calibration"], "none");
    EXPECT_EQ(images[1]["labels"], "edited");
    EXPECT_EQ(images[1]["segmented"], false);
    EXPECT_EQ(j["methods"], Velmora::MethodsParagraph(r));
}

TEST(RunRecordJson, DetectionOptionsAreListedWhenOn) {
    RunRecord r = TwoImageRecord();
    r.parameters.objectDiameterNm = 120.5f;
    r.parameters.objects = Velmora::ObjectPolarity::Darker;
    r.parameters.keepBorderObjects = true;
    const json j = json::parse(Velmora::BuildRunRecordJson(r));
    const json& p = j["parameters"];
    EXPECT_EQ(p.size(), 9u);
    EXPECT_EQ(p["objectDiameter"], 120.5);
    EXPECT_EQ(p["objects"], "darker");
    EXPECT_EQ(p["keepBorderObjects"], true);
    EXPECT_FALSE(p.contains("minContrast"));
    const std::string m = j["methods"];
    EXPECT_NE(m.find("relative exosome size 1, expected object diameter 120.5 nm, objects "
                     "darker than their surroundings, and objects cut by the image border kept"),
              std::string::npos)
        << m;
}

TEST(RunRecordJson, NoImagesAndUnusablePixelSizesStayValidJson) {
    RunRecord r;
    r.version = "0.1.0";
    const json empty = json::parse(Velmora::BuildRunRecordJson(r));
    EXPECT_TRUE(empty["images"].is_array());
    EXPECT_TRUE(empty["images"].empty());
    r.images.push_back(RecordImage{"x", 1, 1, std::nan(""), 1e308 * 10, "none", 0, {}, 0.0, false, {}});
    const json j = json::parse(Velmora::BuildRunRecordJson(r));
    EXPECT_TRUE(j["images"][0]["pixelSizeNm"][0].is_null());
    EXPECT_TRUE(j["images"][0]["pixelSizeNm"][1].is_null());
}

TEST(MethodsParagraph, NamesVersionStepsParametersCalibrationAndCounts) {
    const std::string m = Velmora::MethodsParagraph(TwoImageRecord());
    for (const char* part : {
             "Velmora 0.1.0 (revision abc).",
             "detected automatically in 1 of 2 images",
             "edge contrast 0.0125, area fraction 0.15, roundness threshold 0.75, maximum "
             "relative cluster size 1, and relative exosome size 1",
             "minimum object diameter 0.045 \u00b5m",
             "The labels of 1 of 2 images were loaded",
             "The labels of 1 of 2 images were corrected by hand.",
             "Pixel sizes came from the ImageJ description (1 image).",
             "1 image defines no pixel size; its measurements assume 1 \u00b5m per pixel.",
             "15 objects in 2 images",
         })
        EXPECT_NE(m.find(part), std::string::npos) << "missing: " << part << "\nin: " << m;
    // No line breaks or tabs: one paragraph.
    EXPECT_EQ(m.find_first_of("\n\t"), std::string::npos);
}

class RunRecordFileTest : public TempDirTest {};

TEST_F(RunRecordFileTest, WrittenSafely) {
    const std::string path = File("r.velmora.json");
    WriteWholeFile(path, "old");
    Velmora::WriteRunRecord(path, TwoImageRecord());
    EXPECT_EQ(ReadWholeFile(path), Velmora::BuildRunRecordJson(TwoImageRecord()));
    EXPECT_THROW(Velmora::WriteRunRecord(File("missing/r.velmora.json"), TwoImageRecord()),
                 Velmora::FileWriteError);
}

}  // namespace
