// The File menu's results commands driven through the real frame: "seg_" files saved and loaded
// next to the inputs or in a folder, their rejections, the quantitative table and the image
// export with the view flags.
#include <wx/menu.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/message_log.h"
#include "data/label_files.h"
#include "dialog_expectations.h"
#include "gui_support.h"

namespace {

using namespace Velmora;
using guitest::AddPosition;
using guitest::ExpectConfirmation;
using guitest::FrameTest;
using guitest::Pump;
using guitest::SendMenu;

const char* const loadQuestion =
    "All unsaved results will be irretrievably lost!\nDo you really want to continue?";

std::string Utf8(const wxString& s) { return s.utf8_string(); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FilesTest : public FrameTest {
protected:
    // Three positions, loaded through the real command from a sub-folder each (so that "next to
    // the input" is visible), labelled with distinct patterns.
    void LoadThree() {
        std::vector<std::string> paths;
        for (int i = 0; i < 3; ++i) {
            const std::string dir = File("in" + std::to_string(i));
            std::filesystem::create_directory(dir);
            tesk::Image3d<unsigned char> image(20 + i, 16, 1);
            for (std::size_t k = 0; k < image.GetImageSize(); ++k)
                image.SetVoxel(k, static_cast<unsigned char>(k % 200));
            image.SetResolution({672.0f, 672.0f, 1.0f, true});
            paths.push_back(guitest::WriteTiff(dir + "/cell.tif", image));
        }
        OpenImages(paths);
        ASSERT_EQ(frame->images.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            tesk::Image3d<unsigned short>& l = frame->labels[i];
            for (std::size_t k = 0; k < l.GetImageSize(); ++k)
                l.SetVoxel(k, static_cast<unsigned short>((k / 7) % 5 == 0 ? i + 1 + k % 3 : 0));
        }
    }

    std::vector<tesk::Image3d<unsigned short>> saved;
    void RememberAndClearLabels() {
        saved = frame->labels;
        for (auto& l : frame->labels) l.Clear();
        frame->objectCount = 0;
    }
};

TEST_F(FilesTest, EmptyStoreDoesNothing) {
    choosers->folder = wxString::FromUTF8(File(""));
    choosers->saveFile = wxString::FromUTF8(File("out.txt"));
    for (int id : {ID_LoadSegmentationResults, ID_LoadSegmentationResultsFromFolder,
                   ID_SaveSegmentationResults, ID_SaveSegmentationResultsToFolder,
                   ID_ExportQuantitativeResults, ID_ExportImageResults,
                   ID_ExportImageResultsToFolder})
        SendMenu(frame, id);  // a dialog would block here: none may appear
    EXPECT_EQ(choosers->folderCalls + choosers->saveCalls, 0);
    EXPECT_TRUE(std::filesystem::is_empty(DirPath()));
    EXPECT_TRUE(log->records.empty());
}

TEST_F(FilesTest, SaveNextToInputsThenLoadRestoresEveryPosition) {
    LoadThree();
    SendMenu(frame, ID_SaveSegmentationResults);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::filesystem::exists(File("in" + std::to_string(i) + "/seg_cell.tif")));
    RememberAndClearLabels();

    wxTEST_DIALOG(SendMenu(frame, ID_LoadSegmentationResults),
                  ExpectConfirmation(wxID_OK, loadQuestion));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(ImagesEqual(frame->labels[i], saved[i]));
    EXPECT_EQ(frame->objectCount, CountLabels(saved[0]));
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
}

TEST_F(FilesTest, LoadAnsweredWithCancelChangesNothing) {
    LoadThree();
    SendMenu(frame, ID_SaveSegmentationResults);
    RememberAndClearLabels();
    wxTEST_DIALOG(SendMenu(frame, ID_LoadSegmentationResults),
                  ExpectConfirmation(wxID_CANCEL, loadQuestion));
    for (const auto& l : frame->labels) EXPECT_EQ(CountLabels(l), 0u);
}

TEST_F(FilesTest, FolderRoundTripAndOnlyPresentFilesLoad) {
    LoadThree();
    const std::string out = File("results");
    std::filesystem::create_directory(out);
    choosers->folder = wxString::FromUTF8(out);
    SendMenu(frame, ID_SaveSegmentationResultsToFolder);
    EXPECT_EQ(Utf8(choosers->lastFolderMessage), "Save segmentation results to...");
    // The three inputs share the file name, so the folder holds the last position's labels.
    EXPECT_TRUE(std::filesystem::exists(out + "/seg_cell.tif"));
    EXPECT_FALSE(std::filesystem::exists(File("in0/seg_cell.tif")));

    RememberAndClearLabels();
    // The folder's file has position 2's size: it loads there, and the two narrower positions
    // report it as inconsistent and keep their labels.
    wxTEST_DIALOG(SendMenu(frame, ID_LoadSegmentationResultsFromFolder),
                  ExpectConfirmation(wxID_OK, loadQuestion));
    EXPECT_EQ(Utf8(choosers->lastFolderMessage), "Load segmentation results from...");
    EXPECT_TRUE(ImagesEqual(frame->labels[2], saved[2]));
    EXPECT_EQ(CountLabels(frame->labels[0]), 0u);
    const auto errors = log->AtLevel(wxLOG_Error);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors) {
        EXPECT_EQ(Utf8(e.text),
                  "Cannot load the segmentation results for 'cell.tif'! (Inconsistent image size)");
        EXPECT_EQ(e.function, "Velmora::MainFrame::LoadSegmentationResults");
    }
}

TEST_F(FilesTest, EightBitResultsFileIsRefused) {
    LoadThree();
    tesk::Image3d<unsigned char> wrong(20, 16, 1);
    wrong.SetVoxel(3, 9);
    guitest::WriteTiff(File("in0/seg_cell.tif"), wrong);
    RememberAndClearLabels();
    frame->labels[0].SetVoxel(5, 4);
    const auto before = frame->labels[0];
    wxTEST_DIALOG(SendMenu(frame, ID_LoadSegmentationResults),
                  ExpectConfirmation(wxID_OK, loadQuestion));
    EXPECT_TRUE(ImagesEqual(frame->labels[0], before));
    const auto errors = log->Texts(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Utf8(errors[0]),
              "Cannot load the segmentation results for 'cell.tif'! (Unsupported pixel type)");
}

TEST_F(FilesTest, SavingWhereNoFileCanBeCreatedReportsEachPosition) {
    LoadThree();
    // A "folder" that is a regular file: no file can be created in it, not even by root.
    const std::string out = File("not-a-folder");
    std::ofstream(out) << "x";
    choosers->folder = wxString::FromUTF8(out);
    SendMenu(frame, ID_SaveSegmentationResultsToFolder);
    const auto errors = log->AtLevel(wxLOG_Error);
    ASSERT_EQ(errors.size(), 3u);
    for (const auto& e : errors) {
        EXPECT_EQ(Utf8(e.text).rfind("Cannot save the segmentation results for 'cell.tif'! (Error='", 0),
                  0u);
        EXPECT_EQ(e.function, "Velmora::MainFrame::SaveSegmentationResults");
    }
    EXPECT_EQ(ReadAll(out), "x");
    EXPECT_EQ(Utf8(Status(0)), "0 of 3 seg_ files saved to " + out);
}

TEST_F(FilesTest, QuantitativeTableGoesToTheTxtPathOfTheChosenFile) {
    LoadThree();
    for (auto& l : frame->labels) l.Clear();
    frame->labels[1].SetVoxel(2, 3, 0, 9);
    choosers->saveFile = wxString::FromUTF8(File("results.csv"));
    SendMenu(frame, ID_ExportQuantitativeResults);
    EXPECT_EQ(Utf8(choosers->lastSaveMessage), "Export quantitative results to...");
    EXPECT_EQ(Utf8(choosers->lastSaveWildcard), "Text files (*.txt)|*.txt");
    EXPECT_FALSE(std::filesystem::exists(File("results.csv")));
    const std::string table = ReadAll(File("results.txt"));
    const std::string header =
        "Filename\tLabel\tDiameter(nm)\tRoundness\tPerimeter(nm)\tArea(nm^2)\t\n";
    ASSERT_EQ(table.substr(0, header.size()), header);
    const std::string line = table.substr(header.size());
    EXPECT_EQ(line.substr(0, Utf8(frame->imagePaths[1]).size() + 3),
              Utf8(frame->imagePaths[1]) + "\t9\t");
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

// A position without a pixel size is measured in pixels of 1 um: the table is written, with one
// warning naming that file, and none for the calibrated ones.
TEST_F(FilesTest, QuantitativeTableWarnsOfEachImageWithoutPixelSize) {
    LoadThree();
    frame->images[1].SetResolution({});
    frame->labels[1].SetResolution({});
    choosers->saveFile = wxString::FromUTF8(File("results.txt"));
    SendMenu(frame, ID_ExportQuantitativeResults);
    EXPECT_TRUE(std::filesystem::exists(File("results.txt")));
    const auto warnings = log->AtLevel(wxLOG_Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(Utf8(warnings[0].text), "'" + Utf8(frame->imagePaths[1]) +
                                          "' defines no pixel size; its measurements are in "
                                          "pixels of 1 \xC2\xB5m");
    EXPECT_EQ(warnings[0].function, "Velmora::MainFrame::OnExportQuantitativeResults");
}

TEST_F(FilesTest, QuantitativeTableThatCannotBeWrittenIsReported) {
    LoadThree();
    choosers->saveFile = wxString::FromUTF8(File("missing-folder/results.txt"));
    SendMenu(frame, ID_ExportQuantitativeResults);
    const auto errors = log->AtLevel(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(Utf8(errors[0].text).find(File("missing-folder/results.txt")), std::string::npos);
}

// What the user sees of such failures: one dialog with the count and every message whole, in
// a read-only text that wraps (long paths included) instead of cutting.
TEST_F(FilesTest, FailuresAreShownWholeWithTheirCount) {
    LoadThree();
    const std::string out = File("not-a-folder");
    std::ofstream(out) << "x";
    choosers->folder = wxString::FromUTF8(out);
    auto* shown = new MessageLog;
    wxLog* captured = wxLog::SetActiveTarget(shown);
    wxLog::Suspend();  // no flush on idle while the command runs: the test flushes below
    SendMenu(frame, ID_SaveSegmentationResultsToFolder);
    wxLog::Resume();

    auto inspect = [](wxDialog* dialog) {
        EXPECT_EQ(Utf8(dialog->GetTitle()), "Error");
        std::vector<std::string> labels;
        wxTextCtrl* text = nullptr;
        for (wxWindow* child : dialog->GetChildren()) {
            if (auto* label = wxDynamicCast(child, wxStaticText))
                labels.push_back(Utf8(label->GetLabel()));
            if (auto* t = wxDynamicCast(child, wxTextCtrl)) text = t;
        }
        EXPECT_EQ(labels, std::vector<std::string>{"3 errors"});
        if (!text) {
            ADD_FAILURE() << "no message text";
            return wxID_OK;
        }
        EXPECT_TRUE(text->IsMultiLine());
        EXPECT_FALSE(text->IsEditable());
        EXPECT_FALSE(text->HasFlag(wxTE_DONTWRAP));  // wraps (wxTE_BESTWRAP is the default)
        const wxArrayString messages = wxSplit(text->GetValue(), '\n');
        int whole = 0;
        for (const wxString& m : messages) {
            if (m.empty()) continue;
            EXPECT_TRUE(m.StartsWith("Cannot save the segmentation results for 'cell.tif'! (Error='"))
                << m;
            EXPECT_TRUE(m.EndsWith("')")) << m;  // the reason to its end
            ++whole;
        }
        EXPECT_EQ(whole, 3);
        return wxID_OK;
    };
    wxTEST_DIALOG(shown->Flush(), guitest::ExpectDialog<wxDialog>(inspect));
    EXPECT_NO_DIALOG(shown->Flush());  // shown once
    wxLog::SetActiveTarget(captured);  // (flushes the old target: nothing left to show)
    delete shown;
}

// After every write, status field 0 says what was written and where.
TEST_F(FilesTest, EachWriteSaysWhatWasWritten) {
    LoadThree();
    SendMenu(frame, ID_SaveSegmentationResults);
    EXPECT_EQ(Utf8(Status(0)), "3 seg_ files saved next to their images");

    const std::string out = File("out");
    std::filesystem::create_directory(out);
    choosers->folder = wxString::FromUTF8(out);
    SendMenu(frame, ID_SaveSegmentationResultsToFolder);
    EXPECT_EQ(Utf8(Status(0)), "3 seg_ files saved to " + out);
    SendMenu(frame, ID_ExportImageResultsToFolder);
    EXPECT_EQ(Utf8(Status(0)), "3 export_ files saved to " + out);
    SendMenu(frame, ID_ExportImageResults);
    EXPECT_EQ(Utf8(Status(0)), "3 export_ files saved next to their images");

    for (auto& l : frame->labels) l.Clear();
    frame->labels[1].SetVoxel(2, 3, 0, 9);
    frame->labels[2].SetVoxel(5, 5, 0, 4);
    frame->labels[2].SetVoxel(9, 9, 0, 4);  // a second object of the same label
    choosers->saveFile = wxString::FromUTF8(File("results.csv"));
    SendMenu(frame, ID_ExportQuantitativeResults);
    EXPECT_EQ(Utf8(Status(0)), "Table with 3 objects written to " + File("results.txt"));
}

// Reads an exported colour image.
tesk::Image3d<tesk::RGB_generic<unsigned char>> ReadExport(const std::string& path) {
    tesk::Image3d<tesk::RGB_generic<unsigned char>> image;
    image.ReadImage(path);
    return image;
}

class ImageExportTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        tesk::Image3d<unsigned char> grey(30, 20, 1);
        for (std::size_t k = 0; k < grey.GetImageSize(); ++k)
            grey.SetVoxel(k, static_cast<unsigned char>(10 + k % 50));
        inputs = {guitest::WriteTiff(File("a.tif"), grey), guitest::WriteTiff(File("b.tif"), grey)};
        OpenImages(inputs);
        ASSERT_EQ(frame->images.size(), 2u);
        // A filled 6 x 6 square of label 2 at position 0.
        for (std::size_t y = 5; y < 11; ++y)
            for (std::size_t x = 4; x < 10; ++x) frame->labels[0].SetVoxel(x, y, 0, 2);
        out = File("export");
        std::filesystem::create_directory(out);
        choosers->folder = wxString::FromUTF8(out);
    }

    tesk::Image3d<tesk::RGB_generic<unsigned char>> Export() {
        SendMenu(frame, ID_ExportImageResultsToFolder);
        EXPECT_EQ(Utf8(choosers->lastFolderMessage), "Export image results to...");
        return ReadExport(out + "/export_a.tif");
    }
    static bool IsLabel2(const tesk::RGB_generic<unsigned char>& c) {
        return c == tesk::RGB_generic<unsigned char>{255, 255, 0};
    }

    std::vector<std::string> inputs;
    std::string out;
};

TEST_F(ImageExportTest, ViewFlagsDecideWhatIsColoured) {
    frame->onlyContours = false;
    auto filled = Export();
    ASSERT_EQ(filled.GetWidth(), 30u);
    ASSERT_EQ(filled.GetHeight(), 20u);
    EXPECT_TRUE(IsLabel2(filled.GetVoxel(6, 7, 0)));   // interior
    EXPECT_TRUE(IsLabel2(filled.GetVoxel(4, 5, 0)));   // corner
    EXPECT_FALSE(IsLabel2(filled.GetVoxel(3, 5, 0)));  // beside
    EXPECT_TRUE(std::filesystem::exists(out + "/export_b.tif"));

    frame->onlyContours = true;
    auto contours = Export();
    EXPECT_FALSE(IsLabel2(contours.GetVoxel(6, 7, 0)));
    EXPECT_TRUE(IsLabel2(contours.GetVoxel(4, 7, 0)));
    EXPECT_EQ(std::count_if(contours.begin(), contours.end(), IsLabel2), 20);

    frame->onlyRawImageData = true;
    auto raw = Export();
    EXPECT_EQ(std::count_if(raw.begin(), raw.end(), IsLabel2), 0);
    // The grey rendering is the same whatever the flags, outside the labels.
    EXPECT_EQ(raw.GetVoxel(20, 15, 0), filled.GetVoxel(20, 15, 0));

    // Label numbers go with the labels: drawn over the contours, not over the raw image.
    frame->labelNumbers = true;
    auto changedPixels = [](const auto& a, const auto& b) {
        long changed = 0;
        for (std::size_t i = 0; i < a.GetImageSize(); ++i)
            if (!(a.GetVoxel(i) == b.GetVoxel(i))) ++changed;
        return changed;
    };
    EXPECT_EQ(changedPixels(Export(), raw), 0);
    frame->onlyRawImageData = false;
    EXPECT_GT(changedPixels(Export(), contours), 20);  // a digit with its shadow, not a stray pixel
}

// The View menu's fill opacity applies to the export: 50 % lays label 2's yellow half over the
// grey, 100 % is the plain colour; contours stay opaque at any opacity.
TEST_F(ImageExportTest, FillOpacityOfTheViewMenuIsExported) {
    frame->onlyContours = false;
    const auto opaque = Export();
    frame->onlyRawImageData = true;
    const auto raw = Export();
    frame->onlyRawImageData = false;
    SendMenu(frame, ID_FillOpacity50);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_FillOpacity50));
    const auto half = Export();
    const int g = raw.GetVoxel(6, 7, 0).r;
    const auto mixed = static_cast<unsigned char>((255 * 50 + g * 50 + 50) / 100);
    const auto dark = static_cast<unsigned char>((g * 50 + 50) / 100);
    EXPECT_EQ(half.GetVoxel(6, 7, 0), (tesk::RGB_generic<unsigned char>{mixed, mixed, dark}));
    EXPECT_EQ(half.GetVoxel(20, 15, 0), raw.GetVoxel(20, 15, 0));  // background untouched
    frame->onlyContours = true;
    const auto contours = Export();
    EXPECT_EQ(std::count_if(contours.begin(), contours.end(), IsLabel2), 20);
    frame->onlyContours = false;
    SendMenu(frame, ID_FillOpacity100);
    const auto full = Export();
    EXPECT_TRUE(std::equal(full.begin(), full.end(), opaque.begin()));
}

TEST_F(ImageExportTest, ZoomDoesNotMatterAndTheViewIsRestored) {
    const auto atLevel0 = Export();
    frame->SetZoomLevel(5);
    guitest::SendChar(frame, WXK_END);
    Pump();
    ASSERT_EQ(frame->currentPosition, 1u);
    const wxString title = frame->GetTitle();
    // A contour being drawn is not part of the exported results.
    frame->contourMode = true;
    frame->contourPoints = {0, 1, 2, 3, 33, 63};
    const auto atLevel5 = Export();
    EXPECT_TRUE(ImagesEqual(atLevel5, atLevel0));
    EXPECT_EQ(frame->currentPosition, 1u);
    EXPECT_EQ(frame->canvas->GetImage(), &frame->images[1]);
    EXPECT_EQ(frame->canvas->GetLabels(), &frame->labels[1]);
    EXPECT_EQ(frame->GetTitle(), title);
    EXPECT_EQ(frame->contourPoints.size(), 6u);
    EXPECT_EQ(frame->zoomLevel, 5);
}

TEST_F(ImageExportTest, NextToTheInputsWithoutAFolder) {
    SendMenu(frame, ID_ExportImageResults);
    EXPECT_EQ(choosers->folderCalls, 0);
    EXPECT_TRUE(std::filesystem::exists(File("export_a.tif")));
    EXPECT_TRUE(std::filesystem::exists(File("export_b.tif")));
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
}

}  // namespace
