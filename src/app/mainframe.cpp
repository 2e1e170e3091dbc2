// Construction, menus, event table, status bar, closing, key dispatch, image loading, position
// switching and zoom of the main frame.
#include "app/mainframe.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "app/app_log.h"
#include "canvas/single_image_canvas.h"
#include "data/image_loading.h"
#include "data/label_files.h"
#include "data/messages.h"
#include "data/overlay.h"
#include "data/result_paths.h"

namespace Velmora {

namespace {

constexpr int statusFieldCount = 6;
// The least widths of the fields; each of fields 1 to 5 is widened to fit its widest text.
constexpr int statusWidths[statusFieldCount] = {-1, 120, 60, 60, 80, 100};
constexpr const char* widestStatusTexts[statusFieldCount] = {
    nullptr,          "Pixel size: 1000.0x1000.0 nm (set)",
    "Label: 65535",   "Radius: 100",
    "Objects: 65535", "Mode: Contour"};

// Widths at which no field of `bar` cuts its text, in the bar's own font. The status bar pads
// the text on both sides and draws the size grip inside the last field.
void FitStatusWidths(wxStatusBar* bar) {
    int widths[statusFieldCount];
    const int padding = 2 * bar->GetBorderX() + 12;
    for (int i = 0; i < statusFieldCount; ++i) {
        widths[i] = statusWidths[i];
        if (!widestStatusTexts[i]) continue;
        int needed = bar->GetTextExtent(widestStatusTexts[i]).x + padding;
        if (i == statusFieldCount - 1) needed += 2 * bar->GetCharHeight();
        widths[i] = std::max(widths[i], needed);
    }
    bar->SetStatusWidths(statusFieldCount, widths);
}

// wxGTK defers the first show of a frame until the window manager reports its decorations, and
// realizes the window for that with a placeholder allocation 2 pixels wide, which GTK later
// hands to the menu bar ("gtk_distribute_natural_allocation: assertion 'extra_space >= 0'").
// Realized by GTK itself beforehand, the window gets its real size at once and the show is not
// deferred. Looked up at run time: the GTK headers are not part of the build.
void RealizeNativeWindow(wxWindow* window) {
#ifdef __WXGTK__
    using Realize = void (*)(void*);
    if (auto realize = reinterpret_cast<Realize>(dlsym(RTLD_DEFAULT, "gtk_widget_realize")))
        realize(window->GetHandle());
#else
    (void)window;
#endif
}

// Commands that do nothing without an image: greyed while the store is empty. A new command that
// needs an image belongs here.
constexpr int commandsNeedingImages[] = {
    ID_LoadSegmentationResults,    ID_LoadSegmentationResultsFromFolder,
    ID_SaveSegmentationResults,    ID_SaveSegmentationResultsToFolder,
    ID_ExportQuantitativeResults,  ID_ExportImageResults,
    ID_ExportImageResultsToFolder, ID_UniqueLabel,
    ID_ClearCurrentPosition,       ID_ClearAllPositions,
    ID_DetectExosomesSingle,       ID_DetectExosomesAll,
    ID_DetectExosomesEmpty,        ID_SegmentExosomesSingle,
    ID_SegmentExosomesAll,         ID_DeleteObject,
    ID_SetPixelSize,
};

// Room kept for status field 0 (help texts and what was written) in the least frame width.
constexpr int minimumMessageFieldWidth = 160;
// Least height of the canvas in the least frame size.
constexpr int minimumCanvasHeight = 120;

}  // namespace

int NaturalWidth(wxWindow* window) {
#ifdef __WXGTK__
    // wxMenuBar reports no best size under GTK; the widget knows its width.
    using PreferredWidth = void (*)(void*, int*, int*);
    if (auto preferred = reinterpret_cast<PreferredWidth>(
            dlsym(RTLD_DEFAULT, "gtk_widget_get_preferred_width"))) {
        int minimum = 0, natural = 0;
        preferred(window->GetHandle(), &minimum, &natural);
        return std::max(minimum, natural);
    }
#endif
    return window->GetBestSize().x;
}

wxSize InitialClientSize(int screenWidth, int screenHeight, std::size_t imageWidth,
                         std::size_t imageHeight) {
    const auto limitW = static_cast<long long>(0.85f * static_cast<float>(screenWidth));
    const auto limitH = static_cast<long long>(0.85f * static_cast<float>(screenHeight));
    const auto w = std::min(limitW, static_cast<long long>(imageWidth) + 4);
    const auto h = std::min(limitH, static_cast<long long>(imageHeight) + 4);
    return wxSize(static_cast<int>(w), static_cast<int>(h));
}

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_KILL_FOCUS(MainFrame::OnFocus)
    EVT_SET_FOCUS(MainFrame::OnFocus)
    EVT_MOUSEWHEEL(MainFrame::OnMouseWheel)
    EVT_CHAR(MainFrame::OnChar)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_MENU(ID_OpenImages, MainFrame::OnOpenImages)
    EVT_MENU(ID_LoadSegmentationResults, MainFrame::OnLoadSegmentationResults)
    EVT_MENU(ID_LoadSegmentationResultsFromFolder, MainFrame::OnLoadSegmentationResultsFromFolder)
    EVT_MENU(ID_SaveSegmentationResults, MainFrame::OnSaveSegmentationResults)
    EVT_MENU(ID_SaveSegmentationResultsToFolder, MainFrame::OnSaveSegmentationResultsToFolder)
    EVT_MENU(ID_ExportQuantitativeResults, MainFrame::OnExportQuantitativeResults)
    EVT_MENU(ID_ExportSizeSummary, MainFrame::OnExportSizeSummary)
    EVT_MENU(ID_ExportImageResults, MainFrame::OnExportImageResults)
    EVT_MENU(ID_ExportImageResultsToFolder, MainFrame::OnExportImageResultsToFolder)
    EVT_MENU(ID_Quit, MainFrame::OnQuit)
    EVT_MENU(ID_LabelNumbers, MainFrame::OnLabelNumbers)
    EVT_MENU(ID_OnlyRawImageData, MainFrame::OnOnlyRawImageData)
    EVT_MENU(ID_OnlyContours, MainFrame::OnOnlyContours)
    EVT_MENU(ID_ContourMode, MainFrame::OnContourMode)
    EVT_MENU(ID_PreviousLabel, MainFrame::OnPreviousLabel)
    EVT_MENU(ID_NextLabel, MainFrame::OnNextLabel)
    EVT_MENU(ID_EmptyLabel, MainFrame::OnEmptyLabel)
    EVT_MENU(ID_UniqueLabel, MainFrame::OnUniqueLabel)
    EVT_MENU(ID_DecreaseBrushRadius, MainFrame::OnDecreaseBrushRadius)
    EVT_MENU(ID_IncreaseBrushRadius, MainFrame::OnIncreaseBrushRadius)
    EVT_MENU(ID_ClearCurrentPosition, MainFrame::OnClearCurrentPosition)
    EVT_MENU(ID_ClearAllPositions, MainFrame::OnClearAllPositions)
    EVT_MENU(ID_DeleteObject, MainFrame::OnDeleteObject)
    EVT_MENU(ID_Undo, MainFrame::OnUndo)
    EVT_MENU(ID_Redo, MainFrame::OnRedo)
    EVT_MENU_RANGE(ID_FillOpacity25, ID_FillOpacity100, MainFrame::OnFillOpacity)
    EVT_MENU(ID_Parameters, MainFrame::OnParameters)
    EVT_MENU(ID_SetPixelSize, MainFrame::OnSetPixelSize)
    EVT_MENU(ID_DetectExosomesSingle, MainFrame::OnDetectExosomesSingle)
    EVT_MENU(ID_DetectExosomesAll, MainFrame::OnDetectExosomesAll)
    EVT_MENU(ID_DetectExosomesEmpty, MainFrame::OnDetectExosomesEmpty)
    EVT_MENU(ID_SegmentExosomesSingle, MainFrame::OnSegmentExosomesSingle)
    EVT_MENU(ID_SegmentExosomesAll, MainFrame::OnSegmentExosomesAll)
    EVT_MENU(ID_SizeDistribution, MainFrame::OnSizeDistribution)
    EVT_MENU(ID_Controls, MainFrame::OnHelp)
    EVT_MENU(ID_About, MainFrame::OnHelp)
wxEND_EVENT_TABLE()
    // clang-format on

    MainFrame::MainFrame(const wxString& title, wxWindowID id)
    : wxFrame(nullptr, id, title), choosers(std::make_unique<Choosers>()) {
    CreateMenuBar();

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    canvas = new SingleImageCanvas(this, this);
    canvas->SetDoubleBuffered(true);
    canvas->SetVirtualSize(0, 0);
    sizer->Add(canvas, 1, wxEXPAND, 0);
    SetSizer(sizer);

    FitStatusWidths(CreateStatusBar(statusFieldCount));
    UpdateStatusBar();

    wxMenuBar* bar = GetMenuBar();
    bar->Check(ID_OnlyRawImageData, onlyRawImageData);
    bar->Check(ID_OnlyContours, onlyContours);
    bar->Check(ID_LabelNumbers, labelNumbers);
    bar->Check(ID_ContourMode, contourMode);
    UpdateHistoryMenu();

    SetSize(500, 500);
    RealizeNativeWindow(this);

    // Never so small that the menu bar or the status bar is cut (a small first image would
    // otherwise size the frame below both).
    wxStatusBar* status = GetStatusBar();
    int statusWidth = minimumMessageFieldWidth;
    for (int i = 1; i < statusFieldCount; ++i) statusWidth += status->GetStatusWidth(i);
    SetMinClientSize(wxSize(std::max(NaturalWidth(bar), statusWidth),
                            status->GetSize().y + minimumCanvasHeight));
    EnableImageCommands();
}

void MainFrame::EnableImageCommands() {
    wxMenuBar* bar = GetMenuBar();
    if (!bar) return;
    for (int id : commandsNeedingImages)
        if (bar->FindItem(id)) bar->Enable(id, !images.empty());
}

void MainFrame::ReportInStatus(const wxString& text) { SetStatusText(text, 0); }

MainFrame::~MainFrame() {
    // The canvas goes first: it points into the position store released after it.
    delete canvas;
    canvas = nullptr;
}

void MainFrame::CreateMenuBar() {
    auto* file = new wxMenu;
    file->Append(ID_OpenImages, "Open images...\tCtrl+O", "Select images to be analyzed.");
    file->AppendSeparator();
    file->Append(ID_LoadSegmentationResults, "Load segmentation results\tCtrl+L",
                 "Load segmentation results for individual positions.");
    file->Append(ID_LoadSegmentationResultsFromFolder,
                 "Load segmentation results from folder...\tCtrl+Shift+L",
                 "Load segmentation results for individual positions from a folder.");
    file->Append(ID_SaveSegmentationResults, "Save segmentation results\tCtrl+S",
                 "Save segmentation results for individual positions.");
    file->Append(ID_SaveSegmentationResultsToFolder,
                 "Save segmentation results to folder...\tCtrl+Shift+S",
                 "Save segmentation results for individual positions to a folder.");
    file->AppendSeparator();
    file->Append(ID_ExportQuantitativeResults, "Export quantitative results...\tCtrl+E",
                 "Export quantitative results to a text file.");
    file->Append(ID_ExportSizeSummary, "Export size summary...",
                 "Export the size distribution of every position to a text file.");
    file->Append(ID_ExportImageResults, "Export image results\tCtrl+I", "Export image results.");
    file->Append(ID_ExportImageResultsToFolder, "Export image results to folder...\tCtrl+Shift+I",
                 "Export image results.");
    file->AppendSeparator();
    file->Append(ID_Quit, "Quit\tCtrl+Q", "Quit the application.");

    auto* view = new wxMenu;
    view->AppendCheckItem(ID_LabelNumbers, "Label numbers\tF5", "Display label numbers.");
    view->AppendSeparator();
    view->AppendCheckItem(ID_OnlyRawImageData, "Only raw image data\tF6",
                          "Display only raw image data without labels.");
    view->AppendCheckItem(ID_OnlyContours, "Only contours\tF7",
                          "Display either contours or complete components");
    auto* opacity = new wxMenu;
    opacity->AppendRadioItem(ID_FillOpacity25, "25 %");
    opacity->AppendRadioItem(ID_FillOpacity50, "50 %");
    opacity->AppendRadioItem(ID_FillOpacity100, "100 %");
    opacity->Check(ID_FillOpacity100, true);
    view->AppendSubMenu(opacity, "Fill opacity", "Opacity of the filled regions.");

    auto* drawing = new wxMenu;
    drawing->AppendCheckItem(ID_ContourMode, "Contour mode\tC",
                             "Switch between the Contour and Brush modes.");
    drawing->AppendSeparator();
    drawing->Append(ID_PreviousLabel, "Previous label\tF1");
    drawing->Append(ID_NextLabel, "Next label\tF2");
    drawing->Append(ID_EmptyLabel, "Empty label\tE");
    drawing->Append(ID_UniqueLabel, "Unique label\tU",
                    "Find a label not used at the current position.");
    drawing->AppendSeparator();
    drawing->Append(ID_DecreaseBrushRadius, "Decrease brush radius\tF3");
    drawing->Append(ID_IncreaseBrushRadius, "Increase brush radius\tF4");
    drawing->AppendSeparator();
    drawing->Append(ID_Undo, "Undo: 0\tCtrl+Z", "Undo the last change of the labels.");
    drawing->Append(ID_Redo, "Redo: 0\tCtrl+Y", "Redo the last undone change of the labels.");
    drawing->AppendSeparator();
    drawing->Append(ID_DeleteObject, "Delete object\tDel",
                    "Remove the object under the mouse pointer.");
    drawing->Append(ID_ClearCurrentPosition, "Clear current position\tCtrl+Del",
                    "Discard all labels from the current position.");
    drawing->Append(ID_ClearAllPositions, "Clear all positions\tShift+Del",
                    "Discard all labels from all positions.");

    auto* analysis = new wxMenu;
    analysis->Append(ID_Parameters, "Parameters...\tCtrl+P",
                     "Set the parameters of the detection and segmentation routines.");
    analysis->Append(ID_SetPixelSize, "Set pixel size...",
                     "Give images without a calibration their pixel size in nanometres.");
    analysis->AppendSeparator();
    analysis->Append(ID_DetectExosomesSingle, "Detect exosomes (current position)\tCtrl+D",
                     "Run the automatic exosome detection routine for the current position.");
    analysis->Append(ID_DetectExosomesEmpty, "Detect exosomes (empty positions)\tCtrl+Alt+D",
                     "Run the automatic exosome detection routine for all empty positions.");
    analysis->Append(ID_DetectExosomesAll, "Detect exosomes (all positions)\tCtrl+Shift+D",
                     "Run the automatic exosome detection routine for all positions.");
    analysis->AppendSeparator();
    analysis->Append(ID_SegmentExosomesSingle, "Segment exosomes (current position)\tCtrl+R",
                     "Run the automatic exosome segmentation routine for the current position.");
    analysis->Append(ID_SegmentExosomesAll, "Segment exosomes (all positions)\tCtrl+Shift+R",
                     "Run the automatic exosome segmentation routine for all positions.");
    analysis->AppendSeparator();
    analysis->Append(ID_SizeDistribution, "Size distribution...",
                     "Show the histogram of the object diameters.");

    auto* help = new wxMenu;
    help->Append(ID_Controls, "Controls", "Show the list of predefined actions.");
    help->AppendSeparator();
    help->Append(ID_About, "About", "Display information about this application.");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(view, "&View");
    bar->Append(drawing, "&Drawing");
    bar->Append(analysis, "&Analysis");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

void MainFrame::UpdateStatusBar() {
    if (images.empty()) {
        SetStatusText("Pixel size: -", 1);
        SetStatusText("Label: -", 2);
        SetStatusText("Radius: -", 3);
        SetStatusText("Objects: -", 4);
        SetStatusText("Mode: -", 5);
        return;
    }
    const tesk::Resolution resolution = images[currentPosition].GetResolution();
    if (resolution.defined) {
        const float nmX = 1000.0f / resolution.x;
        const float nmY = 1000.0f / resolution.y;
        // A pixel size the user set is marked: the file itself defines none (or another).
        const bool set = resolution.source == tesk::CalibrationSource::SetByUser;
        SetStatusText(wxString::Format("Pixel size: %.1fx%.1f nm%s", static_cast<double>(nmX),
                                       static_cast<double>(nmY), set ? " (set)" : ""),
                      1);
    } else {
        SetStatusText("Pixel size: unknown", 1);
    }
    SetStatusText(wxString::Format("Label: %d", static_cast<int>(currentLabel)), 2);
    SetStatusText(wxString::Format("Radius: %d", contourMode ? 1 : brushRadius), 3);
    SetStatusText(wxString::Format("Objects: %d", static_cast<int>(objectCount)), 4);
    SetStatusText(wxString::Format("Mode: %s", contourMode ? "Contour" : "Brush"), 5);
}

void MainFrame::RefreshFrame() {
    Refresh(false);
    UpdateHistoryMenu();
    // GTK does not always pass the invalidation of a frame on to its children.
    if (canvas) canvas->Refresh(false);
}

void MainFrame::QueueEnable() {
    CallAfter([this] {
        Enable(true);
        // The canvas forwards every key to OnChar, so it is the window that takes the keys.
        if (canvas)
            canvas->SetFocus();
        else
            SetFocus();
    });
}

void MainFrame::OnFocus(wxFocusEvent&) {}

void MainFrame::OnClose(wxCloseEvent&) {
    if (images.empty() || !AnyUnsaved()) {
        Destroy();
        return;
    }
    wxMessageDialog dialog(this,
                           "After terminating the application, all unsaved results will be "
                           "irretrievably lost!\nDo you really want to continue?",
                           "Confirmation", wxOK | wxCANCEL | wxCENTRE);
    if (dialog.ShowModal() == wxID_OK) Destroy();
}

void MainFrame::OnQuit(wxCommandEvent&) { Close(true); }

void MainFrame::OnChar(wxKeyEvent& event) {
    if (!IsEnabled()) return;
    // Without positions no key of the table acts, but the key must go on to the menu
    // accelerators: consuming it here would swallow Ctrl+O and Ctrl+Q.
    if (images.empty()) {
        event.Skip();
        return;
    }
    int code = event.GetKeyCode();
    // The keypad types the same zoom characters.
    if (code == WXK_NUMPAD_ADD) code = '+';
    if (code == WXK_NUMPAD_SUBTRACT) code = '-';
    if (code == WXK_NUMPAD0) code = '0';
    switch (code) {
        case WXK_BACK:
            Undo();
            break;
        // Ctrl+Z and Ctrl+Y are menu accelerators; Ctrl+Shift+Z has no menu item and comes here.
        case WXK_CONTROL_Z:
            if (event.ShiftDown())
                Redo();
            else
                Undo();
            break;
        case WXK_CONTROL_Y:
            Redo();
            break;
        case '+':
            SetZoomLevel(zoomLevel + 1);
            break;
        case '-':
            SetZoomLevel(zoomLevel - 1);
            break;
        case '0':
            SetZoomLevel(0);
            break;
        case 'c':
            ToggleContourMode();
            break;
        case 'r':
            RepaintComponent();
            break;
        // The single-letter accelerators of the Drawing menu: GTK hands plain letters to the
        // input method, so they arrive here as characters rather than as menu commands.
        case 'e':
        case 'u': {
            wxCommandEvent command(wxEVT_MENU, code == 'e' ? ID_EmptyLabel : ID_UniqueLabel);
            command.SetEventObject(this);
            ProcessWindowEvent(command);
            break;
        }
        case WXK_END:
            ShowPosition(images.size() - 1);
            break;
        case WXK_HOME:
            ShowPosition(0);
            break;
        case WXK_PAGEUP:
            if (currentPosition > 0) ShowPosition(currentPosition - 1);
            break;
        case WXK_PAGEDOWN:
            NextPosition();
            break;
        case WXK_LEFT:
        case WXK_RIGHT:
        case WXK_UP:
        case WXK_DOWN: {
            int h = 0, v = 0;
            canvas->GetViewStart(&h, &v);
            if (code == WXK_LEFT) h -= scrollStep;
            if (code == WXK_RIGHT) h += scrollStep;
            if (code == WXK_UP) v -= scrollStep;
            if (code == WXK_DOWN) v += scrollStep;
            // The toolkit reads -1 as "keep this coordinate"; the origin is meant instead.
            canvas->Scroll(std::max(h, 0), std::max(v, 0));
            break;
        }
        default:
            event.Skip();
    }
}

void MainFrame::OnMouseWheel(wxMouseEvent& event) {
    if (!IsEnabled() || images.empty()) return;
    if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return;
    const int rotation = event.GetWheelRotation();
    if (rotation > 0)
        SetZoomLevel(zoomLevel + 1);
    else if (rotation < 0)
        SetZoomLevel(zoomLevel - 1);
}

void MainFrame::SetZoomLevel(int level) {
    zoomLevel = std::min(std::max(level, minZoomLevel), maxZoomLevel);
    const float scale =
        zoomLevel == 2 ? zoomBase * zoomBase : std::pow(zoomBase, static_cast<float>(zoomLevel));
    const float oldScale = zoomScale;
    zoomScale = scale;
    canvas->ZoomChanged(oldScale);
    RefreshFrame();
}

std::uint64_t MainFrame::CountObjects(std::uint64_t k) const {
    if (k >= labels.size()) return 0;
    return CountLabels(labels[k]);
}

Rgb MainFrame::GetLabelColour(unsigned short label) const {
    const LabelColour c = Velmora::GetLabelColour(label);
    return Rgb{c.r, c.g, c.b};
}

void MainFrame::ShowPosition(std::uint64_t index) {
    if (index >= images.size() || !contourPoints.empty()) return;
    CommitPendingEdit();
    currentPosition = index;
    objectCount = CountObjects(index);
    labelPixelCounts.clear();
    UpdateTitle();
    canvas->SetImage(&images[index]);
    canvas->SetLabels(&labels[index]);
    const auto& image = images[index];
    canvas->SetVirtualSize(static_cast<int>(static_cast<float>(image.GetWidth()) * zoomScale),
                           static_cast<int>(static_cast<float>(image.GetHeight()) * zoomScale));
    canvas->Scroll(0, 0);
    EnableImageCommands();
    // The status bar shows the new position's pixel size and object count now, not only once
    // the canvas has been painted.
    UpdateStatusBar();
    RefreshFrame();
    // Paint the new position even when the caller keeps working without returning to the event
    // loop; a nested call (from an event handled while yielding) does not yield again.
    wxTheApp->Yield(true);
}

void MainFrame::UpdateTitle() {
    if (currentPosition >= images.size() || currentPosition >= imagePaths.size()) {
        SetTitle("TEM Velmora");
        return;
    }
    SetTitle(wxString::Format("%sPosition [%d/%d] - %s", AnyUnsaved() ? "*" : "",
                              static_cast<int>(currentPosition + 1),
                              static_cast<int>(images.size()), imagePaths[currentPosition]));
}

void MainFrame::NextPosition() {
    if (currentPosition + 1 < images.size()) ShowPosition(currentPosition + 1);
}

void MainFrame::OnOpenImages(wxCommandEvent&) {
    if (!images.empty() && AnyUnsaved()) {
        wxMessageDialog dialog(this,
                               "After selecting new images, all unsaved results will be "
                               "irretrievably lost!\nDo you really want to continue?",
                               "Confirmation", wxOK | wxCANCEL | wxCENTRE);
        if (dialog.ShowModal() != wxID_OK) return;
    }
    Disable();
    wxArrayString chosen;
    if (choosers->ChooseImages(this, chosen)) OpenImages(chosen);
    QueueEnable();
}

void MainFrame::OpenImages(const wxArrayString& chosen) {
    // The program's own outputs lying beside the inputs are not micrographs.
    wxArrayString paths, skipped;
    for (const wxString& path : chosen)
        (IsResultFileName(FileNameOf(path.utf8_string())) ? skipped : paths).Add(path);
    if (!skipped.empty()) {
        const bool one = skipped.size() == 1;
        std::string text =
            std::to_string(skipped.size()) + (one ? " results file" : " results files") +
            " of this program not opened as " + (one ? "an image: " : "images: ");
        for (std::size_t i = 0; i < skipped.size(); ++i)
            text += (i ? ", " : "") + FileNameOf(skipped[i].utf8_string());
        LogWarningIn("Velmora::MainFrame::OnOpenImages", text);
    }
    if (!paths.empty()) {
        // Nothing may point into the store while it is replaced.
        canvas->SetImage(nullptr);
        canvas->SetLabels(nullptr);
        images.clear();
        labels.clear();
        imagePaths.clear();
        contourPoints.clear();
        labelPixelCounts.clear();
        histories.clear();
        unsaved.clear();
        pendingEdit.Abandon();
        // With the room reserved, adding a loaded position cannot throw half-way through.
        images.reserve(paths.size());
        labels.reserve(paths.size());
        imagePaths.reserve(paths.size());

        tesk::Image3d<float> buffer;
        for (const wxString& path : paths) {
            try {
                const InputImageNotes notes = LoadInputImage(ToFileSystemPath(path), buffer);
                tesk::Image3d<float> image = buffer;
                tesk::Image3d<unsigned short> labelImage = MakeEmptyLabels(buffer);
                images.push_back(std::move(image));
                labels.push_back(std::move(labelImage));
                imagePaths.Add(path);
                for (const std::string& warning : LoadedInputWarnings(path.utf8_string(), notes))
                    LogWarningIn("Velmora::MainFrame::OnOpenImages", warning);
            } catch (...) {
                LogErrorIn("Velmora::MainFrame::OnOpenImages",
                           LoadInputImageMessage(path.utf8_string(), CurrentExceptionReason(true)));
            }
        }
        ResetLabelProvenance();

        if (images.empty()) {
            // The title must not name a file that is no longer loaded.
            UpdateTitle();
            EnableImageCommands();
            RefreshFrame();
        } else {
            currentLabel = 1;
            currentPosition = 0;
            SetClientSize(InitialClientSize(wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
                                            wxSystemSettings::GetMetric(wxSYS_SCREEN_Y),
                                            images[0].GetWidth(), images[0].GetHeight()));
            ShowPosition(0);
        }
    }
}

}  // namespace Velmora
