// Opening images through the real "Open images..." command, the error messages of files that
// cannot be read, the initial client size, and moving between positions with the keys.
#include <wx/menu.h>

#include "data/messages.h"
#include "dialog_expectations.h"
#include "gui_support.h"

namespace {

using namespace Velmora;
using guitest::ExpectConfirmation;
using guitest::FrameTest;
using guitest::Pump;
using guitest::SendChar;

// ExpectConfirmation compares this with the whole message of the dialog, so the line break and
// each character count: a change of the program's wording has to be repeated here.
const char* const openQuestion =
    "After selecting new images, all unsaved results will be irretrievably lost!\n"
    "Do you really want to continue?";

// The paths made by the fixture are UTF-8 std::string values, so toolkit strings are brought to
// the same form before they are compared.
std::string Utf8(const wxString& s) { return s.utf8_string(); }

class LoadingTest : public FrameTest {
  protected:
    // Writes a well-formed TIFF whose pixels have three channels. Reading it fails on the pixel
    // type, unlike the file of WriteNotAnImage, which fails because it is no TIFF at all; the two
    // give differently worded errors.
    std::string WriteColour(const std::string& name) {
        tesk::Image3d<tesk::RGB_generic<unsigned char>> image(6, 4, 1);
        for (auto& v : image) v = {10, 20, 30};
        return guitest::WriteTiff(File(name), image);
    }
};

// The program's own outputs beside the inputs are skipped when all "*.tif" files are chosen,
// with one warning naming them.
TEST_F(LoadingTest, ResultsFilesAreNotOpenedAsImages) {
    // The two results files stand between the images, so the checks below also show that b.tif
    // moves up to index 1 and that the warning keeps the order in which the files were chosen.
    const std::string a = WriteGrey8("a.tif", 30, 20);
    const std::string segA = WriteGrey8("seg_a.tif", 30, 20);
    const std::string exportA = WriteGrey8("export_a.tif", 30, 20);
    const std::string b = WriteGrey8("b.tif", 12, 8);
    OpenImages({a, segA, exportA, b});
    ASSERT_EQ(frame->images.size(), 2u);
    EXPECT_EQ(Utf8(frame->imagePaths[0]), a);
    EXPECT_EQ(Utf8(frame->imagePaths[1]), b);
    const auto warnings = log->Texts(wxLOG_Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(Utf8(warnings[0]),
              "2 results files of this program not opened as images: seg_a.tif, export_a.tif");
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());

    // Only results chosen: the positions already loaded stay (nothing unsaved: no question).
    log->records.clear();
    // A choice made up only of results files leaves the store as it was, whereas one made up only
    // of unreadable files empties it (see OnlyUnreadableFilesEmptyTheStore).
    EXPECT_NO_DIALOG(OpenImages({segA}));
    EXPECT_EQ(frame->images.size(), 2u);
    EXPECT_EQ(Utf8(frame->imagePaths[0]), a);
    ASSERT_EQ(log->Texts(wxLOG_Warning).size(), 1u);
    EXPECT_EQ(Utf8(log->Texts(wxLOG_Warning)[0]),
              "1 results file of this program not opened as an image: seg_a.tif");
}

// Files named on the command line (a desktop's "Open with") go through the same loading: UTF-8
// names, the program's own outputs skipped, the first position shown.
TEST_F(LoadingTest, FilesFromTheCommandLineOpenLikeChosenOnes) {
    // The bytes c2 b5 are the micro sign in UTF-8. The hyphen after them also ends the hex escape,
    // which would otherwise swallow a following letter a to f.
    const std::string a = WriteGrey8("\xc2\xb5-a.tif", 30, 20);
    const std::string segA = WriteGrey8("seg_\xc2\xb5-a.tif", 30, 20);
    wxArrayString paths;
    paths.Add(wxString::FromUTF8(a));
    paths.Add(wxString::FromUTF8(segA));
    // Called directly, without the menu command or the chooser, so no answer has to be preset in
    // FakeChoosers.
    frame->OpenImages(paths);
    Pump();
    ASSERT_EQ(frame->images.size(), 1u);
    EXPECT_EQ(Utf8(frame->imagePaths[0]), a);
    EXPECT_EQ(frame->currentPosition, 0u);
    EXPECT_EQ(log->Texts(wxLOG_Warning).size(), 1u);
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
}

// A calibration far outside what an electron micrograph can have is passed over, and the
// program says so, naming the file and the value read, as the batch tool does.
TEST_F(LoadingTest, ImplausibleCalibrationIsIgnoredWithAWarning) {
    tesk::Image3d<unsigned char> image(30, 20, 1);
    for (auto& v : image) v = 7;
    // Resolution is in pixels per µm: 1 / 0.01 = 100 µm per pixel, which is the 100000 nm the
    // warning has to name.
    image.SetResolution({0.01f, 0.01f, 1.0f, true});  // 100 µm per pixel
    const std::string path = guitest::WriteTiff(File("coarse.tif"), image);
    OpenImages({path});
    ASSERT_EQ(frame->images.size(), 1u);
    EXPECT_FALSE(frame->images[0].GetResolution().defined);
    const auto warnings = log->Texts(wxLOG_Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // Only the start of the sentence and the value are looked for, so the words between them may
    // change without breaking the test.
    EXPECT_NE(Utf8(warnings[0]).find("'" + path + "': the calibration read"), std::string::npos)
        << Utf8(warnings[0]);
    EXPECT_NE(Utf8(warnings[0]).find("100000 nm per pixel"), std::string::npos) << Utf8(warnings[0]);
}

// A small first image does not shrink the frame below its menu bar and status bar.
TEST_F(LoadingTest, SmallImageKeepsTheMenuBarAndStatusBarWhole) {
    OpenImages({WriteGrey8("small.tif", 256, 256)});
    ASSERT_EQ(frame->images.size(), 1u);
    Pump();
    const wxSize client = frame->GetClientSize();
    EXPECT_GE(client.x, NaturalWidth(frame->GetMenuBar())) << "menu bar cut";
    wxStatusBar* bar = frame->GetStatusBar();
    // Field 0 is left out of the sum and is granted 100 pixels instead, the same least width the
    // loop below asks of it.
    int fields = 0;
    for (int i = 1; i < bar->GetFieldsCount(); ++i) fields += bar->GetStatusWidth(i);
    EXPECT_GE(client.x, fields + 100) << "status bar cut";
    for (int i = 0; i < bar->GetFieldsCount(); ++i) {
        wxRect rect;
        ASSERT_TRUE(bar->GetFieldRect(i, rect));
        EXPECT_LE(rect.GetRight(), bar->GetClientSize().x) << "field " << i;
        // A field may come out up to 4 pixels narrower than its set width before it counts as cut.
        EXPECT_GE(rect.GetWidth(), i == 0 ? 100 : bar->GetStatusWidth(i) - 4) << "field " << i;
    }
    EXPECT_GT(frame->canvas->GetClientSize().y, 100);
}

// A failure between two good files must leave no gap: images, labels and imagePaths run in
// parallel, so c.tif has to land at index 1 in each of them. Its width of 12 tells it from a.tif,
// which is 30 wide.
TEST_F(LoadingTest, ColourFileInTheMiddleIsReportedAndSkipped) {
    const std::string a = WriteGrey8("a.tif", 30, 20);
    const std::string b = WriteColour("b.tif");
    const std::string c = WriteGrey8("c.tif", 12, 8);
    // With an empty store no confirmation is shown (an unexpected dialog fails the test).
    OpenImages({a, b, c});

    ASSERT_EQ(frame->images.size(), 2u);
    ASSERT_EQ(frame->labels.size(), 2u);
    ASSERT_EQ(frame->imagePaths.size(), 2u);
    EXPECT_EQ(Utf8(frame->imagePaths[0]), a);
    EXPECT_EQ(Utf8(frame->imagePaths[1]), c);
    EXPECT_EQ(frame->images[1].GetWidth(), 12u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(frame->labels[i].GetSize(), frame->images[i].GetSize());
        // The number of zero voxels equals the number of voxels, so a newly loaded position starts
        // without labels.
        EXPECT_EQ(std::count(frame->labels[i].begin(), frame->labels[i].end(), 0),
                  static_cast<long>(frame->labels[i].GetImageSize()));
    }
    EXPECT_EQ(frame->currentPosition, 0u);
    EXPECT_EQ(frame->currentLabel, 1);
    EXPECT_EQ(frame->objectCount, 0u);
    EXPECT_EQ(Utf8(frame->GetTitle()), "Position [1/2] - " + a);
    // Addresses are compared, not contents: the canvas points into the store and holds no copy, so
    // it has to be bound again when the store's contents are replaced.
    EXPECT_EQ(frame->canvas->GetImage(), &frame->images[0]);
    EXPECT_EQ(frame->canvas->GetLabels(), &frame->labels[0]);
    EXPECT_TRUE(frame->IsEnabled());

    const auto errors = log->AtLevel(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Utf8(errors[0].text),
              "Cannot load the input image '" + b + "'! (Unsupported pixel type)");
    // The record carries the name of the function that logged it, so moving the message to another
    // function or renaming that one fails here.
    EXPECT_EQ(errors[0].function, "Velmora::MainFrame::OnOpenImages");
    EXPECT_EQ(log->records.size(), 1u);
}

TEST_F(LoadingTest, OnlyUnreadableFilesEmptyTheStore) {
    OpenImages({WriteGrey8("a.tif", 10, 10)});
    ASSERT_EQ(frame->images.size(), 1u);
    frame->labels[0].SetVoxel(1, 1, 0, 3);
    // SetVoxel writes to the label image behind the frame's back. This call tells the frame about
    // the edit; without it there is nothing unsaved and the question expected below would not
    // come.
    frame->LabelsChanged(0);  // as an edit would
    // Waits until the loaded state has been painted, so that the later "Pixel size: -" is a real
    // change of the status bar. The image was written without a resolution, hence "unknown".
    ASSERT_TRUE(guitest::PumpUntil([this] { return Status(1) == "Pixel size: unknown"; }));

    const std::string bad = WriteNotAnImage("bad.tif");
    const std::string missing = File("missing.tif");
    wxTEST_DIALOG(OpenImages({bad, missing}), ExpectConfirmation(wxID_OK, openQuestion));

    EXPECT_TRUE(frame->images.empty());
    EXPECT_TRUE(frame->labels.empty());
    EXPECT_TRUE(frame->imagePaths.empty());
    EXPECT_EQ(frame->canvas->GetImage(), nullptr);
    EXPECT_EQ(frame->canvas->GetLabels(), nullptr);
    EXPECT_EQ(frame->GetTitle(), "TEM Velmora");
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_TRUE(guitest::PumpUntil([this] { return Status(1) == "Pixel size: -"; }));
    EXPECT_EQ(Status(4), "Objects: -");

    const auto errors = log->Texts(wxLOG_Error);
    ASSERT_EQ(errors.size(), 2u);
    const std::string prefixBad = "Cannot load the input image '" + bad + "'! (Error='";
    const std::string prefixMissing = "Cannot load the input image '" + missing + "'! (Error='";
    // rfind with position 0 tests for a prefix. The reason between the quotes differs from file to
    // file and is not pinned down; the EndsWith check covers only the close of the message.
    EXPECT_EQ(Utf8(errors[0]).rfind(prefixBad, 0), 0u) << errors[0];
    EXPECT_EQ(Utf8(errors[1]).rfind(prefixMissing, 0), 0u) << errors[1];
    EXPECT_TRUE(errors[0].EndsWith("')"));
}

TEST_F(LoadingTest, CancelledConfirmationChangesNothing) {
    OpenImages({WriteGrey8("a.tif", 10, 10)});
    frame->labels[0].SetVoxel(1, 1, 0, 3);
    frame->LabelsChanged(0);  // as an edit would
    const wxString title = frame->GetTitle();
    // The chooser still holds a.tif as its answer from the first opening. If the cancelled command
    // went on regardless, the file would be loaded again and the label 3 set above would be lost.
    wxTEST_DIALOG(guitest::SendMenu(frame, ID_OpenImages),
                  ExpectConfirmation(wxID_CANCEL, openQuestion));
    Pump();
    EXPECT_EQ(choosers->imageCalls, 1);  // the file chooser was not shown again
    ASSERT_EQ(frame->images.size(), 1u);
    EXPECT_EQ(frame->labels[0].GetVoxel(1, 1, 0), 3);
    EXPECT_EQ(frame->GetTitle(), title);
    EXPECT_TRUE(frame->IsEnabled());
}

TEST_F(LoadingTest, CancelledFileChooserKeepsThePositions) {
    OpenImages({WriteGrey8("a.tif", 10, 10)});
    frame->labels[0].SetVoxel(1, 1, 0, 3);
    frame->LabelsChanged(0);  // as an edit would
    // An empty optional makes FakeChoosers answer "Cancel".
    choosers->images.reset();
    // SendMenu is used instead of OpenImages, which would preset an answer again and pump until
    // the frame is enabled, hiding the disabled state checked next.
    wxTEST_DIALOG(guitest::SendMenu(frame, ID_OpenImages),
                  ExpectConfirmation(wxID_OK, openQuestion));
    EXPECT_FALSE(frame->IsEnabled());  // until the queued call runs
    EXPECT_TRUE(guitest::PumpUntil([this] { return frame->IsEnabled(); }));
    // One call from the first opening and one from the cancelled choice.
    EXPECT_EQ(choosers->imageCalls, 2);
    ASSERT_EQ(frame->images.size(), 1u);
    EXPECT_EQ(frame->labels[0].GetVoxel(1, 1, 0), 3);
}

// Each value would show a particular mistake. 513 is 2 * 256 + 1, so swapped bytes would give 258
// and a cut to 8 bits 1; 255 would become 1 if scaled to the unit range; -3.25 and 1e6 would not
// survive clamping to an integer type's range. All of them are exact as float, so plain equality
// is right.
TEST_F(LoadingTest, PixelTypesConvertWithoutScaling) {
    tesk::Image3d<unsigned char> grey8(2, 1, 1);
    grey8.SetVoxel(0, 0, 0, 0);
    grey8.SetVoxel(1, 0, 0, 255);
    tesk::Image3d<unsigned short> grey16(1, 1, 1);
    grey16.SetVoxel(0, 0, 0, 513);
    // 2.5 pixels per µm is 400 nm per pixel, coarse but still accepted: the resolution stays
    // defined, reaches the label image too and causes no warning.
    grey16.SetResolution({2.5f, 2.5f, 1.0f, true});
    tesk::Image3d<float> real(2, 1, 1);
    real.SetVoxel(0, 0, 0, -3.25f);
    real.SetVoxel(1, 0, 0, 1e6f);
    OpenImages({guitest::WriteTiff(File("g8.tif"), grey8),
                guitest::WriteTiff(File("g16.tif"), grey16),
                guitest::WriteTiff(File("f.tif"), real)});
    ASSERT_EQ(frame->images.size(), 3u);
    EXPECT_EQ(frame->images[0].GetVoxel(0), 0.0f);
    EXPECT_EQ(frame->images[0].GetVoxel(1), 255.0f);
    EXPECT_EQ(frame->images[1].GetVoxel(0), 513.0f);
    EXPECT_EQ(frame->images[2].GetVoxel(0), -3.25f);
    EXPECT_EQ(frame->images[2].GetVoxel(1), 1e6f);
    EXPECT_TRUE(frame->images[1].GetResolution().defined);
    EXPECT_EQ(frame->labels[1].GetResolution(), frame->images[1].GetResolution());
    EXPECT_TRUE(log->records.empty());
}

TEST_F(LoadingTest, NonAsciiPathsLoad) {
    // The name holds ä, ö, ü and the Greek letter mu as UTF-8 bytes.
    const std::string path = WriteGrey8("Zelle_\xc3\xa4\xc3\xb6\xc3\xbc_\xce\xbc.tif", 8, 8);
    OpenImages({path});
    // On failure the first log record is shown as the likely reason, if there is one.
    ASSERT_EQ(frame->images.size(), 1u) << (log->records.empty() ? "" : log->records[0].text);
    EXPECT_EQ(Utf8(frame->imagePaths[0]), path);
    EXPECT_EQ(Utf8(frame->GetTitle()), "Position [1/1] - " + path);
}

// Screen size, image size and the client size expected from them. The name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct ClientSizeCase {
    const char* name;
    int screenW, screenH;
    std::size_t w, h;
    int expectedW, expectedH;
};

// Needs no frame, since InitialClientSize is called with plain numbers.
class ClientSizeTest : public ::testing::TestWithParam<ClientSizeCase> {};

TEST_P(ClientSizeTest, ImagePlusMarginWithinTheScreenShare) {
    const ClientSizeCase& c = GetParam();
    EXPECT_EQ(InitialClientSize(c.screenW, c.screenH, c.w, c.h), wxSize(c.expectedW, c.expectedH));
}

// Each side is the image plus 4 pixels, but at most 85% of the screen, rounded down. For 1366 x
// 768 the limits are 1161.1 and 652.8, giving 1161 x 652. The sides are limited separately: in
// wide_only 2004 is cut to 1632 while the height stays 100 + 4 = 104. In exact_limit both rules
// give the same size.
INSTANTIATE_TEST_SUITE_P(
    Screens, ClientSizeTest,
    ::testing::Values(ClientSizeCase{"small_image", 1920, 1080, 300, 200, 304, 204},
                      ClientSizeCase{"large_image", 1920, 1080, 4000, 3000, 1632, 918},
                      ClientSizeCase{"laptop_screen", 1366, 768, 4000, 3000, 1161, 652},
                      ClientSizeCase{"wide_only", 1920, 1080, 2000, 100, 1632, 104},
                      ClientSizeCase{"exact_limit", 1920, 1080, 1628, 914, 1632, 918}),
    [](const ::testing::TestParamInfo<ClientSizeCase>& info) { return info.param.name; });

TEST_F(LoadingTest, LoadingSetsTheClientSizeFromTheFirstImage) {
    // (wide enough that the frame's least size plays no part)
    OpenImages({WriteGrey8("a.tif", 1000, 300), WriteGrey8("b.tif", 900, 700)});
    Pump();
    // 1000 x 300 plus the margin of 4. The second image would have given 904 x 704, so the numbers
    // show which of the two was used.
    EXPECT_EQ(frame->GetClientSize(), wxSize(1004, 304));
}

class NavigationTest : public LoadingTest {
  protected:
    void SetUp() override {
        // Must come first: it creates the frame, the choosers and the scratch folder used below.
        LoadingTest::SetUp();
        for (const char* name : {"p1.tif", "p2.tif", "p3.tif"})
            paths.push_back(WriteGrey8(name, 1200, 900));
        OpenImages(paths);
        // A fatal failure in SetUp keeps the test body from running, so the indices used here and
        // in the tests are valid.
        ASSERT_EQ(frame->images.size(), 3u);
        // Position 2 holds labels 1, 2 and 7.
        frame->labels[1].SetVoxel(1, 1, 0, 1);
        // The values are written without LabelsChanged, so the frame learns of them when it counts
        // the labels. With 1, 2 and 7 the right count is 3; taking the highest label would give 7.
        frame->labels[1].SetVoxel(3, 3, 0, 2);
        frame->labels[1].SetVoxel(5, 5, 0, 7);
    }
    // Takes the index from 0 but prints it from 1: Title(2) starts with "Position [3/3]".
    std::string Title(int k) const {
        return "Position [" + std::to_string(k + 1) + "/3] - " + paths[k];
    }
    std::vector<std::string> paths;
};

TEST_F(NavigationTest, KeysMoveBetweenPositionsAndRetitle) {
    wxWindow* canvas = frame->canvas;
    SendChar(canvas, WXK_END);
    EXPECT_EQ(frame->currentPosition, 2u);
    EXPECT_EQ(Utf8(frame->GetTitle()), Title(2));
    SendChar(canvas, WXK_PAGEDOWN);  // at the last position: nothing
    EXPECT_EQ(frame->currentPosition, 2u);
    SendChar(canvas, WXK_PAGEUP);
    EXPECT_EQ(frame->currentPosition, 1u);
    EXPECT_EQ(Utf8(frame->GetTitle()), Title(1));
    // The count is up to date as soon as the key has been handled; only its text in the status bar
    // waits for the repaint.
    EXPECT_EQ(frame->objectCount, 3u);
    EXPECT_EQ(frame->canvas->GetImage(), &frame->images[1]);
    // The status bar is rewritten by the repaint.
    EXPECT_TRUE(guitest::PumpUntil([this] { return Status(4) == "Objects: 3"; })) << Status(4);
    SendChar(canvas, WXK_HOME);
    EXPECT_EQ(frame->currentPosition, 0u);
    EXPECT_EQ(Utf8(frame->GetTitle()), Title(0));
    EXPECT_EQ(frame->objectCount, 0u);
    SendChar(canvas, WXK_PAGEUP);  // at the first position: nothing
    EXPECT_EQ(frame->currentPosition, 0u);
    SendChar(canvas, WXK_PAGEDOWN);
    EXPECT_EQ(frame->currentPosition, 1u);
    // The status bar is rewritten by the repaint.
    EXPECT_TRUE(guitest::PumpUntil([this] { return Status(4) == "Objects: 3"; })) << Status(4);
}

// Home is pressed at position 0, which is already shown, so the scroll offset must be reset even
// though the position does not change.
TEST_F(NavigationTest, HomeResetsScrollAndKeepsUndoAndTheZoom) {
    frame->SetZoomLevel(2);
    frame->canvas->Scroll(200, 150);
    const std::uint64_t k = frame->currentPosition;
    // The copy has to be taken before the voxel is changed, because RecordLabelChange is given the
    // earlier state while the store already holds the new one.
    const tesk::Image3d<unsigned short> before = frame->labels[k];
    frame->labels[k].SetVoxel(3, 3, 0, 9);
    ASSERT_TRUE(frame->RecordLabelChange(k, before));
    SendChar(frame->canvas, WXK_HOME);
    EXPECT_EQ(frame->canvas->GetViewStart(), wxPoint(0, 0));
    EXPECT_EQ(frame->HistoryOf(k).UndoCount(), 1u);
    EXPECT_EQ(frame->zoomLevel, 2);
    // The scrollable area is the image size times the zoom factor, cut to whole pixels, so it also
    // shows that Home left the zoom alone.
    EXPECT_EQ(frame->canvas->GetVirtualSize(), wxSize(static_cast<int>(1200 * frame->zoomScale),
                                                      static_cast<int>(900 * frame->zoomScale)));
}

TEST_F(NavigationTest, NoSwitchWhileAContourIsDrawn) {
    frame->contourMode = true;
    frame->contourPoints = {5, 6, 7};
    // Page Down would lead to index 1 and End to index 2. The direct call after the loop shows
    // that ShowPosition itself refuses, not only the key handling.
    for (int key : {int(WXK_PAGEDOWN), int(WXK_END), int(WXK_HOME)}) SendChar(frame->canvas, key);
    frame->ShowPosition(2);
    EXPECT_EQ(frame->currentPosition, 0u);
    EXPECT_EQ(Utf8(frame->GetTitle()), Title(0));
    // The drawing state was set by hand, so it is also cleared by hand before TearDown empties the
    // store.
    frame->contourPoints.clear();
    frame->contourMode = false;
}

TEST_F(NavigationTest, ShowPositionBeyondTheEndIsIgnored) {
    // With three positions the valid indices are 0 to 2, so 3 is the first one past the end.
    frame->ShowPosition(3);
    EXPECT_EQ(frame->currentPosition, 0u);
    EXPECT_EQ(Utf8(frame->GetTitle()), Title(0));
    // CountObjects reads the label image of the given position without making it current, and
    // gives 0 for an index past the end.
    EXPECT_EQ(frame->CountObjects(1), 3u);
    EXPECT_EQ(frame->CountObjects(3), 0u);
}

}  // namespace
