// The size summary and the record of the File menu, and the size-distribution window: its
// drawing into a memory DC, following edits and positions, and its SVG and PNG files.
#include <wx/button.h>
#include <wx/xml/xml.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/size_distribution_window.h"
#include "data/size_histogram.h"
#include "data/size_summary.h"
#include "dialog_expectations.h"
#include "gui_support.h"

namespace {

using namespace Velmora;
using guitest::FrameTest;
using guitest::PumpUntil;
using guitest::SendMenu;

// Binary mode keeps line ends as they are on disk, so the text can be compared byte for byte with
// a string built in memory. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The match is exact on all three channels, so a pixel blended with another colour does not count
// as bar. The point must lie inside the image.
bool IsBarColour(const wxImage& image, int x, int y) {
    const wxColour c = SizeDistributionBarColour();
    return image.GetRed(x, y) == c.Red() && image.GetGreen(x, y) == c.Green() &&
           image.GetBlue(x, y) == c.Blue();
}

std::size_t CountBarPixels(const wxImage& image) {
    std::size_t n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) n += IsBarColour(image, x, y);
    return n;
}

TEST(SizeDistributionDrawing, OneBarPerBinWithItsCount) {
    SizeDistributionData data;
    data.diametersNm = {41, 52, 55, 58, 77, 79};  // bins of 10 nm from 40: 1, 3, 0, 2
    data.histogram = BuildHistogram(data.diametersNm, 10.0);
    data.statistics = ComputeSizeStatistics(data.diametersNm);
    // The fit is dropped first because a curve crossing a sampled pixel would break the exact
    // colour match below.
    data.statistics.geoSd.reset();  // no curve over the bars here
    ASSERT_EQ(data.histogram.counts, (std::vector<std::size_t>{1, 3, 0, 2}));

    wxBitmap bitmap(600, 400, 24);
    SizeDistributionLayout layout;
    {
        // The inner scope ends the DC before the bitmap is converted: a bitmap still selected into
        // a memory DC must not be read.
        wxMemoryDC dc(bitmap);
        layout = DrawSizeDistribution(dc, wxSize(600, 400), data);
    }
    const wxImage image = bitmap.ConvertToImage();
    ASSERT_EQ(layout.bars.size(), 4u);
    // The second bin has the largest count, 3, so its bar is the yardstick for the others; the
    // minimum height keeps a one-pixel tolerance small beside it.
    const int tallest = layout.bars[1].height;
    ASSERT_GT(tallest, 100);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const wxRect& bar = layout.bars[k];
        // Height times 3 is compared with count times the tallest height. If the tallest bar were
        // 300 pixels, a count of 2 would have to give 200, and the tolerance of 3 is one pixel of
        // height.
        const std::size_t count = data.histogram.counts[k];
        // Heights in proportion to the counts, within a pixel.
        EXPECT_NEAR(bar.height * 3.0, count * double(tallest), 3.0);
        const int x = bar.x + bar.width / 2;
        // GetBottom is the last row inside the plot area, and y grows downwards, so bottom - 1
        // lies inside the plot.
        const int bottom = layout.plotArea.GetBottom();
        if (count > 0) {
            // Filled from just above the axis to near the top of the bar, and nothing above.
            EXPECT_TRUE(IsBarColour(image, x, bottom - 1));
            EXPECT_TRUE(IsBarColour(image, x, bar.y + 2));
            EXPECT_FALSE(IsBarColour(image, x, bar.y - 3));
        } else {
            // An empty bin still has its entry in the layout, which keeps bar and count indices in
            // step, but nothing is painted for it.
            EXPECT_FALSE(IsBarColour(image, x, bottom - 1));
        }
        if (k > 0) {
            // GetRight is the last column inside a rectangle: a bar at x = 100 with width 50 ends
            // at 149, and the next must start at 150.
            EXPECT_EQ(bar.x, layout.bars[k - 1].GetRight() + 1);  // bins touch
        }
    }

    // With the lognormal fit, its red curve is drawn as well.
    data.statistics = ComputeSizeStatistics(data.diametersNm);
    {
        wxMemoryDC dc(bitmap);
        DrawSizeDistribution(dc, wxSize(600, 400), data);
    }
    const wxImage withCurve = bitmap.ConvertToImage();
    // High red with low green leaves out a white background and every grey, where the channels are
    // equal.
    std::size_t red = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            red += withCurve.GetRed(x, y) > 150 && withCurve.GetGreen(x, y) < 90;
    EXPECT_GT(red, 50u);

    // Nothing to show: no bars at all.
    SizeDistributionData empty;
    {
        // The bitmap still holds the bars of the previous drawing, so finding no bar pixels
        // afterwards also shows that drawing covers the old contents.
        wxMemoryDC dc(bitmap);
        EXPECT_TRUE(DrawSizeDistribution(dc, wxSize(600, 400), empty).bars.empty());
    }
    EXPECT_EQ(CountBarPixels(bitmap.ConvertToImage()), 0u);
}

// The images are blank and the objects are stamped by hand, so the tests know the counts, 3 and 2,
// without running detection. The discs of a position neither touch each other nor reach the
// border. At 500 px/um a pixel is 2 nm, so a radius of 8 gives a diameter of roughly 32 nm.
class SizeDistributionTest : public FrameTest {
  protected:
    // Two 8-bit 120 x 80 positions at 500 px/um, opened through "Open images...", with discs
    // of radius 8, 10, 12 (position 1) and 6, 9 (position 2).
    void OpenTwo() {
        std::vector<std::string> paths;
        for (int i = 0; i < 2; ++i) {
            tesk::Image3d<unsigned char> image(120, 80, 1);
            image.SetResolution({500.0f, 500.0f, 1.0f, true});
            paths.push_back(guitest::WriteTiff(File("p" + std::to_string(i) + ".tif"), image));
        }
        OpenImages(paths);
        ASSERT_EQ(frame->labels.size(), 2u);
        AddDisc(0, 20, 20, 8, 1);
        AddDisc(0, 60, 40, 10, 2);
        AddDisc(0, 95, 50, 12, 3);
        AddDisc(1, 30, 30, 6, 1);
        AddDisc(1, 80, 40, 9, 2);
    }
    // Stamps a disc as the brush does, so that the frame learns of the change.
    void AddDisc(std::size_t k, int x, int y, int r, unsigned short label) {
        // The brush works on the shown position, so that is switched first and stays switched:
        // OpenTwo ends on the second position. Note that StampBrush takes the label before the
        // radius.
        frame->ShowPosition(k);
        frame->StampBrush(x, y, label, r);
    }
    // The pointer belongs to the frame, which sets it to null once the window is destroyed.
    SizeDistributionWindow* OpenWindow() {
        SendMenu(frame, ID_SizeDistribution);
        return frame->sizeDistribution;
    }
};

TEST_F(SizeDistributionTest, FollowsEditsPositionsAndScope) {
    OpenTwo();
    frame->ShowPosition(0);
    SizeDistributionWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->Data().statistics.count, 3u);
    EXPECT_TRUE(window->Data().automaticBinWidth);
    EXPECT_DOUBLE_EQ(window->Data().histogram.binWidthNm,
                     FreedmanDiaconisBinWidth(window->Data().diametersNm));
    // The diameters are the measurements of the table.
    EXPECT_EQ(window->Data().diametersNm,
              MeasureImageSizes("", frame->labels[0]).diametersNm);

    // An edit shows without any call: the window looks by itself.
    frame->StampBrush(20, 65, 4, 5);
    // The fourth disc is noticed while events are processed, hence the wait instead of an
    // immediate check.
    EXPECT_TRUE(PumpUntil([&] { return window->Data().statistics.count == 4; }));

    frame->ShowPosition(1);
    EXPECT_TRUE(PumpUntil([&] { return window->Data().statistics.count == 2; }));
    window->SetScope(SizeDistributionWindow::Scope::AllPositions);
    // Four objects in the first position after the edit and two in the second; a change of scope
    // takes effect at once, without pumping.
    EXPECT_EQ(window->Data().statistics.count, 6u);
    EXPECT_EQ(window->ShownSizes().size(), 2u);

    window->SetBinWidth(2.5);
    EXPECT_FALSE(window->Data().automaticBinWidth);
    EXPECT_DOUBLE_EQ(window->Data().histogram.binWidthNm, 2.5);

    // Clearing (an edit of every position) empties it.
    frame->labels[0].Clear();
    // Clearing the image directly bypasses the brush, so the frame has to be told of the change.
    frame->LabelsChanged(0, LabelChange::Edited);
    frame->labels[1].Clear();
    frame->LabelsChanged(1, LabelChange::Edited);
    // Called directly so that the result can be checked without waiting for events.
    window->FollowLabels();
    EXPECT_EQ(window->Data().statistics.count, 0u);
    EXPECT_TRUE(window->Data().histogram.counts.empty());

    // A second "Size distribution..." raises the same window; closing it forgets it.
    SendMenu(frame, ID_SizeDistribution);
    EXPECT_EQ(frame->sizeDistribution, window);
    // Destroying a top-level window is deferred until events are processed, so the frame's pointer
    // is checked after pumping. From here on the local pointer must not be used.
    window->Destroy();
    guitest::Pump();
    EXPECT_EQ(frame->sizeDistribution, nullptr);
}

TEST_F(SizeDistributionTest, SaveAsWritesSvgPngAndTheSummary) {
    OpenTwo();
    SizeDistributionWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->SetScope(SizeDistributionWindow::Scope::AllPositions);

    // "Save as..." with a name without extension: an SVG file.
    choosers->saveFile = wxString::FromUTF8(File("dist"));
    wxButton* save = nullptr;
    // The button is found by its label through a recursive walk over the child windows;
    // std::function lets the lambda call itself.
    std::function<void(wxWindow*)> find = [&](wxWindow* w) {
        if (auto* b = dynamic_cast<wxButton*>(w); b && b->GetLabel() == "Save as...") save = b;
        for (wxWindow* child : w->GetChildren()) find(child);
    };
    find(window);
    ASSERT_NE(save, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, save->GetId());
    click.SetEventObject(save);
    // The handler runs inside this call, so the files can be checked right after it.
    save->ProcessWindowEvent(click);
    EXPECT_EQ(choosers->lastSaveMessage, "Save size distribution as...");
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());

    wxXmlDocument svg;
    ASSERT_TRUE(svg.Load(wxString::FromUTF8(File("dist.svg"))));
    ASSERT_NE(svg.GetRoot(), nullptr);
    EXPECT_EQ(svg.GetRoot()->GetName(), "svg");
    std::size_t shapes = 0;
    // Siblings are walked by the loop and children by recursion; a null node ends either.
    std::function<void(const wxXmlNode*)> count = [&](const wxXmlNode* n) {
        for (; n; n = n->GetNext()) {
            shapes += n->GetName() == "rect" || n->GetName() == "path" ||
                      n->GetName() == "polyline" || n->GetName() == "polygon";
            count(n->GetChildren());
        }
    };
    count(svg.GetRoot()->GetChildren());
    // Each non-empty bin needs at least one shape. Axes and the curve may add more, so this is a
    // lower bound.
    std::size_t bars = 0;
    for (std::size_t c : window->Data().histogram.counts) bars += c > 0;
    EXPECT_GE(shapes, bars);
    EXPECT_EQ(ReadAll(File("dist.txt")), BuildSizeSummary(window->ShownSizes()));

    // Here the extension of the name selects the PNG format.
    window->SaveTo(File("dist.png"));
    wxImage png;
    ASSERT_TRUE(png.LoadFile(wxString::FromUTF8(File("dist.png")), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(png.GetSize(), wxSize(800, 500));
    EXPECT_GT(CountBarPixels(png), 500u);
    EXPECT_FALSE(std::filesystem::exists(File("missing/d.svg")));
    // The folder does not exist, and saving reports that by throwing instead of creating it.
    EXPECT_ANY_THROW(window->SaveTo(File("missing/d.svg")));
}

TEST_F(SizeDistributionTest, SizeSummaryAndRecordOfTheTable) {
    OpenTwo();
    // 0.5 is exact in binary, so the value survives the way from float to JSON and can be compared
    // for equality.
    frame->parameters.roundnessThreshold = 0.5f;
    choosers->saveFile = wxString::FromUTF8(File("sizes.csv"));
    SendMenu(frame, ID_ExportSizeSummary);
    EXPECT_EQ(choosers->lastSaveMessage, "Export size summary to...");
    const std::vector<ImageSizes> expected{
        MeasureImageSizes(frame->imagePaths[0].utf8_string(), frame->labels[0]),
        MeasureImageSizes(frame->imagePaths[1].utf8_string(), frame->labels[1])};
    // The .csv extension typed in the chooser is replaced by .txt.
    EXPECT_EQ(ReadAll(File("sizes.txt")), BuildSizeSummary(expected));

    choosers->saveFile = wxString::FromUTF8(File("table.txt"));
    SendMenu(frame, ID_ExportQuantitativeResults);
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
    const nlohmann::json j = nlohmann::json::parse(ReadAll(File("table.velmora.json")));
    EXPECT_EQ(j["table"], "table.txt");
    EXPECT_EQ(j["parameters"]["roundnessThreshold"], 0.5);
    ASSERT_EQ(j["images"].size(), 2u);
    EXPECT_EQ(j["images"][0]["file"], frame->imagePaths[0].utf8_string());
    EXPECT_EQ(j["images"][0]["objects"], 3);
    EXPECT_EQ(j["images"][1]["objects"], 2);
    EXPECT_EQ(j["images"][0]["labels"], "edited");
    // 1000 / 500 px/um gives 2 nm in each direction.
    EXPECT_EQ(j["images"][0]["pixelSizeNm"], nlohmann::json::array({2.0, 2.0}));
    EXPECT_EQ(j["images"][0]["width"], 120);

    // Positions opened afresh have no labels; loading "seg_" files marks them loaded.
    SendMenu(frame, ID_SaveSegmentationResults);
    // Saving first matters: the stamped discs would otherwise be unsaved work and reopening would
    // ask about them.
    EXPECT_NO_DIALOG(OpenImages({File("p0.tif"), File("p1.tif")}));  // all saved: no question
    EXPECT_EQ(LabelsName(frame->ProvenanceOf(0)), "none");
    {
        // Loading asks for confirmation even though nothing was edited since the images were
        // opened.
        wxTEST_DIALOG(SendMenu(frame, ID_LoadSegmentationResults),
                      guitest::ExpectConfirmation(wxID_OK,
                                                  "All unsaved results will be irretrievably "
                                                  "lost!\nDo you really want to continue?"));
    }
    EXPECT_EQ(LabelsName(frame->ProvenanceOf(0)), "loaded");
    EXPECT_EQ(LabelsName(frame->ProvenanceOf(1)), "loaded");
}

}  // namespace
