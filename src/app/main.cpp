// Process entry: no assertion dialogs, informational log level, and the toolkit entered without
// the command line's file names, which the application opens itself (as UTF-8, whatever the
// locale) once its frame is shown.
#include <wx/app.h>
#include <wx/log.h>

#include "app/app.h"

wxIMPLEMENT_APP_NO_MAIN(Velmora::MainApp);

int main(int argc, char** argv) {
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    Velmora::MainApp::startupFiles.assign(argv + 1, argv + argc);
    int toolkitArgc = 1;
    char* toolkitArgs[] = {argv[0], nullptr};
    return wxEntry(toolkitArgc, toolkitArgs);
}
