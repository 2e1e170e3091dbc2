// Label editing on the current position and the drawing and view commands.
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstddef>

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
    state.fillOpacityPercent = fillOpacityPercent;
    return state;
}

bool MainFrame::AcceptsCanvasInput() const { return IsEnabled(); }

void MainFrame::PickLabel(unsigned short label) { currentLabel = label; }

// A press starts one undo step; a stroke whose release was not seen ends here.
void MainFrame::BeginStroke() {
    CommitPendingEdit();
    if (currentPosition < labels.size() && !contourMode) pendingEdit.Begin();
}

// Discs along the line from the previous event's pixel, so that the stroke stays continuous
// however fast the mouse moves.
void MainFrame::PaintAt(int x, int y) {
    if (currentPosition >= labels.size()) return;
    tesk::Image3d<unsigned short>& current = labels[currentPosition];
    // A drag that entered the canvas with the button already down starts its own step.
    if (!pendingEdit.IsOpen()) pendingEdit.Begin();
    const PixelPoint from = lastBrushPoint.value_or(PixelPoint{x, y});
    pendingEdit.Touch(current, StrokeRect(from.x, from.y, x, y, brushRadius, current.GetWidth(),
                                          current.GetHeight()));
    LabelTally tally = TallyOf(*this);
    StampStroke(current, from.x, from.y, x, y, currentLabel, brushRadius, &tally);
    lastBrushPoint = PixelPoint{x, y};
    UpdateObjectCount();
}

void MainFrame::AddContourPoint(std::uint64_t index) { contourPoints.push_back(index); }

void MainFrame::EndStroke() {
    if (contourMode)
        FillContour();
    else
        CommitPendingEdit();
}

// ---- Undo and redo --------------------------------------------------------------------------

LabelHistory& MainFrame::HistoryOf(std::uint64_t k) {
    if (histories.size() < labels.size()) histories.resize(labels.size());
    return histories[k];
}

void MainFrame::LabelsChanged(std::uint64_t k, LabelChange change) {
    // Each position's history has its own limits; this keeps all of them together within one
    // budget, the oldest steps of any position going first.
    TrimHistories(histories, currentPosition, historyBudgetBytes);
    UpdateHistoryMenu();
    NoteLabelProvenance(k, change);
    SetUnsaved(k, change != LabelChange::Loaded);
    UpdateTitle();
}

void MainFrame::SetUnsaved(std::uint64_t k, bool value) {
    if (k >= labels.size()) return;
    if (unsaved.size() < labels.size()) unsaved.resize(labels.size(), false);
    unsaved[k] = value;
}

bool MainFrame::AnyUnsaved() const {
    const std::size_t n = std::min(unsaved.size(), labels.size());
    return std::find(unsaved.begin(), unsaved.begin() + static_cast<std::ptrdiff_t>(n), true) !=
           unsaved.begin() + static_cast<std::ptrdiff_t>(n);
}

bool MainFrame::RecordLabelChange(std::uint64_t k, const tesk::Image3d<unsigned short>& before,
                                  LabelChange change) {
    if (k >= labels.size()) return false;
    if (k == currentPosition) CommitPendingEdit();
    const bool changed = HistoryOf(k).RecordChange(before, labels[k]);
    // Detection, segmentation and loading tell where the labels came from even when they came
    // out unchanged.
    if (changed || change != LabelChange::Edited) LabelsChanged(k, change);
    return changed;
}

void MainFrame::CommitPendingEdit() {
    lastBrushPoint.reset();
    if (!pendingEdit.IsOpen()) return;
    if (currentPosition >= labels.size()) {
        pendingEdit.Abandon();
        return;
    }
    if (pendingEdit.Commit(HistoryOf(currentPosition), labels[currentPosition]))
        LabelsChanged(currentPosition);
}

void MainFrame::UpdateHistoryMenu() {
    wxMenuBar* bar = GetMenuBar();
    if (!bar || !bar->FindItem(ID_Undo)) return;
    const bool any = currentPosition < labels.size();
    const std::size_t undo = any ? HistoryOf(currentPosition).UndoCount() : 0;
    const std::size_t redo = any ? HistoryOf(currentPosition).RedoCount() : 0;
    // Only a changed text is set: every repaint passes here.
    const wxString undoText = wxString::Format("Undo: %zu\tCtrl+Z", undo);
    const wxString redoText = wxString::Format("Redo: %zu\tCtrl+Y", redo);
    if (bar->GetLabel(ID_Undo) != undoText) bar->SetLabel(ID_Undo, undoText);
    if (bar->GetLabel(ID_Redo) != redoText) bar->SetLabel(ID_Redo, redoText);
    if (bar->IsEnabled(ID_Undo) != (undo > 0)) bar->Enable(ID_Undo, undo > 0);
    if (bar->IsEnabled(ID_Redo) != (redo > 0)) bar->Enable(ID_Redo, redo > 0);
}

namespace {

// One undo or redo step on the current position, keeping the tally exact.
template <class Step>
void StepHistory(MainFrame& frame, Step step) {
    if (!frame.contourPoints.empty() || frame.currentPosition >= frame.labels.size()) return;
    frame.CommitPendingEdit();
    LabelTally tally = TallyOf(frame);
    if (!step(frame.HistoryOf(frame.currentPosition), frame.labels[frame.currentPosition], tally))
        return;
    frame.UpdateObjectCount();
    frame.LabelsChanged(frame.currentPosition);
    frame.RefreshFrame();
}

}  // namespace

void MainFrame::Undo() {
    StepHistory(*this, [](LabelHistory& h, auto& l, LabelTally& t) { return h.Undo(l, &t); });
}

void MainFrame::Redo() {
    StepHistory(*this, [](LabelHistory& h, auto& l, LabelTally& t) { return h.Redo(l, &t); });
}

void MainFrame::DeleteObject() {
    if (!contourPoints.empty() || currentPosition >= labels.size()) return;
    CommitPendingEdit();
    const wxPoint mouse = canvas->PointerPosition();
    const PixelPoint p = canvas->GetViewTransform().PixelAt(mouse.x, mouse.y);
    tesk::Image3d<unsigned short>& current = labels[currentPosition];
    std::vector<unsigned short> before;
    LabelTally tally = TallyOf(*this);
    const PixelRect rect = EraseObject(current, p.x, p.y, &tally, &before);
    if (HistoryOf(currentPosition).Record(current, rect, std::move(before)))
        LabelsChanged(currentPosition);
    UpdateObjectCount();
    RefreshFrame();
}

// ---- Label editing --------------------------------------------------------------------------

void MainFrame::StampBrush(int x, int y, unsigned short label, int radius) {
    if (currentPosition >= labels.size()) return;
    tesk::Image3d<unsigned short>& current = labels[currentPosition];
    // A disc of its own is one step; inside a stroke it belongs to the stroke's step.
    PendingEdit single;
    PendingEdit& edit = pendingEdit.IsOpen() ? pendingEdit : single;
    if (!edit.IsOpen()) edit.Begin();
    edit.Touch(current, BrushRect(x, y, radius, current.GetWidth(), current.GetHeight()));
    LabelTally tally = TallyOf(*this);
    Velmora::StampBrush(current, x, y, label, radius, &tally);
    if (&edit == &single && single.Commit(HistoryOf(currentPosition), current))
        LabelsChanged(currentPosition);
}

void MainFrame::FillContour() {
    if (contourPoints.empty() || currentPosition >= labels.size()) return;
    tesk::Image3d<unsigned short>& current = labels[currentPosition];
    PendingEdit edit;
    edit.Begin();
    edit.Touch(current, ContourRect(current, contourPoints));
    LabelTally tally = TallyOf(*this);
    Velmora::FillContour(current, contourPoints, currentLabel, &tally);
    contourPoints.clear();
    if (edit.Commit(HistoryOf(currentPosition), current)) LabelsChanged(currentPosition);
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
    CommitPendingEdit();
    // The fill does not say what it reached: the step is found by comparison.
    const tesk::Image3d<unsigned short> before = current;
    LabelTally tally = TallyOf(*this);
    Velmora::RepaintComponent(current, x, y, currentLabel, &tally);
    RecordLabelChange(currentPosition, before);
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

void MainFrame::OnDeleteObject(wxCommandEvent&) { DeleteObject(); }

void MainFrame::OnUndo(wxCommandEvent&) { Undo(); }

void MainFrame::OnRedo(wxCommandEvent&) { Redo(); }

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
    CommitPendingEdit();
    const tesk::Image3d<unsigned short> before = labels[currentPosition];
    labels[currentPosition].Clear();
    RecordLabelChange(currentPosition, before);
    SetAllBackground(TallyOf(*this), labels[currentPosition]);
    objectCount = 0;
    currentLabel = 1;
    RefreshFrame();
}

void MainFrame::OnClearAllPositions(wxCommandEvent&) {
    if (labels.empty()) return;
    // Shift+Del during a stroke would wipe the labels under the user's hand.
    if (wxGetMouseState().LeftIsDown()) return;
    if (AnyUnsaved()) {
        wxMessageDialog confirmation(this,
                                     "All unsaved results will be irretrievably lost for all "
                                     "positions! Do you really want to continue?",
                                     "Confirmation", wxOK | wxCANCEL | wxCENTRE);
        if (confirmation.ShowModal() != wxID_OK) return;
    }
    CommitPendingEdit();
    // One step per position: each position's history undoes its own clear.
    for (std::uint64_t k = 0; k < labels.size(); ++k) {
        const tesk::Image3d<unsigned short> before = labels[k];
        labels[k].Clear();
        RecordLabelChange(k, before);
    }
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

void MainFrame::OnFillOpacity(wxCommandEvent& event) {
    fillOpacityPercent = event.GetId() == ID_FillOpacity25   ? 25
                         : event.GetId() == ID_FillOpacity50 ? 50
                                                             : 100;
    // Also when the command comes from elsewhere than the menu, its mark tells the setting.
    if (wxMenuBar* bar = GetMenuBar()) bar->Check(event.GetId(), true);
    RefreshFrame();
}

}  // namespace Velmora
