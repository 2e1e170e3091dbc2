/*
 * Checks the wording of the load, save, export and measure messages, the sorting of thrown
 * exceptions into reason texts, and the paths built for result files. The messages are compared in
 * plain calls; exceptions and paths run as parameterised tests whose table rows carry the input
 * and the expected text. Each row's name becomes the suffix of its test and is what a failure
 * prints. The tests share no state, so their order does not matter.
 */
#include "data/messages.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "data/image_loading.h"
#include "data/result_paths.h"
#include "data/safe_file.h"

namespace {

using namespace Velmora;

TEST(Messages, ExactTexts) {
    EXPECT_EQ(LoadInputImageMessage("/d/a.tif", LibraryErrorReason("cannot open")),
              "Cannot load the input image '/d/a.tif'! (Error='cannot open')");
    EXPECT_EQ(LoadInputImageMessage("/d/a.tif", notEnoughMemoryReason),
              "Cannot load the input image '/d/a.tif'! (Not enough memory)");
    EXPECT_EQ(LoadSegmentationResultsMessage("a.tif", unsupportedPixelTypeReason),
              "Cannot load the segmentation results for 'a.tif'! (Unsupported pixel type)");
    EXPECT_EQ(LoadSegmentationResultsMessage("a.tif", inconsistentImageSizeReason),
              "Cannot load the segmentation results for 'a.tif'! (Inconsistent image size)");
    EXPECT_EQ(SaveSegmentationResultsMessage("a.tif", unknownErrorReason),
              "Cannot save the segmentation results for 'a.tif'! (Unknown error)");
    EXPECT_EQ(ExportImageResultsMessage("a.tif", LibraryErrorReason("x")),
              "Cannot export the image results for 'a.tif'! (Error='x')");
    EXPECT_EQ(ExportQuantitativeResultsMessage("/d/r.txt", LibraryErrorReason("x")),
              "Cannot export the quantitative results to '/d/r.txt'! (Error='x')");
    EXPECT_EQ(MeasureObjectsMessage(notEnoughMemoryReason),
              "Cannot measure the objects! (Not enough memory)");
}

// One exception and the reason expected for it. The two texts stand for a call with the memory
// flag on and off; in the table they differ for std::bad_alloc and for OpenCV's StsNoMem, which
// read "(Not enough memory)" with the flag and "(Unknown error)" without it.
struct ReasonCase {
    std::string name;
    // Has to throw: if it returned, the reason would stay empty and match no row.
    std::function<void()> raise;
    std::string withMemory, withoutMemory;
    // GoogleTest finds this through argument-dependent lookup; without it a failure would print
    // the struct's raw bytes.
    friend void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }
};

class ExceptionReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(ExceptionReasonTest, ClassifiesTheCurrentException) {
    const ReasonCase& c = GetParam();
    for (bool memory : {true, false}) {
        std::string reason;
        try {
            c.raise();
        } catch (...) {
            // Takes the flag and no exception, so it has to be called inside the handler, while
            // the thrown object is still the current one. The catch-all lets even the thrown int
            // get here.
            reason = CurrentExceptionReason(memory);
        }
        EXPECT_EQ(reason, memory ? c.withMemory : c.withoutMemory);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExceptionReasonTest,
    ::testing::Values(
        ReasonCase{"library", [] { throw tesk::LibException("bad tag"); }, "(Error='bad tag')",
                   "(Error='bad tag')"},
        ReasonCase{"file_write", [] { throw FileWriteError("disk full"); }, "(Error='disk full')",
                   "(Error='disk full')"},
        ReasonCase{"pixel_type",
                   [] { throw UnsupportedPixelTypeError("a.tif", tesk::ImageType::RGB8); },
                   "(Unsupported pixel type)", "(Unsupported pixel type)"},
        ReasonCase{"memory", [] { throw std::bad_alloc(); }, "(Not enough memory)",
                   "(Unknown error)"},
        ReasonCase{"opencv",
                   [] { throw cv::Exception(cv::Error::StsBadSize, "bad kernel", "GaussianBlur",
                                            "smooth.cpp", 7); },
                   "(Error='GaussianBlur: bad kernel')", "(Error='GaussianBlur: bad kernel')"},
        ReasonCase{"opencv_memory",
                   [] { throw cv::Exception(cv::Error::StsNoMem, "no room", "", "a.cpp", 1); },
                   "(Not enough memory)", "(Unknown error)"},
        ReasonCase{"other", [] { throw std::runtime_error("x"); }, "(Unknown error)",
                   "(Unknown error)"},
        ReasonCase{"not_an_exception", [] { throw 42; }, "(Unknown error)", "(Unknown error)"}),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// ---- file naming ----

struct PathCase {
    std::string name, input;
    // No value puts the results into the input's own folder; a value replaces that folder
    // entirely.
    std::optional<std::string> folder;
    std::string seg, exported, fileName;
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class ResultPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResultPathTest, PrefixesTheFileNameInTheRightFolder) {
    const PathCase& c = GetParam();
    EXPECT_EQ(SegmentationResultsPath(c.input, c.folder), c.seg);
    EXPECT_EQ(ExportImagePath(c.input, c.folder), c.exported);
    EXPECT_EQ(FileNameOf(c.input), c.fileName);
}

// A trailing slash on the chosen folder makes no difference: "/out" and "/out/" both give
// "/out/seg_cell01.tif". An input without a folder gets "./". The name is what follows the last
// slash, so the dot in "v1.2" is left alone, the extension stays, and the non-ASCII bytes pass
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResultPathTest,
    ::testing::Values(PathCase{"next_to_input", "/data/run 1/cell01.tif", std::nullopt,
                               "/data/run 1/seg_cell01.tif", "/data/run 1/export_cell01.tif",
                               "cell01.tif"},
                      PathCase{"chosen_folder", "/data/cell01.tif", "/out", "/out/seg_cell01.tif",
                               "/out/export_cell01.tif", "cell01.tif"},
                      PathCase{"chosen_folder_with_slash", "/data/cell01.tif", "/out/",
                               "/out/seg_cell01.tif", "/out/export_cell01.tif", "cell01.tif"},
                      PathCase{"root_folder", "/cell.tif", std::nullopt, "/seg_cell.tif",
                               "/export_cell.tif", "cell.tif"},
                      PathCase{"relative_without_folder", "cell.tif", std::nullopt,
                               "./seg_cell.tif", "./export_cell.tif", "cell.tif"},
                      PathCase{"dots_in_folder_kept", "/d/v1.2/a.b.tif", std::nullopt,
                               "/d/v1.2/seg_a.b.tif", "/d/v1.2/export_a.b.tif", "a.b.tif"},
                      PathCase{"non_ascii", "/d/\xC3\xA4.tif", "/o", "/o/seg_\xC3\xA4.tif",
                               "/o/export_\xC3\xA4.tif", "\xC3\xA4.tif"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

struct OutputCase {
    std::string name, chosen, expected;
    friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class QuantitativeOutputPathTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(QuantitativeOutputPathTest, ReplacesTheExtensionOfTheFileName) {
    EXPECT_EQ(QuantitativeOutputPath(GetParam().chosen), GetParam().expected);
}

// The text after the last dot of the file name gives way to "txt", and a name without a dot gets
// ".txt" added. A dot before the last slash does not count, so "/data/v1.2/results" becomes
// "/data/v1.2/results.txt". Nor does a dot that opens the name: "/d/.results" becomes
// "/d/.results.txt".
INSTANTIATE_TEST_SUITE_P(
    Paths, QuantitativeOutputPathTest,
    ::testing::Values(OutputCase{"csv", "/d/results.csv", "/d/results.txt"},
                      OutputCase{"txt_stays", "/d/results.txt", "/d/results.txt"},
                      OutputCase{"no_dot", "/d/results", "/d/results.txt"},
                      OutputCase{"dot_only_in_folder", "/data/v1.2/results",
                                 "/data/v1.2/results.txt"},
                      OutputCase{"last_dot_counts", "/d/a.b.c", "/d/a.b.txt"},
                      OutputCase{"trailing_dot", "/d/r.", "/d/r.txt"},
                      OutputCase{"hidden_file", "/d/.results", "/d/.results.txt"},
                      OutputCase{"relative", "r.csv", "r.txt"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

}  // namespace
