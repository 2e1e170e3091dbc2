#include "app/app.h"

#include <clocale>

#include "app/mainframe.h"
#include "app/message_log.h"

namespace Velmora {

bool MainApp::OnInit() {
    // Every number written or parsed uses a decimal point, whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    // Errors are shown whole, however long the reason.
    delete wxLog::SetActiveTarget(new MessageLog);
    auto* frame = new MainFrame("TEM Velmora", -1);
    frame->Show(true);
    // Files named on the command line (the desktop entry passes the chosen TIFF images), opened
    // from the event loop like any command, so the frame paints and logs as usual.
    if (!startupFiles.empty()) {
        wxArrayString paths;
        for (const std::string& path : startupFiles) paths.Add(wxString::FromUTF8(path));
        frame->CallAfter([frame, paths] { frame->OpenImages(paths); });
    }
    return true;
}

}  // namespace Velmora
