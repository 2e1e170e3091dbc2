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
    return true;
}

}  // namespace Velmora
