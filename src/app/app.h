// The application object: sets up the numeric locale and shows the main frame.
#pragma once

#include <wx/app.h>

namespace Velmora {

class MainApp : public wxApp {
  public:
    // Does not call wxApp::OnInit: the program takes no command-line arguments.
    bool OnInit() override;
};

}  // namespace Velmora
