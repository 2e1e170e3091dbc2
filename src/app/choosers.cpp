/*
 * Runs the standard file and folder dialogs modally and turns the chosen names into byte strings
 * for file access. The three dialog methods follow one pattern: build the dialog on the stack,
 * centre it, and write the caller's output only after OK, so a cancelled dialog leaves that
 * argument as it was. ToFileSystemPath is separate from them and is applied to a path afterwards.
 */
#include "app/choosers.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace Velmora {

bool Choosers::ChooseImages(wxWindow* parent, wxArrayString& paths) {
    wxFileDialog dialog(parent, "Select images to be analyzed...", wxEmptyString, wxEmptyString,
                        "Images (*.tif)|*.tif", wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    dialog.CentreOnParent(wxBOTH);
    if (dialog.ShowModal() != wxID_OK) return false;
    dialog.GetPaths(paths);
    return true;
}

bool Choosers::ChooseFolder(wxWindow* parent, const wxString& message, wxString& folder) {
    wxDirDialog dialog(parent, message, wxEmptyString, wxDD_DEFAULT_STYLE);
    dialog.CentreOnParent(wxBOTH);
    if (dialog.ShowModal() != wxID_OK) return false;
    folder = dialog.GetPath();
    return true;
}

bool Choosers::ChooseSaveFile(wxWindow* parent, const wxString& message, const wxString& wildcard,
                              wxString& path) {
    wxFileDialog dialog(parent, message, wxEmptyString, wxEmptyString, wildcard,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dialog.CentreOnParent(wxBOTH);
    if (dialog.ShowModal() != wxID_OK) return false;
    path = dialog.GetPath();
    return true;
}

std::string ToFileSystemPath(const wxString& path) {
    // fn_str() uses the toolkit's file-name conversion (UTF-8 on GTK, also under the "C"
    // locale); a name it cannot represent falls back to UTF-8 rather than losing characters.
    const wxCharBuffer converted = path.fn_str();
    // An empty result for a non-empty path counts as a failed conversion, just as a null buffer
    // does; only an empty path may give an empty string.
    if (converted.data() != nullptr && (converted.length() > 0 || path.empty()))
        return std::string(converted.data(), converted.length());
    return path.utf8_string();
}

}  // namespace Velmora
