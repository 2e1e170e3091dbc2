// More answers for modal dialogs in the GUI tests (see gui_support.h for the failing hook and
// the "Confirmation" expectation): a message box whose text and caption are checked, a dialog on
// which a test runs its own code, and a check that code shows no dialog at all.
#pragma once

#include <gtest/gtest.h>
#include <wx/msgdlg.h>

#include <functional>
#include <utility>

#include "gui_support.h"

namespace guitest {

// A message box with exactly this text and caption, answered with `answer` (wxID_OK, ...).
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
  public:
    ExpectMessage(wxString message, wxString caption, int answer)
        : message_(std::move(message)), caption_(std::move(caption)), answer_(answer) {}

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), message_.utf8_string());
        EXPECT_EQ(dialog->GetCaption().utf8_string(), caption_.utf8_string());
        return answer_;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + message_ + "\""; }

  private:
    wxString message_, caption_;
    int answer_;
};

// A dialog of class T; `act` does what the user would and returns the id that ends the dialog.
template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
  public:
    explicit ExpectDialog(std::function<int(T*)> act) : act_(std::move(act)) {}

  protected:
    int OnInvoked(T* dialog) const override { return act_(dialog); }

  private:
    std::function<int(T*)> act_;
};

}  // namespace guitest

// Runs `code` and fails the test if it shows any modal dialog (which is cancelled).
#define EXPECT_NO_DIALOG(code)                                        \
    do {                                                              \
        guitest::TestDialogHook noDialogHook(__FILE__, __LINE__, ""); \
        code;                                                         \
        noDialogHook.CheckUnmetExpectations();                        \
    } while (0)
