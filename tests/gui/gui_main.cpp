// Entry of the GUI test binary: the toolkit is initialised once (without a main frame), an event
// loop is made active so that yielding, queued calls and deferred deletion work as in the
// program, and then every test runs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include <clocale>
#include <cstdio>

namespace {

class TestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

// A failed toolkit assertion is printed, not shown as a dialog (which would hang the run).
void PrintAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                 const wxString& msg) {
    std::fprintf(stderr, "wx assertion %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
}

// Consulted after any wxTEST_DIALOG hook: a modal dialog nobody expected fails the test and is
// cancelled instead of waiting for a user who is not there.
class RefuseUnexpectedDialogs : public wxModalDialogHook {
  protected:
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest does it at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    wxSetAssertHandler(PrintAssert);
    wxLog::SetLogLevel(wxLOG_Info);
    // Messages outside a test's capture go to stderr, never to a message box.
    delete wxLog::SetActiveTarget(new wxLogStderr);

    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot initialise the toolkit (no display?)\n");
        return 1;
    }
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        // Tests destroy frames; that must not end the application.
        wxTheApp->SetExitOnFrameDelete(false);
        std::setlocale(LC_NUMERIC, "C");
        RefuseUnexpectedDialogs refuse;
        refuse.Register();
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
