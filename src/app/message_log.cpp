#include "app/message_log.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

namespace Velmora {

namespace {

// "3 errors", "2 errors, 1 warning": how many of each level a batch holds.
wxString CountText(int errors, int warnings, int others) {
    wxString text;
    auto add = [&](int n, const char* one, const char* many) {
        if (n == 0) return;
        if (!text.empty()) text += ", ";
        text += wxString::Format("%d %s", n, n == 1 ? one : many);
    };
    add(errors, "error", "errors");
    add(warnings, "warning", "warnings");
    add(others, "message", "messages");
    return text;
}

}  // namespace

void MessageLog::DoLogRecord(wxLogLevel level, const wxString& message,
                             const wxLogRecordInfo& info) {
    // What the user is to read: errors, warnings and plain messages. Informational, status,
    // debug and trace records go the usual way (nowhere, in a GUI program).
    if (level <= wxLOG_Message) {
        entries_.push_back({level, message});
        return;
    }
    wxLog::DoLogRecord(level, message, info);
}

void MessageLog::Flush() {
    // The dialog runs an event loop, whose idle time flushes again: show one batch at a time.
    if (showing_ || entries_.empty()) return;
    const std::vector<Entry> batch = std::exchange(entries_, {});

    int errors = 0, warnings = 0, others = 0;
    wxString body;
    for (const Entry& e : batch) {
        if (e.level <= wxLOG_Error)
            ++errors;
        else if (e.level == wxLOG_Warning)
            ++warnings;
        else
            ++others;
        if (!body.empty()) body += "\n\n";
        body += e.text;
    }
    const wxString caption = errors ? "Error" : warnings ? "Warning" : "Information";

    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxDialog dialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* top = new wxBoxSizer(wxVERTICAL);
    if (batch.size() > 1)
        top->Add(new wxStaticText(&dialog, wxID_ANY, CountText(errors, warnings, others)),
                 wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 10));
    // A read-only text wraps long paths anywhere (a label would only wrap at spaces) and lets
    // the user select and copy the messages.
    auto* text = new wxTextCtrl(&dialog, wxID_ANY, body, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP);
    const int lines = std::min<int>(16, 3 * static_cast<int>(batch.size()) + 1);
    text->SetInitialSize(wxSize(text->GetCharWidth() * 70, text->GetCharHeight() * lines + 12));
    top->Add(text, wxSizerFlags(1).Expand().Border(wxALL, 10));
    top->Add(new wxButton(&dialog, wxID_OK, "OK"),
             wxSizerFlags().Right().Border(wxLEFT | wxRIGHT | wxBOTTOM, 10));
    dialog.SetSizerAndFit(top);
    dialog.Centre(wxBOTH);

    showing_ = true;
    dialog.ShowModal();
    showing_ = false;
}

}  // namespace Velmora
