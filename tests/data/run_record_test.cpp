/*
 * Checks the JSON record that goes with a results table and the methods paragraph inside it. Label
 * histories are built by applying changes and analysis steps in order, put into the image entries
 * of a record, turned into JSON and read back with an independent parser, so that syntax and
 * values are both tested. Two sets of parameters matter: those of the run at the top level, and
 * those a history keeps from the steps that made its labels. String escaping, time offsets and
 * writing to disk are tested as well; the time test changes the process time zone and restores it.
 */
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
    // Only a dot in the file name starts an extension. The one in the folder "v1.2" must not be
    // cut, and of two dots in a name, as in the next case, the last one counts.
    EXPECT_EQ(Velmora::RunRecordPath("/d/v1.2/results"), "/d/v1.2/results.velmora.json");
    EXPECT_EQ(Velmora::RunRecordPath("table.a.txt"), "table.a.velmora.json");
}

struct StringCase {
    const char* name;
    std::string text;
    std::string parsed;  // what a JSON reader must read back
};

// GoogleTest finds this overload by argument type and prints the short name in place of the
// struct's contents, which include control characters and invalid bytes.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, ReadsBackAsTheText) {
    const std::string literal = Velmora::JsonString(GetParam().text);
    const json value = json::parse(literal);  // throws on invalid JSON or invalid UTF-8
    ASSERT_TRUE(value.is_string()) << literal;
    EXPECT_EQ(value.get<std::string>(), GetParam().parsed) << literal;
}

// The length 10 is the exact byte count of the control-character text and must change with it.
// "\xff" and "b" are separate literals because b is a hex digit and would be drawn into the
// escape. Each byte of an invalid sequence becomes its own U+FFFD: the two overlong bytes and the
// three surrogate bytes give five.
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
    // Segmenting sets its own flag and leaves the name alone, because the labels still go back to
    // detection.
    EXPECT_EQ(Velmora::LabelsName(h), "detected");
    EXPECT_TRUE(h.segmented);
    Velmora::ApplyLabelChange(h, LabelChange::Edited);
    EXPECT_EQ(Velmora::LabelsName(h), "edited");
    // An edit takes over the displayed name, but the origin underneath is kept.
    EXPECT_EQ(h.origin, LabelOrigin::Detected);
    Velmora::ApplyLabelChange(h, LabelChange::Loaded);
    EXPECT_EQ(Velmora::LabelsName(h), "loaded");
    EXPECT_FALSE(h.segmented);
    EXPECT_FALSE(h.edited);
    // Detected, Segmented, Edited and Loaded make four changes. Loading clears the flags but does
    // not restart the count.
    EXPECT_EQ(h.revision, 4u);
    // Labels drawn by hand into an empty image have no earlier origin, and an edit alone is enough
    // to name them.
    LabelProvenance drawn;
    Velmora::ApplyLabelChange(drawn, LabelChange::Edited);
    EXPECT_EQ(Velmora::LabelsName(drawn), "edited");
}

TEST(FormatIso8601, LocalTimeWithItsOffset) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned. After this, `old` serves
    // only to tell an unset TZ from an empty one.
    const std::string saved = old ? old : "";
    // Sets the time zone of the whole process, and tzset makes the C library read it before the
    // time is formatted.
    const auto at = [](const char* tz, std::time_t t) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        return Velmora::FormatIso8601(t);
    };
    EXPECT_EQ(at("UTC0", 0), "1970-01-01T00:00:00+00:00");
    // POSIX TZ strings count west of Greenwich as positive, so "XST-5:30" lies 5:30 ahead of UTC
    // and prints +05:30.
    EXPECT_EQ(at("XST-5:30", 0), "1970-01-01T05:30:00+05:30");
    // 86399 is 23:59:59 UTC on the first day; three hours behind gives 20:59:59 with offset
    // -03:00.
    EXPECT_EQ(at("YST3", 86399), "1970-01-01T20:59:59-03:00");
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The two images differ on purpose: the first is detected, segmented and calibrated, the second
// loaded, edited and without a pixel size. Each phrase of the methods paragraph therefore applies
// to one image of two, and the object counts 12 and 3 add up to 15. Changing a value here affects
// several tests below.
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
        RecordImage{"/d/\"cal\".tif", 640, 480, 1.488095, 1.5, "imagej", 12, detected},
        RecordImage{"/d/plain.tif", 100, 50, 1000.0, 1000.0, "none", 3, edited},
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
    // Six parameters are listed in every record; the detection options left at their defaults must
    // not appear.
    ASSERT_EQ(p.size(), 6u);
    // Compared as doubles: 0.0125f widened directly would print as 0.01250000018..., so this holds
    // only if the float's shortest text is written.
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
    // The x size comes first. The two sizes differ so that a swap would be noticed.
    EXPECT_EQ(images[0]["pixelSizeNm"], json::parse("[1.488095, 1.5]"));
    EXPECT_EQ(images[0]["calibration"], "imagej");
    EXPECT_EQ(images[0]["objects"], 12);
    EXPECT_EQ(images[0]["labels"], "detected");
    EXPECT_EQ(images[0]["segmented"], true);
    EXPECT_EQ(images[1]["calibration"], "none");
    EXPECT_EQ(images[1]["labels"], "edited");
    EXPECT_EQ(images[1]["segmented"], false);
    // The paragraph passes through JSON escaping and must come back unchanged.
    EXPECT_EQ(j["methods"], Velmora::MethodsParagraph(r));
}

TEST(RunRecordJson, DetectionOptionsAreListedWhenOn) {
    RunRecord r = TwoImageRecord();
    r.parameters.objectDiameterNm = 120.5f;
    r.parameters.objects = Velmora::ObjectPolarity::Darker;
    r.parameters.keepBorderObjects = true;
    const json j = json::parse(Velmora::BuildRunRecordJson(r));
    const json& p = j["parameters"];
    // The six standard parameters plus the three options set above; a minimum contrast that was
    // not set stays out.
    EXPECT_EQ(p.size(), 9u);
    EXPECT_EQ(p["objectDiameter"], 120.5);
    EXPECT_EQ(p["objects"], "darker");
    EXPECT_EQ(p["keepBorderObjects"], true);
    EXPECT_FALSE(p.contains("minContrast"));
    const std::string m = j["methods"];
    // The options continue the sentence after the standard parameters, so the "and" moves from the
    // relative exosome size to the last option.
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
    // 1e308 * 10 overflows to infinity. JSON has no text for NaN or infinity, so both sizes must
    // be written as null for the parser to accept the record.
    r.images.push_back(RecordImage{"x", 1, 1, std::nan(""), 1e308 * 10, "none", 0, {}});
    const json j = json::parse(Velmora::BuildRunRecordJson(r));
    EXPECT_TRUE(j["images"][0]["pixelSizeNm"][0].is_null());
    EXPECT_TRUE(j["images"][0]["pixelSizeNm"][1].is_null());
}

TEST(MethodsParagraph, NamesVersionStepsParametersCalibrationAndCounts) {
    const std::string m = Velmora::MethodsParagraph(TwoImageRecord());
    // The parts are searched for one by one, so the wording between them may change without
    // breaking the test. The minimum object diameter is a separate part because it does not stand
    // in the list of detection parameters.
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

// ---- How each image was analysed --------------------------------------------------------------

// What a front end does when a step replaces the labels: the change, then the analysis.
void Analysed(LabelProvenance& h, Velmora::AnalysisStep step, const Velmora::AnalysisParameters& p,
              const Velmora::DetectionReport& report = {}) {
    // Any step other than Detection is recorded as a segmentation.
    Velmora::ApplyLabelChange(h, step == Velmora::AnalysisStep::Detection ? LabelChange::Detected
                                                                          : LabelChange::Segmented);
    Velmora::NoteAnalysis(h, step, p, report);
}

// One image of a record with the history `h`, as JSON.
json ImageJson(const LabelProvenance& h, const Velmora::AnalysisParameters& run = {}) {
    RunRecord r;
    r.version = "0.1.0";
    // These are the run's parameters, which go to the top level of the record. The returned entry
    // shows what the history `h` itself holds, so a test can make the two differ.
    r.parameters = run;
    r.images.push_back(RecordImage{"a.tif", 4, 4, 1.0, 1.0, "tiff-tags", 1, h});
    return json::parse(Velmora::BuildRunRecordJson(r))["images"][0];
}

struct HistoryCase {
    const char* name;
    std::vector<const char*> steps;  // "detect", "segment", "load", "edit"
    bool detection, segmentation;     // which per-image lists the record holds
    friend void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }
};

class AnalysisHistory : public ::testing::TestWithParam<HistoryCase> {};

// Detection starts the analysis afresh (an earlier segmentation no longer describes the labels),
// a load clears it, edits keep it: the labels were still made by those steps.
TEST_P(AnalysisHistory, TheRecordListsTheStepsThatMadeTheLabels) {
    // Each set departs from the defaults in one field: edge contrast 0.02 instead of 0.005, and
    // minimum diameter 0.05 instead of 0.03. The checks below can thus tell which step a list came
    // from.
    Velmora::AnalysisParameters detect, segment;
    detect.edgeContrast = 0.02f;
    segment.minObjectDiameter = 0.05f;
    LabelProvenance h;
    // Made a std::string so that == compares the text; on the const char* entries it would compare
    // addresses.
    for (const std::string step : GetParam().steps) {
        if (step == "detect") Analysed(h, Velmora::AnalysisStep::Detection, detect);
        if (step == "segment") Analysed(h, Velmora::AnalysisStep::Segmentation, segment);
        if (step == "load") Velmora::ApplyLabelChange(h, LabelChange::Loaded);
        if (step == "edit") Velmora::ApplyLabelChange(h, LabelChange::Edited);
    }
    const json image = ImageJson(h);
    // ASSERT rather than EXPECT, since the lookups below rely on the lists being there: operator[]
    // on a const json object requires the key to exist.
    ASSERT_EQ(image.contains("detectionParameters"), GetParam().detection) << image.dump();
    ASSERT_EQ(image.contains("segmentationParameters"), GetParam().segmentation) << image.dump();
    if (GetParam().detection) {
        EXPECT_EQ(image["detectionParameters"].size(), 6u);
        EXPECT_EQ(image["detectionParameters"]["edgeContrast"].get<double>(), 0.02);
        EXPECT_EQ(image["detectionParameters"]["minObjectDiameter"].get<double>(), 0.03);
    }
    if (GetParam().segmentation) {
        EXPECT_EQ(image["segmentationParameters"]["edgeContrast"].get<double>(), 0.005);
        EXPECT_EQ(image["segmentationParameters"]["minObjectDiameter"].get<double>(), 0.05);
    }
}

// The pairs to compare are those where order matters. "detect, segment, detect" loses the
// segmentation list, while "load, segment" has that list without a detection one.
INSTANTIATE_TEST_SUITE_P(
    Steps, AnalysisHistory,
    ::testing::Values(HistoryCase{"nothing", {}, false, false},
                      HistoryCase{"detected", {"detect"}, true, false},
                      HistoryCase{"detected_segmented_edited", {"detect", "segment", "edit"}, true, true},
                      HistoryCase{"segmented_then_detected_again", {"detect", "segment", "detect"}, true, false},
                      HistoryCase{"detected_then_loaded", {"detect", "segment", "load"}, false, false},
                      HistoryCase{"loaded_then_segmented", {"load", "segment"}, false, true},
                      HistoryCase{"drawn_seeds_segmented", {"edit", "segment"}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnalysisHistory, EstimateAndBorderObjectsComeFromTheReports) {
    Velmora::AnalysisParameters p;
    p.estimateObjectDiameter = true;
    p.keepBorderObjects = true;
    Velmora::DetectionReport detected;
    detected.objectDiameterNm = 87.25f;
    detected.diameterEstimated = true;
    // A copy, so the segmentation report carries the same estimate and adds the border objects 3
    // and 7.
    Velmora::DetectionReport segmented = detected;
    segmented.borderObjects = {3, 7};
    LabelProvenance h;
    Analysed(h, Velmora::AnalysisStep::Detection, p, detected);
    json image = ImageJson(h, p);
    EXPECT_EQ(image["estimatedObjectDiameterNm"], 87.25);
    EXPECT_FALSE(image.contains("borderObjects"));  // flagged only after segmentation
    // With estimation on, the parameter reads "auto", and the diameter found, 87.25, stands in its
    // own field of the image.
    EXPECT_EQ(image["detectionParameters"]["objectDiameter"], "auto");
    Analysed(h, Velmora::AnalysisStep::Segmentation, p, segmented);
    image = ImageJson(h, p);
    EXPECT_EQ(image["borderObjects"], json::parse("[3, 7]"));
    // Segmented without keeping them: no list, even an empty one.
    p.keepBorderObjects = false;
    // The report still names objects 3 and 7, so it is the parameter that decides whether the list
    // is written.
    Analysed(h, Velmora::AnalysisStep::Segmentation, p, segmented);
    EXPECT_FALSE(ImageJson(h, p).contains("borderObjects"));
    // Detection with a given diameter: nothing was estimated for these labels.
    p.objectDiameterNm = 90.0f;
    // This detection passes an empty report, and the 87.25 of the earlier one must not survive in
    // the history.
    Analysed(h, Velmora::AnalysisStep::Detection, p, {});
    EXPECT_FALSE(ImageJson(h, p).contains("estimatedObjectDiameterNm"));
}

// The record and its methods paragraph tell the parameters of each image's own steps, not the
// run's, when they differ.
TEST(MethodsParagraph, NamesTheImagesOwnParametersOrSaysTheyDiffer) {
    RunRecord r;
    r.version = "0.1.0";
    r.parameters.edgeContrast = 0.5f;  // changed after the analysis
    Velmora::AnalysisParameters a, b;
    a.edgeContrast = 0.01f;
    b.edgeContrast = 0.01f;
    b.minObjectDiameter = 0.04f;  // used by segmentation only
    LabelProvenance ha, hb;
    Analysed(ha, Velmora::AnalysisStep::Detection, a);
    Analysed(hb, Velmora::AnalysisStep::Detection, b);
    r.images = {RecordImage{"a.tif", 4, 4, 1.0, 1.0, "tiff-tags", 1, ha},
                RecordImage{"b.tif", 4, 4, 1.0, 1.0, "tiff-tags", 1, hb}};
    std::string m = Velmora::MethodsParagraph(r);
    // The paragraph takes 0.01 from the histories, not the run's 0.5. The sets a and b differ only
    // in the minimum diameter, which detection does not use, so they still count as equal here.
    EXPECT_NE(m.find("(edge contrast 0.01, area fraction"), std::string::npos) << m;

    Velmora::AnalysisParameters c = b;
    c.edgeContrast = 0.02f;
    Analysed(hb, Velmora::AnalysisStep::Detection, c);
    // The record holds its own copy of the history, so the new detection has to be put into it
    // again.
    r.images[1].labels = hb;
    const json j = json::parse(Velmora::BuildRunRecordJson(r));
    // The run's 0.5 stays at the top level while the images list 0.01 and 0.02. With no single
    // value true of both, the paragraph refers to the lists instead of quoting a number.
    EXPECT_EQ(j["parameters"]["edgeContrast"].get<double>(), 0.5);
    EXPECT_EQ(j["images"][0]["detectionParameters"]["edgeContrast"].get<double>(), 0.01);
    EXPECT_EQ(j["images"][1]["detectionParameters"]["edgeContrast"].get<double>(), 0.02);
    m = j["methods"];
    EXPECT_NE(m.find("all 2 images by threshold descent on the edge map of the diffused image "
                     "(parameters differing between images, listed with each image as "
                     "detectionParameters)."),
              std::string::npos)
        << m;
}

class RunRecordFileTest : public TempDirTest {};

TEST_F(RunRecordFileTest, WrittenSafely) {
    const std::string path = File("r.velmora.json");
    WriteWholeFile(path, "old");
    Velmora::WriteRunRecord(path, TwoImageRecord());
    EXPECT_EQ(ReadWholeFile(path), Velmora::BuildRunRecordJson(TwoImageRecord()));
    // A missing folder is reported as an error and not created.
    EXPECT_THROW(Velmora::WriteRunRecord(File("missing/r.velmora.json"), TwoImageRecord()),
                 Velmora::FileWriteError);
}

}  // namespace
