// The application object: sets up the numeric locale, shows the main frame and opens the image
// files named on the command line.
#pragma once

#include <wx/app.h>

#include <string>
#include <vector>

namespace Velmora {

class MainApp : public wxApp {
  public:
    // Does not call wxApp::OnInit: the toolkit parses no options of ours.
    bool OnInit() override;

    // Paths (UTF-8 bytes) to open as positions once the frame is shown; set by the process entry.
    static inline std::vector<std::string> startupFiles;
};

}  // namespace Velmora
