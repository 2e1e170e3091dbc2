// The log target that shows the program's errors and warnings to the user: every message whole,
// wrapped, in one dialog per batch, with the count when there are several.
#pragma once

#include <wx/log.h>

#include <vector>

class wxDialog;

namespace Velmora {

class MessageLog : public wxLog {
  public:
    // Shows what was collected since the last flush (nothing when empty). The toolkit calls it
    // when the event loop is idle.
    void Flush() override;

  protected:
    void DoLogRecord(wxLogLevel level, const wxString& message,
                     const wxLogRecordInfo& info) override;

  private:
    struct Entry {
        wxLogLevel level;
        wxString text;
    };
    std::vector<Entry> entries_;
    bool showing_ = false;
};

}  // namespace Velmora
