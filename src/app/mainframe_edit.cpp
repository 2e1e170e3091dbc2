// Label editing on the current position and the drawing and view commands.
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "app/mainframe.h"
#include "editing/label_editing.h"
#include "canvas/single_image_canvas.h"

namespace Velmora {

namespace {

constexpr unsigned short maxLabel = 65535;
constexpr int minBrushRadius = 1;
constexpr int maxBrushRadius = 99;

// The per-label pixel counts of labels[currentPosition]; see MainFrame::labelPixelCounts.
LabelTally TallyOf(MainFrame& frame) { return {frame.labelPixelCounts, frame.labelsInUse}; }

// A tally of a label image whose voxels are all zero.
void SetAllBackground(LabelTally tally, const tesk::Image3d<unsigned short>& labels) {
    tally.counts.assign(std::size_t{maxLabel} + 1, 0);
    tally.counts[0] = labels.GetImageSize();
    tally.inUse = 0;
}

}  // namespace

// ---- What the canvas reads and calls --------------------------------------------------------

CanvasState MainFrame::GetCanvasState() const {
    CanvasState state;
    state.zoomScale = zoomScale;
    state.onlyRawImageData = onlyRawImageData;
    state.onlyContours = onlyContours;
    state.labelNumbers = labelNumbers;
    state.contourMode = contourMode;
    state.currentLabel = currentLabel;
    state.brushRadius = brushRadius;
    state.contourPoints = &contourPoints;
    return state;
}

bool MainFrame::AcceptsCanvasInput() const { return IsEnabled(); }

void MainFrame::PickLabel(unsigned short label) { currentLabel = label; }

// Every press makes the undo copy, so that a whole stroke is undone at once.
void MainFrame::BeginStroke() { SaveUndo(); }

// One disc per event, nothing interpolated between events.
void MainFrame::PaintAt(int x, int y) {
    StampBrush(x, y, currentLabel, brushRadius);
    UpdateObjectCount();
}

void MainFrame::AddContourPoint(std::uint64_t index) { contourPoints.push_back(index); }

void MainFrame::EndStroke() {
    if (contourMode) FillContour();
}

// ---- Label editing --------------------------------------------------------------------------

void MainFrame::SaveUndo() {
    if (currentPosition < labels.size()) undoLabels = labels[currentPosition];
}

void MainFrame::Undo() {
    if (undoLabels.IsEmpty() || currentPosition >= labels.size()) return;
    // Moving instead of copying: the copy is released afterwards anyway.
    labels[currentPosition] = std::move(undoLabels);
    undoLabels = tesk::Image3d<unsigned short>();
    labelPixelCounts.clear();
    UpdateObjectCount();
    RefreshFrame();
}

void MainFrame::StampBrush(int x, int y, unsigned short label, int radius) {
    if (currentPosition >= labels.size()) return;
    LabelTally tally = TallyOf(*this);
    Velmora::StampBrush(labels[currentPosition], x, y, label, radius, &tally);
}

void MainFrame::FillContour() {
    if (contourPoints.empty() || currentPosition >= labels.size()) return;
    LabelTally tally = TallyOf(*this);
    Velmora::FillContour(labels[currentPosition], contourPoints, currentLabel, &tally);
    contourPoints.clear();
    UpdateObjectCount();
}

void MainFrame::RepaintComponent() {
    if (!contourPoints.empty() || currentPosition >= labels.size()) return;
    // The pointer may be anywhere, also outside the canvas.
    const wxPoint mouse = canvas->PointerPosition();
    const PixelPoint p = canvas->GetViewTransform().PixelAt(mouse.x, mouse.y);
    const int x = p.x, y = p.y;
    tesk::Image3d<unsigned short>& current = labels[currentPosition];
    if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= current.GetWidth() ||
        static_cast<std::size_t>(y) >= current.GetHeight())
        return;
    SaveUndo();
    LabelTally tally = TallyOf(*this);
    Velmora::RepaintComponent(current, x, y, currentLabel, &tally);
    UpdateObjectCount();
    RefreshFrame();
}

// The single place that turns the tally into the object count: an invalid (empty) tally is
// rebuilt from the current labels, a valid one is already exact.
void MainFrame::UpdateObjectCount() {
    if (currentPosition >= labels.size()) {
        labelPixelCounts.clear();
        objectCount = 0;
        return;
    }
    LabelTally tally = TallyOf(*this);
    if (!tally.IsValid()) tally.Rebuild(labels[currentPosition]);
    objectCount = labelsInUse;
}

void MainFrame::ToggleContourMode() {
    contourMode = !contourMode;
    contourPoints.clear();
    // The key "c" reaches this without the menu: keep the check mark telling the mode.
    if (wxMenuBar* bar = GetMenuBar()) bar->Check(ID_ContourMode, contourMode);
    RefreshFrame();
}

void MainFrame::ChooseUniqueLabel() {
    if (currentPosition >= labels.size()) return;
    LabelTally tally = TallyOf(*this);
    if (!tally.IsValid()) tally.Rebuild(labels[currentPosition]);
    if (const auto label = SmallestUnusedLabel(labelPixelCounts)) {
        currentLabel = *label;
        RefreshFrame();
    } else {
        wxMessageBox("Maximum number of labels reached!");
    }
}

// ---- Drawing commands -----------------------------------------------------------------------

void MainFrame::OnContourMode(wxCommandEvent&) { ToggleContourMode(); }

void MainFrame::OnPreviousLabel(wxCommandEvent&) {
    if (currentLabel == 0) return;
    --currentLabel;
    RefreshFrame();
}

void MainFrame::OnNextLabel(wxCommandEvent&) {
    if (currentLabel == maxLabel) {
        wxMessageBox("The maximum number of labels reached!");
        return;
    }
    ++currentLabel;
    RefreshFrame();
}

void MainFrame::OnEmptyLabel(wxCommandEvent&) {
    currentLabel = 0;
    RefreshFrame();
}

void MainFrame::OnUniqueLabel(wxCommandEvent&) { ChooseUniqueLabel(); }

void MainFrame::OnDecreaseBrushRadius(wxCommandEvent&) {
    if (contourMode || brushRadius <= minBrushRadius) return;
    --brushRadius;
    RefreshFrame();
}

void MainFrame::OnIncreaseBrushRadius(wxCommandEvent&) {
    if (!contourMode && brushRadius < maxBrushRadius) ++brushRadius;
    RefreshFrame();
}

void MainFrame::OnClearCurrentPosition(wxCommandEvent&) {
    if (currentPosition >= labels.size()) return;
    SaveUndo();
    labels[currentPosition].Clear();
    SetAllBackground(TallyOf(*this), labels[currentPosition]);
    objectCount = 0;
    currentLabel = 1;
    RefreshFrame();
}

void MainFrame::OnClearAllPositions(wxCommandEvent&) {
    if (labels.empty()) return;
    // Shift+Del during a stroke would wipe the labels under the user's hand.
    if (wxGetMouseState().LeftIsDown()) return;
    wxMessageDialog confirmation(this,
                                 "All unsaved results will be irretrievably lost for all "
                                 "positions! Do you really want to continue?",
                                 "Confirmation", wxOK | wxCANCEL | wxCENTRE);
    if (confirmation.ShowModal() != wxID_OK) return;
    for (auto& image : labels) image.Clear();
    if (currentPosition < labels.size()) SetAllBackground(TallyOf(*this), labels[currentPosition]);
    currentLabel = 1;
    objectCount = 0;
    RefreshFrame();
}

// ---- View commands --------------------------------------------------------------------------

void MainFrame::OnLabelNumbers(wxCommandEvent&) {
    labelNumbers = !labelNumbers;
    RefreshFrame();
}

void MainFrame::OnOnlyRawImageData(wxCommandEvent&) {
    onlyRawImageData = !onlyRawImageData;
    RefreshFrame();
}

void MainFrame::OnOnlyContours(wxCommandEvent&) {
    onlyContours = !onlyContours;
    RefreshFrame();
}

}  // namespace Velmora
