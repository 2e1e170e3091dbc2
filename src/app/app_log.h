// Logging with the function name the record must carry (e.g. "Velmora::MainFrame::ImageExport"),
// which the toolkit's own macros would only give without the class and namespace.
#pragma once

#include <wx/log.h>

#include <string>

namespace Velmora {

inline void LogWithFunction(wxLogLevel level, const char* function, const wxString& text) {
    wxLogger(level, __FILE__, __LINE__, function, wxLOG_COMPONENT).Log("%s", text);
}

inline void LogErrorIn(const char* function, const std::string& utf8Text) {
    LogWithFunction(wxLOG_Error, function, wxString::FromUTF8(utf8Text));
}

inline void LogWarningIn(const char* function, const std::string& utf8Text) {
    LogWithFunction(wxLOG_Warning, function, wxString::FromUTF8(utf8Text));
}

}  // namespace Velmora
