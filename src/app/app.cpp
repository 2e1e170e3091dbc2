#include "app/app.h"

#include <clocale>

#include "app/mainframe.h"

namespace Velmora {

bool MainApp::OnInit() {
    // Every number written or parsed uses a decimal point, whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    auto* frame = new MainFrame("TEM Velmora", -1);
    frame->Show(true);
    return true;
}

}  // namespace Velmora
