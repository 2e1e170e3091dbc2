// A thin, replaceable layer in front of the file and folder dialogs. The GTK dialogs cannot be
// answered with paths by wxWidgets' test hooks, so the GUI tests install their own answers;
// the program uses the real dialogs.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <string>

class wxWindow;

namespace Velmora {

class Choosers {
  public:
    virtual ~Choosers() = default;
    // Input images to open ("Select images to be analyzed..."); false when cancelled.
    virtual bool ChooseImages(wxWindow* parent, wxArrayString& paths);
    // A folder, with the dialog's message; false when cancelled.
    virtual bool ChooseFolder(wxWindow* parent, const wxString& message, wxString& folder);
    // A file to save to, with the dialog's message and wildcard (overwrite prompt); false when
    // cancelled.
    virtual bool ChooseSaveFile(wxWindow* parent, const wxString& message, const wxString& wildcard,
                                wxString& path);
};

// The path as the file system names it (the file-name encoding, UTF-8 here), for the image
// library; non-ASCII characters survive, unlike an ASCII conversion.
std::string ToFileSystemPath(const wxString& path);

}  // namespace Velmora
