// Support for the GUI tests: a fixture with a fresh, shown MainFrame per test, preset answers for
// the file and folder choosers, event pumping, captured log records, test TIFF files and real key
// events. Modal message dialogs are answered with wxTEST_DIALOG (wx/testing.h) by the tests.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/testing.h>
// wxTEST_DIALOG reports an unmet or unexpected dialog as a test failure (not a toolkit
// assertion), and answers an unexpected dialog with Cancel instead of showing it. The macro is
// read where wxTEST_DIALOG is used, so redefining it here works whatever was included before.
#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS guitest::TestDialogHook
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/choosers.h"
#include "app/mainframe.h"
#include "canvas/single_image_canvas.h"
#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace guitest {

class TestDialogHook : public wxTestingModalHook {
  public:
    TestDialogHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), file_(file), line_(line) {}

  protected:
    int Enter(wxDialog* dialog) override {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }
    void ReportFailure(const wxString& message) override {
        ADD_FAILURE_AT(file_ ? file_ : __FILE__, line_) << message.utf8_string();
    }

  private:
    const char* file_;
    int line_;
};

// Expects the modal "Confirmation" message box with OK and Cancel and the given text, and
// answers it with `answer` (wxID_OK or wxID_CANCEL).
class ExpectConfirmation : public wxExpectModalBase<wxMessageDialog, ExpectConfirmation> {
  public:
    ExpectConfirmation(int answer, const wxString& message) : answer_(answer), message_(message) {}

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetCaption().utf8_string(), "Confirmation");
        EXPECT_EQ(dialog->GetMessage().utf8_string(), message_.utf8_string());
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxOK);
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxCANCEL);
        return answer_;
    }
    wxString GetDefaultDescription() const override { return "confirmation \"" + message_ + "\""; }

  private:
    int answer_;
    wxString message_;
};

// Lets the toolkit handle everything pending: native events (paint, focus, input), queued
// calls (CallAfter), idle processing and deferred window deletion. `rounds` passes, since one
// event often queues the next.
inline void Pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_ALL);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

// Pumps until `condition` holds or about `timeoutMs` milliseconds passed; returns the condition.
// Repaints come with the display's frame clock, so wait for painted state rather than Pump().
template <class F>
bool PumpUntil(F&& condition, int timeoutMs = 5000) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        Pump(1);
        if (condition()) return true;
        wxMilliSleep(10);
    }
    return condition();
}

// A 96 x 96 micrograph-like image at 672 px/µm: two dark discs with bright rims on a noisy
// background, enough for detection and segmentation to run their full course.
inline tesk::Image3d<float> SmallMicrograph(float resolution = 672.0f) {
    tesk::Image3d<float> image(96, 96, 1);
    unsigned seed = 12345;
    for (std::size_t y = 0; y < 96; ++y)
        for (std::size_t x = 0; x < 96; ++x) {
            seed = seed * 1103515245u + 12345u;
            float v = 1000.0f + static_cast<float>((seed >> 16) % 40);
            for (auto [cx, cy] : {std::pair{30.0, 35.0}, std::pair{66.0, 60.0}}) {
                const double d = std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy);
                if (d < 14.0) v -= 300.0f;
                else if (d < 18.0) v += 400.0f;
            }
            image.SetVoxel(x, y, 0, v);
        }
    image.SetResolution({resolution, resolution, 1.0f, true});
    return image;
}

// Types `text` into `ctrl` as the user does: the focus in the field, its text selected, the keys
// sent through the toolkit's input path. Fails when the field does not end up showing `text`.
inline ::testing::AssertionResult TypeInto(wxTextCtrl* ctrl, const char* text) {
    ctrl->SetFocus();
    ctrl->SelectAll();
    if (!PumpUntil([&] { return wxWindow::FindFocus() == ctrl; }))
        return ::testing::AssertionFailure() << "the field did not get the focus";
    wxUIActionSimulator sim;
    sim.Text(text);
    if (!PumpUntil([&] { return ctrl->GetValue() == text; }))
        return ::testing::AssertionFailure()
               << "typed '" << text << "', the field shows '" << ctrl->GetValue() << "'";
    return ::testing::AssertionSuccess();
}

// Clicks the real pointer on the middle of `window` (a button, a check box) and waits until the
// toolkit has delivered it.
inline void ClickOn(wxWindow* window) {
    const wxRect r = window->GetScreenRect();
    const wxPoint centre(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    wxUIActionSimulator sim;
    sim.MouseMove(centre);
    PumpUntil([&] { return wxGetMousePosition() == centre; });
    sim.MouseClick();
    Pump(20);
}

// Presses `button` of `window` the way a click does: its own command event.
inline void PressButton(wxWindow* window, int button) {
    wxWindow* b = window->FindWindow(button);
    wxCommandEvent click(wxEVT_BUTTON, button);
    click.SetEventObject(b);
    b->GetEventHandler()->ProcessEvent(click);
    Pump();
}

// Answers of the file and folder choosers. An empty optional answers "Cancel". Every call is
// counted and its message recorded.
class FakeChoosers : public Velmora::Choosers {
  public:
    std::optional<wxArrayString> images;
    std::optional<wxString> folder;
    std::optional<wxString> saveFile;

    int imageCalls = 0, folderCalls = 0, saveCalls = 0;
    wxString lastFolderMessage, lastSaveMessage, lastSaveWildcard;

    bool ChooseImages(wxWindow*, wxArrayString& paths) override {
        ++imageCalls;
        if (!images) return false;
        paths = *images;
        return true;
    }
    bool ChooseFolder(wxWindow*, const wxString& message, wxString& chosen) override {
        ++folderCalls;
        lastFolderMessage = message;
        if (!folder) return false;
        chosen = *folder;
        return true;
    }
    bool ChooseSaveFile(wxWindow*, const wxString& message, const wxString& wildcard,
                        wxString& path) override {
        ++saveCalls;
        lastSaveMessage = message;
        lastSaveWildcard = wildcard;
        if (!saveFile) return false;
        path = *saveFile;
        return true;
    }
};

// One log record as the toolkit delivered it.
struct CapturedRecord {
    wxLogLevel level;
    wxString text;
    std::string function;  // the function name the record carries
};

// Collects every log record instead of showing it.
class CapturedLog : public wxLog {
  public:
    std::vector<CapturedRecord> records;

    // Records of exactly this level.
    std::vector<CapturedRecord> AtLevel(wxLogLevel level) const {
        std::vector<CapturedRecord> out;
        for (const CapturedRecord& r : records)
            if (r.level == level) out.push_back(r);
        return out;
    }
    std::vector<wxString> Texts(wxLogLevel level) const {
        std::vector<wxString> out;
        for (const CapturedRecord& r : AtLevel(level)) out.push_back(r.text);
        return out;
    }

  protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        records.push_back({level, msg, info.func ? info.func : ""});
    }
};

// Appends a position to the store directly (no file): `image`, an all-zero label image of its
// size and metadata, and `path`. Call ShowPosition to make it current.
inline void AddPosition(Velmora::MainFrame& frame, tesk::Image3d<float> image,
                        const wxString& path) {
    tesk::Image3d<unsigned short> labels(image.GetWidth(), image.GetHeight(), image.GetDepth());
    labels.CopyMetadata(image);
    frame.labels.push_back(std::move(labels));
    frame.images.push_back(std::move(image));
    frame.imagePaths.Add(path);
}

// What the canvas paints for the bound position with Render(dc, true) into a memory DC at user
// scale `scale` (bitmap of the image's size times the scale, pre-filled with `background`).
inline wxImage RenderWholeImage(Velmora::MainFrame& frame, double scale = 1.0,
                                const wxColour& background = wxColour(150, 150, 150)) {
    const tesk::Image3d<float>* image = frame.canvas->GetImage();
    if (!image) return wxImage();
    const int w = static_cast<int>(static_cast<double>(image->GetWidth()) * scale);
    const int h = static_cast<int>(static_cast<double>(image->GetHeight()) * scale);
    wxBitmap bitmap(std::max(w, 1), std::max(h, 1), 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(background));
        dc.Clear();
        dc.SetUserScale(scale, scale);
        frame.canvas->Render(dc, true);
    }
    return bitmap.ConvertToImage();
}

// Writes `image` as a TIFF file with the image library and returns the path.
template <class T>
std::string WriteTiff(const std::string& path, const tesk::Image3d<T>& image) {
    tesk::SaveImage(path, image);
    return path;
}

// Sends a character event to `target` the way the toolkit delivers a typed key (keyCode is a
// character such as '+' or a WXK_ code such as WXK_PAGEDOWN). Returns true when a handler
// consumed it (did not skip).
inline bool SendChar(wxWindow* target, int keyCode, int modifiers = wxMOD_NONE) {
    wxKeyEvent event(wxEVT_CHAR);
    event.SetEventObject(target);
    event.m_keyCode = keyCode;
    event.m_uniChar =
        keyCode < WXK_START ? static_cast<wxChar>(keyCode) : static_cast<wxChar>(WXK_NONE);
    event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
    event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
    event.m_altDown = (modifiers & wxMOD_ALT) != 0;
    return target->ProcessWindowEvent(event) && !event.GetSkipped();
}

// Sends a menu command to the frame (as choosing the menu item does).
inline void SendMenu(wxWindow* frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
}

// Fixture: a fresh MainFrame shown on the display, its choosers replaced by FakeChoosers, the
// log captured, and a scratch folder for files. The frame is destroyed after the test unless the
// test closed it already.
class FrameTest : public TempDirTest {
  protected:
    void SetUp() override {
        log = new CapturedLog;
        previousLog = wxLog::SetActiveTarget(log);
        frame = new Velmora::MainFrame("TEM Velmora", -1);
        auto fake = std::make_unique<FakeChoosers>();
        choosers = fake.get();
        frame->choosers = std::move(fake);
        frame->Show(true);
        Pump();
    }

    void TearDown() override {
        if (frame) {
            // No confirmation on the way out, and nothing left pointing into the store.
            frame->canvas->SetImage(nullptr);
            frame->canvas->SetLabels(nullptr);
            frame->images.clear();
            frame->labels.clear();
            frame->imagePaths.clear();
            frame->Destroy();
            Pump();
        }
        wxLog::SetActiveTarget(previousLog);
        delete log;
    }

    // A grey 8-bit w x h image with voxel (x, y) = (x + y) modulo 256, written to `name`.
    std::string WriteGrey8(const std::string& name, std::size_t w, std::size_t h) {
        tesk::Image3d<unsigned char> image(w, h, 1);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                image.SetVoxel(x, y, 0, static_cast<unsigned char>((x + y) % 256));
        return WriteTiff(File(name), image);
    }

    // A file with a .tif name that is not an image.
    std::string WriteNotAnImage(const std::string& name);

    // Opens `paths` through the real "Open images..." command, the chooser answering with them,
    // and pumps until the frame is enabled again. When positions are already loaded the
    // confirmation must be answered by the caller (wxTEST_DIALOG).
    void OpenImages(const std::vector<std::string>& paths) {
        wxArrayString chosen;
        for (const std::string& p : paths) chosen.Add(wxString::FromUTF8(p));
        choosers->images = chosen;
        SendMenu(frame, Velmora::ID_OpenImages);
        PumpUntil([this] { return frame->IsEnabled(); });
    }

    // Makes the canvas the keyboard focus of the active frame, with the pointer over it, so
    // that wxUIActionSimulator's keys reach it. Returns whether that succeeded.
    bool FocusCanvasForKeys() {
        frame->Raise();
        frame->SetFocus();
        frame->canvas->SetFocus();
        wxUIActionSimulator sim;
        const wxRect r = frame->canvas->GetScreenRect();
        sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
        return PumpUntil([this] { return wxWindow::FindFocus() == frame->canvas; });
    }

    // Text of status field `i`.
    wxString Status(int i) const { return frame->GetStatusBar()->GetStatusText(i); }

    // Null once the frame has been destroyed (e.g. by a confirmed close).
    wxWeakRef<Velmora::MainFrame> frame;
    FakeChoosers* choosers = nullptr;
    CapturedLog* log = nullptr;

  private:
    wxLog* previousLog = nullptr;
};

inline std::string FrameTest::WriteNotAnImage(const std::string& name) {
    const std::string path = File(name);
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("not a TIFF file\n", f);
        std::fclose(f);
    }
    return path;
}

}  // namespace guitest
