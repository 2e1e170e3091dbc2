// The main window: owns the position store, the drawing and view state, the undo history, the
// analysis parameters and the canvas. Handlers are split over several files by subject:
//   mainframe.cpp        construction, menus, event table, status bar, close, keys, loading,
//                        navigation, zoom
//   mainframe_edit.cpp   drawing and view commands, label editing operations
//   mainframe_dialogs.cpp parameters dialog, help dialogs
//   mainframe_files.cpp  segmentation results files, quantitative and image export
//   mainframe_batch.cpp  detection and segmentation commands
#pragma once

#include <wx/frame.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/choosers.h"
#include "app/dlg_params.h"
#include "data/run_record.h"
#include "canvas/canvas_host.h"
#include "detection/parameters.h"
#include "editing/label_history.h"
#include "editing/view_transform.h"
#include "imagelib/image3d.h"

class wxCloseEvent;
class wxCommandEvent;
class wxDC;
class wxFocusEvent;
class wxKeyEvent;
class wxMouseEvent;

namespace Velmora {

class SingleImageCanvas;
class SizeDistributionWindow;

// Menu command identifiers (20011 is not used).
enum MenuId : int {
    ID_OpenImages = 20001,
    ID_LoadSegmentationResults = 20002,
    ID_SaveSegmentationResults = 20003,
    ID_LoadSegmentationResultsFromFolder = 20004,
    ID_SaveSegmentationResultsToFolder = 20005,
    ID_ExportQuantitativeResults = 20006,
    ID_ExportImageResults = 20007,
    ID_ExportImageResultsToFolder = 20008,
    ID_Quit = 20009,
    ID_LabelNumbers = 20010,
    ID_OnlyRawImageData = 20012,
    ID_OnlyContours = 20013,
    ID_PreviousLabel = 20014,
    ID_NextLabel = 20015,
    ID_EmptyLabel = 20016,
    ID_UniqueLabel = 20017,
    ID_DecreaseBrushRadius = 20018,
    ID_IncreaseBrushRadius = 20019,
    ID_ContourMode = 20020,
    ID_Parameters = 20021,
    ID_DetectExosomesSingle = 20022,
    ID_DetectExosomesAll = 20023,
    ID_DetectExosomesEmpty = 20024,
    ID_SegmentExosomesSingle = 20025,
    ID_SegmentExosomesAll = 20026,
    ID_ClearCurrentPosition = 20027,
    ID_ClearAllPositions = 20028,
    ID_Controls = 20029,
    ID_About = 20030,
    ID_DeleteObject = 20031,
    ID_Undo = 20032,
    ID_Redo = 20033,
    ID_FillOpacity25 = 20034,
    ID_FillOpacity50 = 20035,
    ID_FillOpacity100 = 20036,
    ID_ExportSizeSummary = 20041,
    ID_SizeDistribution = 20042,
    ID_SetPixelSize = 20043,
};

struct Rgb {
    unsigned char red, green, blue;
};

// The client size for a first image of imageWidth x imageHeight on a screen of screenWidth x
// screenHeight: the image plus a 4-pixel margin, at most 85 % of the screen (single precision,
// truncated) in each direction.
wxSize InitialClientSize(int screenWidth, int screenHeight, std::size_t imageWidth,
                         std::size_t imageHeight);

// The width the toolkit needs to show `window` whole (for the menu bar: every menu title).
int NaturalWidth(wxWindow* window);

class MainFrame : public wxFrame, public CanvasHost {
public:
    MainFrame(const wxString& title, wxWindowID id);
    ~MainFrame() override;

    // Replaces the positions by the images at `paths` (UTF-8), as "Open images..." does after
    // its chooser: the program's own "seg_" and "export_" files are skipped with a warning,
    // unreadable files are reported, and when none loads the positions stay. The files named on
    // the command line (a desktop's "Open with") come in here.
    void OpenImages(const wxArrayString& paths);

    // ---- State (public so that the GUI tests can set up and inspect it) ----------------------
    std::vector<tesk::Image3d<float>> images;
    std::vector<tesk::Image3d<unsigned short>> labels;
    wxArrayString imagePaths;
    std::uint64_t currentPosition = 0;
    unsigned short currentLabel = 1;
    int brushRadius = 10;
    bool onlyRawImageData = false;
    bool onlyContours = true;
    bool labelNumbers = false;
    std::uint64_t objectCount = 0;
    bool contourMode = false;
    std::vector<std::uint64_t> contourPoints;
    // Undo and redo per position (index = position), and the brush stroke being recorded on
    // the current position with the image pixel of its last event.
    std::vector<LabelHistory> histories;
    // The undo memory of all positions together (tests make it small).
    std::size_t historyBudgetBytes = kTotalHistoryBytes;
    // Per position (index = position; missing = false): labels changed since its "seg_" file
    // was last saved or loaded. Every recorded step but a load sets it, undo and redo too, so
    // an undo back to the saved labels still counts as unsaved.
    std::vector<bool> unsaved;
    PendingEdit pendingEdit;
    std::optional<PixelPoint> lastBrushPoint;
    // Opacity of filled regions in percent (25, 50 or 100); exports use it too.
    int fillOpacityPercent = 100;
    AnalysisParameters parameters;
    int scrollStep = 50;
    float zoomBase = 1.2f;
    float zoomScale = 1.0f;
    int zoomLevel = 0;
    int minZoomLevel = -13;
    int maxZoomLevel = 13;
    SingleImageCanvas* canvas = nullptr;

    // Per-label pixel counts of labels[currentPosition] (index = label value), kept up to date
    // by the editing operations so that the object count after a brush event needs no rescan.
    // Empty when not valid; UpdateObjectCount rebuilds it then.
    std::vector<std::uint64_t> labelPixelCounts;
    std::uint64_t labelsInUse = 0;

    // Per position: where its labels came from and a revision that changes with them, kept
    // by LabelsChanged. Tests that fill the store directly may leave it shorter than `labels`;
    // ProvenanceOf fills the gap.
    std::vector<LabelProvenance> provenance;
    std::uint64_t labelRevisions = 0;  // the last revision handed out, unique over all loadings
    SizeDistributionWindow* sizeDistribution = nullptr;  // while it is open

    // Where the file and folder dialogs come from; tests replace it.
    std::unique_ptr<Choosers> choosers;

    // ---- Services used by the canvas and the commands ----------------------------------------
    void UpdateStatusBar() override;
    void ShowPosition(std::uint64_t index);
    void NextPosition();
    void SetZoomLevel(int level);
    std::uint64_t CountObjects(std::uint64_t k) const;
    Rgb GetLabelColour(unsigned short label) const;
    void RefreshFrame() override;  // Refresh without erasing the background

    // What the canvas reads and calls (mainframe_edit.cpp).
    CanvasState GetCanvasState() const override;
    bool AcceptsCanvasInput() const override;
    void PickLabel(unsigned short label) override;
    void BeginStroke() override;
    void PaintAt(int x, int y) override;
    void AddContourPoint(std::uint64_t index) override;
    void EndStroke() override;

    // Label editing (mainframe_edit.cpp).
    void Undo();  // keys Backspace and Ctrl+Z
    void Redo();  // keys Ctrl+Shift+Z and Ctrl+Y
    void DeleteObject();  // key Del: the object under the pointer
    LabelHistory& HistoryOf(std::uint64_t k);
    // Records the change of labels[k] from `before` as one undo step of position k (nothing
    // when no pixel changed). Every command that replaces or rewrites labels calls it.
    // `change` tells the record where the new labels came from.
    bool RecordLabelChange(std::uint64_t k, const tesk::Image3d<unsigned short>& before,
                           LabelChange change = LabelChange::Edited);
    // Closes the brush stroke in progress as one step. Called before anything else touches
    // the labels or the current position changes.
    void CommitPendingEdit();
    // The one place every recorded step, undo and redo of position k passes through: the
    // history menu, the provenance, the unsaved mark and the title follow it.
    void LabelsChanged(std::uint64_t k, LabelChange change = LabelChange::Edited);
    void SetUnsaved(std::uint64_t k, bool value);
    // True when some position holds labels not saved since they changed.
    bool AnyUnsaved() const;
    // "Position [k/n] - <path>", with a leading "*" while anything is unsaved; the program's
    // name without positions.
    void UpdateTitle();
    // "Undo: n" / "Redo: n" in the Drawing menu, greyed when there is nothing.
    void UpdateHistoryMenu();
    void StampBrush(int x, int y, unsigned short label, int radius);
    void FillContour();
    void RepaintComponent();
    void UpdateObjectCount();
    void ToggleContourMode();  // menu command and key "c"
    void ChooseUniqueLabel();

    // Files and exports (mainframe_files.cpp); no folder = next to each input.
    void LoadSegmentationResults(const std::optional<wxString>& folder);
    void SaveSegmentationResults(const std::optional<wxString>& folder);
    void ImageExport(const std::optional<wxString>& folder);

    // Label provenance and the results derived from all positions (mainframe_results.cpp).
    void NoteLabelProvenance(std::uint64_t k, LabelChange change);  // from LabelsChanged
    void ResetLabelProvenance();  // after loading: every position new, without labels
    const LabelProvenance& ProvenanceOf(std::uint64_t k);
    // After the labels of position k were replaced by `step`: the parameters it ran with and
    // what the detection options reported, for the record.
    void NoteAnalysis(std::uint64_t k, AnalysisStep step, const AnalysisParameters& parameters,
                      const DetectionReport& report);
    std::vector<std::string> TableFileNames() const;  // imagePaths as the table writes them
    // Writes the record of a table just written to `tablePath` (its object counts per
    // position); a failure is logged.
    void WriteRecordOfTable(const std::string& tablePath,
                            const std::vector<std::size_t>& objectCounts);

    // Pixel sizes set by the user (mainframe_pixel_size.cpp). A seg_ file loaded for position k
    // whose image has no calibration of its own gives it the file's pixel size, as set by the
    // user (the program writes one there only for such images).
    void AdoptSavedPixelSize(std::uint64_t k, const tesk::Resolution& fileResolution);
    void OnSetPixelSize(wxCommandEvent& event);

    // Where the parameters dialog takes the expected diameter from: the labels and the image of
    // the current position (nothing without positions). The functions refer to the frame's
    // store and are called while the dialog is open.
    DiameterSources CurrentDiameterSources();

    // The call every long command queues: enable the frame and give it the keyboard focus.
    void QueueEnable();

    // Greys the commands that need an image while the store is empty, and enables them again.
    void EnableImageCommands();

    // Tells in status field 0 what a command has written (the menus' help texts use the field
    // too, while a menu is open).
    void ReportInStatus(const wxString& text);

    // ---- Event handlers ---------------------------------------------------------------------
    void OnFocus(wxFocusEvent& event);
    void OnMouseWheel(wxMouseEvent& event) override;
    void OnChar(wxKeyEvent& event) override;
    void OnClose(wxCloseEvent& event);

    void OnOpenImages(wxCommandEvent& event);
    void OnLoadSegmentationResults(wxCommandEvent& event);
    void OnLoadSegmentationResultsFromFolder(wxCommandEvent& event);
    void OnSaveSegmentationResults(wxCommandEvent& event);
    void OnSaveSegmentationResultsToFolder(wxCommandEvent& event);
    void OnExportQuantitativeResults(wxCommandEvent& event);
    void OnExportSizeSummary(wxCommandEvent& event);
    void OnExportImageResults(wxCommandEvent& event);
    void OnExportImageResultsToFolder(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);

    void OnLabelNumbers(wxCommandEvent& event);
    void OnOnlyRawImageData(wxCommandEvent& event);
    void OnOnlyContours(wxCommandEvent& event);
    void OnContourMode(wxCommandEvent& event);
    void OnPreviousLabel(wxCommandEvent& event);
    void OnNextLabel(wxCommandEvent& event);
    void OnEmptyLabel(wxCommandEvent& event);
    void OnUniqueLabel(wxCommandEvent& event);
    void OnDecreaseBrushRadius(wxCommandEvent& event);
    void OnIncreaseBrushRadius(wxCommandEvent& event);
    void OnClearCurrentPosition(wxCommandEvent& event);
    void OnClearAllPositions(wxCommandEvent& event);
    void OnDeleteObject(wxCommandEvent& event);
    void OnUndo(wxCommandEvent& event);
    void OnRedo(wxCommandEvent& event);
    void OnFillOpacity(wxCommandEvent& event);

    void OnParameters(wxCommandEvent& event);
    void OnDetectExosomesSingle(wxCommandEvent& event);
    void OnDetectExosomesAll(wxCommandEvent& event);
    void OnDetectExosomesEmpty(wxCommandEvent& event);
    void OnSegmentExosomesSingle(wxCommandEvent& event);
    void OnSegmentExosomesAll(wxCommandEvent& event);
    void OnSizeDistribution(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);

private:
    void CreateMenuBar();

    wxDECLARE_EVENT_TABLE();
};

}  // namespace Velmora
