// Process entry: no assertion dialogs, informational log level, and the toolkit entered without
// any command-line text (the program takes no arguments).
#include <wx/app.h>
#include <wx/log.h>

#include "app/app.h"

wxIMPLEMENT_APP_NO_MAIN(Velmora::MainApp);

int main(int, char** argv) {
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    return wxEntry(argc, args);
}
