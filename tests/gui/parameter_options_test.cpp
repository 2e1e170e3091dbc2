// The detection options of the parameters dialog through the real dialog and frame: values typed
// and ticked, their refusals, the per-image estimate greying the diameter, the two buttons that
// take the diameter from the current position, and the options reaching each position's
// analysis and its entry in the record.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>

#include "app/dlg_params.h"
#include "data/expected_diameter.h"
#include "data/image_loading.h"
#include "data/label_files.h"
#include "data/messages.h"
#include "data/parameter_text.h"
#include "data/position_analysis.h"
#include "data/result_paths.h"
#include "detection/adaptive_detection.h"
#include "dialog_expectations.h"
#include "gui_support.h"

namespace {

using namespace Velmora;
using guitest::ClickOn;
using guitest::ExpectDialog;
using guitest::ExpectMessage;
using guitest::PressButton;
using guitest::Pump;
using guitest::PumpUntil;
using guitest::SendMenu;
using guitest::TypeInto;

std::string Text(wxTextCtrl* ctrl) { return ctrl->GetValue().utf8_string(); }

ExpectMessage Refusal(const std::string& message) {
    return ExpectMessage(wxString::FromUTF8(message), "Error", wxID_OK);
}

class OptionsDialog : public guitest::FrameTest {
  protected:
    // A shown dialog over `p`, with the current position's sources when there is one.
    std::unique_ptr<DlgParams> Open(const AnalysisParameters& p = {}) {
        auto dialog = std::make_unique<DlgParams>(frame, p, frame->CurrentDiameterSources());
        dialog->Show();
        dialog->TransferDataToWindow();
        Pump();
        return dialog;
    }
};

TEST_F(OptionsDialog, ShowsTheOptionsAndGivesThemBack) {
    auto dialog = Open();
    EXPECT_EQ(Text(dialog->objectDiameterCtrl), "0");
    EXPECT_EQ(Text(dialog->minContrastCtrl), "0");
    EXPECT_EQ(Text(dialog->workingResolutionCtrl), "0");
    EXPECT_EQ(dialog->objectsCtrl->GetStringSelection(), "either");
    EXPECT_FALSE(dialog->estimateEachImageCtrl->GetValue());
    EXPECT_FALSE(dialog->keepBorderObjectsCtrl->GetValue());
    // Without positions there is nothing to take a diameter from.
    EXPECT_FALSE(dialog->suggestDiameterButton->IsEnabled());
    EXPECT_FALSE(dialog->estimateDiameterButton->IsEnabled());
    // Accepted unchanged, the options stay off: the plain routine.
    EXPECT_NO_DIALOG(PressButton(dialog.get(), wxID_OK));
    EXPECT_FALSE(UsesDetectionOptions(dialog->Parameters()));

    AnalysisParameters p;
    p.objectDiameterNm = 85.5f;
    p.objects = ObjectPolarity::Brighter;
    p.minContrast = 2.25f;
    p.workingResolution = 600.0f;
    p.keepBorderObjects = true;
    dialog = Open(p);
    EXPECT_EQ(Text(dialog->objectDiameterCtrl), "85.5");
    EXPECT_TRUE(dialog->objectDiameterCtrl->IsEnabled());
    EXPECT_EQ(dialog->objectsCtrl->GetStringSelection(), "brighter");
    EXPECT_EQ(Text(dialog->minContrastCtrl), "2.25");
    EXPECT_EQ(Text(dialog->workingResolutionCtrl), "600");
    EXPECT_TRUE(dialog->keepBorderObjectsCtrl->GetValue());
    EXPECT_NO_DIALOG(PressButton(dialog.get(), wxID_OK));
    const AnalysisParameters back = dialog->Parameters();
    EXPECT_EQ(back.objectDiameterNm, 85.5f);
    EXPECT_EQ(back.objects, ObjectPolarity::Brighter);
    EXPECT_EQ(back.minContrast, 2.25f);
    EXPECT_EQ(back.workingResolution, 600.0f);
    EXPECT_TRUE(back.keepBorderObjects);
    EXPECT_FALSE(back.estimateObjectDiameter);
}

TEST_F(OptionsDialog, TypedAndClickedValuesReachTheParameters) {
    auto dialog = Open();
    ASSERT_TRUE(TypeInto(dialog->objectDiameterCtrl, "85,5"));
    ASSERT_TRUE(TypeInto(dialog->minContrastCtrl, "3"));
    ASSERT_TRUE(TypeInto(dialog->workingResolutionCtrl, "600"));
    ClickOn(dialog->keepBorderObjectsCtrl);
    ASSERT_TRUE(PumpUntil([&] { return dialog->keepBorderObjectsCtrl->GetValue(); }));
    dialog->objectsCtrl->SetSelection(1);
    EXPECT_NO_DIALOG(ClickOn(dialog->FindWindow(wxID_OK)));
    ASSERT_TRUE(PumpUntil([&] { return !dialog->IsShown(); }));
    const AnalysisParameters p = dialog->Parameters();
    EXPECT_EQ(p.objectDiameterNm, 85.5f);
    EXPECT_EQ(p.minContrast, 3.0f);
    EXPECT_EQ(p.workingResolution, 600.0f);
    EXPECT_EQ(p.objects, ObjectPolarity::Darker);
    EXPECT_TRUE(p.keepBorderObjects);
    EXPECT_EQ(p.edgeContrast, AnalysisParameters{}.edgeContrast);
}

// OK names the first refused field from the top, the six before the options, and gives it the
// focus; each correction brings the next one up.
TEST_F(OptionsDialog, RefusalsNameTheFirstWrongFieldFromTheTop) {
    auto dialog = Open();
    ASSERT_TRUE(TypeInto(dialog->objectDiameterCtrl, "6000"));
    ASSERT_TRUE(TypeInto(dialog->workingResolutionCtrl, "-1"));
    ASSERT_TRUE(TypeInto(dialog->minContrastCtrl, "100.5"));
    ASSERT_TRUE(TypeInto(dialog->areaFractionCtrl, "2"));
    const struct {
        wxTextCtrl* field;
        const char* message;
        const char* fix;
    } steps[] = {
        {dialog->areaFractionCtrl, "Area fraction (alpha): 2 is outside the range 0 to 1.", "0.2"},
        {dialog->objectDiameterCtrl, "Expected diameter (nm): 6000 is outside the range 0 to 5000.",
         "120"},
        {dialog->minContrastCtrl, "Minimum contrast: 100.5 is outside the range 0 to 100.", "4.5"},
        {dialog->workingResolutionCtrl,
         "Working resolution (px/\u00b5m): -1 is outside the range 0 to 100000.", "0"},
    };
    for (const auto& step : steps) {
        wxTEST_DIALOG(PressButton(dialog.get(), wxID_OK), Refusal(step.message));
        EXPECT_TRUE(dialog->IsShown());
        EXPECT_EQ(wxWindow::FindFocus(), step.field) << step.message;
        ASSERT_TRUE(TypeInto(step.field, step.fix));
    }
    EXPECT_NO_DIALOG(PressButton(dialog.get(), wxID_OK));
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->Parameters().objectDiameterNm, 120.0f);
    EXPECT_EQ(dialog->Parameters().minContrast, 4.5f);
}

// "Estimate for each image" is the batch tool's --object-diameter=auto: the field is greyed and
// not read, and the analysis estimates the diameter of every image it detects.
TEST_F(OptionsDialog, EstimateForEachImageGreysTheDiameter) {
    auto dialog = Open();
    ASSERT_TRUE(TypeInto(dialog->objectDiameterCtrl, "abc"));
    ClickOn(dialog->estimateEachImageCtrl);
    ASSERT_TRUE(PumpUntil([&] { return !dialog->objectDiameterCtrl->IsEnabled(); }));
    EXPECT_NO_DIALOG(PressButton(dialog.get(), wxID_OK));
    EXPECT_FALSE(dialog->IsShown());
    AnalysisParameters p = dialog->Parameters();
    EXPECT_TRUE(p.estimateObjectDiameter);
    EXPECT_EQ(p.objectDiameterNm, 0.0f);

    // Opened again it shows the choice; unticked, the field is read again.
    dialog = Open(p);
    EXPECT_TRUE(dialog->estimateEachImageCtrl->GetValue());
    EXPECT_FALSE(dialog->objectDiameterCtrl->IsEnabled());
    ClickOn(dialog->estimateEachImageCtrl);
    ASSERT_TRUE(PumpUntil([&] { return dialog->objectDiameterCtrl->IsEnabled(); }));
    ASSERT_TRUE(TypeInto(dialog->objectDiameterCtrl, "90"));
    EXPECT_NO_DIALOG(PressButton(dialog.get(), wxID_OK));
    p = dialog->Parameters();
    EXPECT_FALSE(p.estimateObjectDiameter);
    EXPECT_EQ(p.objectDiameterNm, 90.0f);
}

// ---- The diameter from the current position ------------------------------------------------

class DiameterButtons : public OptionsDialog {
  protected:
    void SetUp() override {
        OptionsDialog::SetUp();
        guitest::AddPosition(*frame, guitest::SmallMicrograph(), "/data/p1.tif");
        frame->ShowPosition(0);
    }
    // The nm of one pixel of the position.
    double NmPerPixel() const { return 1000.0 / frame->images[0].GetResolution().x; }
};

// The user marks three vesicles with the brush and presses the button: the median of their
// equivalent diameters (the disc of each one's area) fills the field.
TEST_F(DiameterButtons, SuggestFromLabelsTakesTheMedianOfTheMarkedObjects) {
    frame->StampBrush(20, 20, 1, 4);
    frame->StampBrush(70, 25, 2, 9);
    frame->StampBrush(40, 70, 3, 6);
    const auto count = [&](unsigned short label) {
        return static_cast<double>(
            std::count(frame->labels[0].begin(), frame->labels[0].end(), label));
    };
    const double areaNm2 = count(3) * NmPerPixel() * NmPerPixel();
    const double medianNm = std::sqrt(4.0 * areaNm2 / std::numbers::pi);

    AnalysisParameters p;
    p.estimateObjectDiameter = true;
    auto dialog = Open(p);
    ASSERT_TRUE(dialog->suggestDiameterButton->IsEnabled());
    EXPECT_NO_DIALOG(ClickOn(dialog->suggestDiameterButton));
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog->objectDiameterCtrl) != "0"; }));
    EXPECT_EQ(Text(dialog->objectDiameterCtrl),
              ParameterValueText(static_cast<float>(medianNm), kObjectDiameterRange));
    // A number for this position replaces the per-image estimate.
    EXPECT_FALSE(dialog->estimateEachImageCtrl->GetValue());
    EXPECT_TRUE(dialog->objectDiameterCtrl->IsEnabled());
    EXPECT_NO_DIALOG(PressButton(dialog.get(), wxID_OK));
    EXPECT_NEAR(dialog->Parameters().objectDiameterNm, medianNm, 0.05 + 1e-4);
    EXPECT_FALSE(dialog->Parameters().estimateObjectDiameter);
}

TEST_F(DiameterButtons, SuggestSaysWhyWithoutObjectsOrPixelSize) {
    auto dialog = Open();
    wxTEST_DIALOG(
        ClickOn(dialog->suggestDiameterButton),
        ExpectMessage(wxString::FromUTF8(SuggestDiameterMessage(DiameterSourceError::NoObjects)),
                      "Suggest from labels", wxID_OK));
    EXPECT_EQ(Text(dialog->objectDiameterCtrl), "0");

    frame->StampBrush(20, 20, 1, 4);
    frame->images[0].SetResolution({});
    frame->labels[0].SetResolution({});
    dialog = Open();
    wxTEST_DIALOG(ClickOn(dialog->suggestDiameterButton),
                  ExpectMessage(SuggestDiameterMessage(DiameterSourceError::NoPixelSize),
                                "Suggest from labels", wxID_OK));
    wxTEST_DIALOG(ClickOn(dialog->estimateDiameterButton),
                  ExpectMessage(EstimateDiameterMessage(DiameterSourceError::NoPixelSize),
                                "Estimate", wxID_OK));
    EXPECT_EQ(Text(dialog->objectDiameterCtrl), "0");
}

// "Estimate" fills in the estimate of this image for the polarity chosen at that moment: the
// number the batch tool's --object-diameter=auto would use for it.
TEST_F(DiameterButtons, EstimateFillsTheEstimateOfThisImage) {
    const DiameterSuggestion darker =
        EstimateDiameterOfImage(frame->images[0], ObjectPolarity::Darker);
    ASSERT_EQ(darker.error, DiameterSourceError::None);
    auto dialog = Open();
    dialog->objectsCtrl->SetSelection(static_cast<int>(ObjectPolarity::Darker));
    EXPECT_NO_DIALOG(ClickOn(dialog->estimateDiameterButton));
    const std::string expected =
        ParameterValueText(static_cast<float>(darker.diameterNm), kObjectDiameterRange);
    ASSERT_TRUE(PumpUntil([&] { return Text(dialog->objectDiameterCtrl) == expected; }))
        << Text(dialog->objectDiameterCtrl) << " instead of " << expected;

    // The same as the analysis's own estimate with that polarity.
    AnalysisParameters p;
    p.estimateObjectDiameter = true;
    p.objects = ObjectPolarity::Darker;
    EXPECT_EQ(ExpectedDiameterNm(frame->images[0], p, frame->images[0].GetResolution().x),
              static_cast<float>(darker.diameterNm));
}

// ---- Through the menu, into the analysis and the record -------------------------------------

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OptionsInTheAnalysis : public guitest::FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        for (int i = 0; i < 2; ++i)
            guitest::AddPosition(*frame, guitest::SmallMicrograph(),
                                 wxString::Format("/data/p%d.tif", i + 1));
        frame->ShowPosition(0);
    }
    void Run(int id) {
        SendMenu(frame, id);
        ASSERT_TRUE(PumpUntil([this] { return frame->IsEnabled(); }));
    }
    nlohmann::json Record() {
        choosers->saveFile = wxString::FromUTF8(File("table.txt"));
        SendMenu(frame, ID_ExportQuantitativeResults);
        EXPECT_TRUE(log->AtLevel(wxLOG_Error).empty());
        return nlohmann::json::parse(ReadAll(File("table.velmora.json")));
    }
};

// The options chosen in the dialog stay for the session and are the ones detection runs with.
TEST_F(OptionsInTheAnalysis, MenuOptionsAreKeptAndDetectionRunsWithThem) {
    auto enter = [](DlgParams* dialog) {
        dialog->TransferDataToWindow();
        dialog->objectDiameterCtrl->ChangeValue("40");
        dialog->minContrastCtrl->ChangeValue("1,5");
        dialog->objectsCtrl->SetSelection(1);
        dialog->keepBorderObjectsCtrl->SetValue(true);
        EXPECT_TRUE(dialog->Validate() && dialog->TransferDataFromWindow());
        return wxID_OK;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(enter));
    EXPECT_EQ(frame->parameters.objectDiameterNm, 40.0f);
    EXPECT_EQ(frame->parameters.minContrast, 1.5f);
    EXPECT_EQ(frame->parameters.objects, ObjectPolarity::Darker);
    EXPECT_TRUE(frame->parameters.keepBorderObjects);
    auto check = [](DlgParams* dialog) {
        dialog->TransferDataToWindow();
        EXPECT_EQ(Text(dialog->objectDiameterCtrl), "40");
        EXPECT_EQ(Text(dialog->minContrastCtrl), "1.5");
        EXPECT_EQ(dialog->objectsCtrl->GetStringSelection(), "darker");
        EXPECT_TRUE(dialog->keepBorderObjectsCtrl->GetValue());
        EXPECT_TRUE(dialog->suggestDiameterButton->IsEnabled());
        return wxID_CANCEL;
    };
    wxTEST_DIALOG(SendMenu(frame, ID_Parameters), ExpectDialog<DlgParams>(check));

    Run(ID_DetectExosomesSingle);
    tesk::Image3d<unsigned short> expected = MakeEmptyLabels(frame->images[0]);
    PositionAnalysisRequest request;
    request.parameters = frame->parameters;
    ASSERT_EQ(AnalysePosition(frame->images[0], expected, request).status, AnalysisStatus::Done);
    EXPECT_TRUE(ImagesEqual(frame->labels[0], expected));
}

// Each image of the record carries the parameters its own steps ran with, the estimate made for
// it and the border objects kept; "parameters" are the settings when the table was written.
TEST_F(OptionsInTheAnalysis, RecordListsWhatEachPositionWasAnalysedWith) {
    Run(ID_DetectExosomesSingle);
    frame->parameters.edgeContrast = 0.01f;
    frame->parameters.estimateObjectDiameter = true;
    frame->parameters.keepBorderObjects = true;
    frame->ShowPosition(1);
    Run(ID_DetectExosomesSingle);
    Run(ID_SegmentExosomesSingle);
    frame->parameters.edgeContrast = 0.02f;

    const nlohmann::json j = Record();
    EXPECT_EQ(j["parameters"]["edgeContrast"].get<double>(), 0.02);
    const nlohmann::json& first = j["images"][0];
    const nlohmann::json& second = j["images"][1];
    EXPECT_EQ(first["detectionParameters"]["edgeContrast"].get<double>(), 0.005);
    EXPECT_FALSE(first["detectionParameters"].contains("objectDiameter"));
    EXPECT_FALSE(first.contains("segmentationParameters"));
    EXPECT_FALSE(first.contains("estimatedObjectDiameterNm"));
    EXPECT_EQ(second["detectionParameters"]["edgeContrast"].get<double>(), 0.01);
    EXPECT_EQ(second["detectionParameters"]["objectDiameter"], "auto");
    EXPECT_EQ(second["segmentationParameters"]["keepBorderObjects"], true);
    const DiameterSuggestion estimate =
        EstimateDiameterOfImage(frame->images[1], ObjectPolarity::Either);
    EXPECT_EQ(second["estimatedObjectDiameterNm"].get<double>(),
              static_cast<double>(static_cast<float>(estimate.diameterNm)));
    EXPECT_TRUE(second["borderObjects"].is_array());

    // A new detection replaces the segmentation's entry; labels loaded from a seg_ file were
    // made by nothing the record knows of.
    Run(ID_DetectExosomesSingle);
    EXPECT_FALSE(Record()["images"][1].contains("segmentationParameters"));
    std::filesystem::create_directory(File("seg"));
    SaveLabelFile(SegmentationResultsPath("/data/p2.tif", File("seg")), frame->labels[1]);
    choosers->folder = wxString::FromUTF8(File("seg"));
    wxTEST_DIALOG(SendMenu(frame, ID_LoadSegmentationResultsFromFolder),
                  guitest::ExpectConfirmation(wxID_OK,
                                              "All unsaved results will be irretrievably "
                                              "lost!\nDo you really want to continue?"));
    ASSERT_EQ(LabelsName(frame->ProvenanceOf(1)), "loaded");
    const nlohmann::json j2 = Record();
    EXPECT_FALSE(j2["images"][1].contains("detectionParameters"));
    EXPECT_FALSE(j2["images"][1].contains("estimatedObjectDiameterNm"));
    EXPECT_FALSE(j2["images"][1].contains("borderObjects"));
    EXPECT_TRUE(j2["images"][0].contains("detectionParameters"));  // no seg_ file for p1
}

}  // namespace
