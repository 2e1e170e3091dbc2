// "Set pixel size..." through the real frame: the dialog's refusal, the two choices of positions,
// the status bar and the table's warning afterwards, and the size carried by a saved seg_ file.
#include <gtest/gtest.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/pixel_size_dialog.h"
#include "dialog_expectations.h"
#include "gui_support.h"
#include "imagelib/calibration.h"

namespace {

using namespace Velmora;
using guitest::ExpectConfirmation;
using guitest::ExpectDialog;
using guitest::ExpectMessage;
using guitest::SendMenu;

std::string Utf8(const wxString& s) { return s.utf8_string(); }

// What the dialog's OK button does: validate and transfer, close only when both succeed.
bool PressOk(wxDialog* dialog) { return dialog->Validate() && dialog->TransferDataFromWindow(); }

class PixelSizeTest : public guitest::FrameTest {
  protected:
    // A 24 x 16 grey image in its own folder, with `ppum` pixels per micrometre in the TIFF
    // tags, or without any calibration.
    std::string Write(const std::string& folder, std::optional<float> ppum) {
        std::filesystem::create_directory(File(folder));
        tesk::Image3d<unsigned char> image(24, 16, 1);
        for (std::size_t k = 0; k < image.GetImageSize(); ++k)
            image.SetVoxel(k, static_cast<unsigned char>(k % 200));
        if (ppum) image.SetResolution({*ppum, *ppum, 1.0f, true});
        return guitest::WriteTiff(File(folder + "/cell.tif"), image);
    }

    // Opens `paths` and waits for the status bar, which the loading updates when it is done.
    void Open(const std::vector<std::string>& paths) {
        OpenImages(paths);
        ASSERT_TRUE(guitest::PumpUntil([this] { return Status(1) != "Pixel size: -"; }));
    }

    // Answers "Set pixel size..." with `text` and the choice `target`, pressing OK.
    void SetPixelSize(const char* text, PixelSizeTarget target) {
        auto enter = [&](PixelSizeDialog* dialog) {
            dialog->sizeCtrl->ChangeValue(text);
            dialog->targetCtrl->SetSelection(static_cast<int>(target));
            EXPECT_TRUE(PressOk(dialog));
            return wxID_OK;
        };
        wxTEST_DIALOG(SendMenu(frame, ID_SetPixelSize), ExpectDialog<PixelSizeDialog>(enter));
    }
};

// 1000 / 1.5 in single precision, as the size is kept.
const float ppumOf1_5 = static_cast<float>(1000.0 / 1.5);

TEST_F(PixelSizeTest, RefusesImplausibleTextsThenSetsTheCurrentUncalibratedPosition) {
    Open({Write("a", std::nullopt), Write("b", std::nullopt)});
    ASSERT_EQ(frame->images.size(), 2u);
    EXPECT_EQ(Utf8(Status(1)), "Pixel size: unknown");

    const std::string refusal =
        "Pixel size (nm per pixel): enter a number from 0.01 to 1000 nm per pixel.";
    auto enter = [&](PixelSizeDialog* dialog) {
        EXPECT_EQ(Utf8(dialog->sizeCtrl->GetValue()), "");  // nothing to prefill
        for (const char* bad : {"", "abc", "0", "1001", "0.005", "1,5,0", "1.5,0", "-2", "1e3", "nan"}) {
            dialog->sizeCtrl->ChangeValue(bad);
            bool accepted = true;
            wxTEST_DIALOG(accepted = PressOk(dialog),
                          ExpectMessage(refusal, "Set pixel size", wxID_OK));
            EXPECT_FALSE(accepted) << bad;
        }
        dialog->sizeCtrl->ChangeValue(" 1.5 ");
        EXPECT_EQ(dialog->targetCtrl->GetSelection(), 0);  // the current position by default
        EXPECT_TRUE(PressOk(dialog));
        return wxID_OK;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_SetPixelSize), ExpectDialog<PixelSizeDialog>(enter));

    EXPECT_EQ(Utf8(Status(1)), "Pixel size: 1.5x1.5 nm (set)");
    for (const tesk::Resolution r :
         {frame->images[0].GetResolution(), frame->labels[0].GetResolution()}) {
        EXPECT_TRUE(r.defined);
        EXPECT_EQ(r.x, ppumOf1_5);
        EXPECT_EQ(r.y, ppumOf1_5);
        EXPECT_EQ(r.source, tesk::CalibrationSource::SetByUser);
    }
    EXPECT_FALSE(frame->images[1].GetResolution().defined);  // not the current position

    // The table warns only of the position still without a size.
    choosers->saveFile = wxString::FromUTF8(File("results.txt"));
    SendMenu(frame, ID_ExportQuantitativeResults);
    auto warnings = log->AtLevel(wxLOG_Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(Utf8(warnings[0].text).find(Utf8(frame->imagePaths[1])), std::string::npos);

    frame->ShowPosition(1);
    SetPixelSize("1.5", PixelSizeTarget::CurrentPosition);
    EXPECT_EQ(Utf8(Status(1)), "Pixel size: 1.5x1.5 nm (set)");
    // A size set by hand lives only in memory until the seg_ file is saved: it is unsaved work.
    EXPECT_TRUE(frame->GetTitle().StartsWith("*")) << frame->GetTitle();
    log->records.clear();
    SendMenu(frame, ID_ExportQuantitativeResults);
    EXPECT_TRUE(std::filesystem::exists(File("results.txt")));
    EXPECT_TRUE(log->AtLevel(wxLOG_Warning).empty());
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
}

TEST_F(PixelSizeTest, EveryUncalibratedPositionLeavesACalibratedOneAlone) {
    Open({Write("a", 672.0f), Write("b", std::nullopt), Write("c", std::nullopt)});
    ASSERT_EQ(frame->images.size(), 3u);
    const tesk::Resolution calibrated = frame->images[0].GetResolution();
    ASSERT_TRUE(calibrated.defined);
    const wxString shown = Status(1);

    // The dialog offers the current position's size.
    auto enter = [&](PixelSizeDialog* dialog) {
        EXPECT_EQ(Utf8(dialog->sizeCtrl->GetValue()), "1.4881");
        dialog->sizeCtrl->ChangeValue("2");
        dialog->targetCtrl->SetSelection(1);
        EXPECT_TRUE(PressOk(dialog));
        return wxID_OK;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_SetPixelSize), ExpectDialog<PixelSizeDialog>(enter));

    const tesk::Resolution first = frame->images[0].GetResolution();
    EXPECT_EQ(first.x, calibrated.x);
    EXPECT_EQ(first.source, calibrated.source);
    EXPECT_EQ(frame->labels[0].GetResolution().source, calibrated.source);
    EXPECT_EQ(Status(1), shown);
    for (std::size_t k : {1u, 2u}) {
        EXPECT_EQ(frame->images[k].GetResolution().x, 500.0f) << k;
        EXPECT_EQ(frame->labels[k].GetResolution().x, 500.0f) << k;
        EXPECT_EQ(frame->images[k].GetResolution().source, tesk::CalibrationSource::SetByUser);
    }
    frame->ShowPosition(2);
    EXPECT_EQ(Utf8(Status(1)), "Pixel size: 2.0x2.0 nm (set)");
}

// The comma reads as the decimal point, as in the parameters dialog.
TEST_F(PixelSizeTest, TypedCommaReadsAsThePoint) {
    Open({Write("a", std::nullopt)});
    PixelSizeDialog dialog(frame, std::nullopt);
    dialog.Show();
    guitest::Pump();
    ASSERT_TRUE(guitest::TypeInto(dialog.sizeCtrl, "1,5"));
    EXPECT_NO_DIALOG(guitest::PressButton(&dialog, wxID_OK));
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(dialog.nmPerPixel, 1.5);
}

TEST_F(PixelSizeTest, CancelChangesNothing) {
    Open({Write("a", std::nullopt)});
    auto cancel = [](PixelSizeDialog* dialog) {
        dialog->sizeCtrl->ChangeValue("1.5");
        return wxID_CANCEL;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_SetPixelSize), ExpectDialog<PixelSizeDialog>(cancel));
    EXPECT_FALSE(frame->images[0].GetResolution().defined);
    EXPECT_EQ(Utf8(Status(1)), "Pixel size: unknown");
}

TEST_F(PixelSizeTest, SavedSegFileCarriesTheSizeBackToAnUncalibratedImage) {
    const std::string input = Write("a", std::nullopt);
    Open({input, Write("b", 672.0f)});
    ASSERT_EQ(frame->images.size(), 2u);
    SetPixelSize("1.5", PixelSizeTarget::CurrentPosition);
    for (std::size_t k = 0; k < frame->labels[0].GetImageSize(); ++k)
        frame->labels[0].SetVoxel(k, static_cast<unsigned short>(k % 3));
    SendMenu(frame, ID_SaveSegmentationResults);

    // What other programs read from the seg_ file: the user's size, in ImageJ's form.
    const tesk::Calibration written = tesk::ReadCalibration(File("a/seg_cell.tif"));
    EXPECT_EQ(written.resolution.source, tesk::CalibrationSource::ImageJ);
    EXPECT_EQ(written.resolution.x, ppumOf1_5);
    EXPECT_EQ(written.resolution.y, ppumOf1_5);

    // Opened afresh the image has no size again, until its seg_ file is loaded.
    // Everything is saved: reopening asks nothing.
    EXPECT_NO_DIALOG(OpenImages({input, Write("b", 672.0f)}));
    ASSERT_EQ(frame->images.size(), 2u);
    ASSERT_FALSE(frame->images[0].GetResolution().defined);
    ASSERT_TRUE(guitest::PumpUntil([this] { return Status(1) == "Pixel size: unknown"; }));
    const tesk::Resolution calibrated = frame->images[1].GetResolution();
    wxTEST_DIALOG(SendMenu(frame, ID_LoadSegmentationResults),
                  ExpectConfirmation(wxID_OK,
                                     "All unsaved results will be irretrievably "
                                     "lost!\nDo you really want to continue?"));
    EXPECT_EQ(frame->labels[0].GetVoxel(4), 1);
    for (const tesk::Resolution r :
         {frame->images[0].GetResolution(), frame->labels[0].GetResolution()}) {
        EXPECT_TRUE(r.defined);
        EXPECT_EQ(r.x, ppumOf1_5);
        EXPECT_EQ(r.source, tesk::CalibrationSource::SetByUser);
    }
    EXPECT_EQ(Utf8(Status(1)), "Pixel size: 1.5x1.5 nm (set)");
    // The calibrated image keeps its own calibration.
    EXPECT_EQ(frame->images[1].GetResolution().source, calibrated.source);
    EXPECT_EQ(frame->images[1].GetResolution().x, calibrated.x);
    EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
}

}  // namespace
