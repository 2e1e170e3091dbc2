// The help dialogs: "Controls", a fixed list of the canvas's mouse and keyboard actions, and the
// contents of the about box.
#pragma once

class wxAboutDialogInfo;
class wxSizer;
class wxWindow;

namespace Velmora {

// Builds the groups "Mouse" and "Keyboard" and the OK button into `parent` and returns the top
// sizer; with `setSizer` it becomes the parent's sizer, with `callFit` as well the parent takes
// its size hints from it.
wxSizer* BuildControlsLayout(wxWindow* parent, bool callFit, bool setSizer);

// Shows the dialog modally, centred on `parent`, until OK or the close box ends it.
void ShowControlsDialog(wxWindow* parent);

// The about box's items: the name with the build date, the version (with the source revision
// when the build knew it), and the web site (only when the build names one), ownership notice
// and developer list given by the build settings. Nothing else is set.
wxAboutDialogInfo MakeAboutInfo();

// Shows the toolkit's generic about box modally over `parent` (the native GTK box is modeless).
void ShowAboutBox(const wxAboutDialogInfo& info, wxWindow* parent);

}  // namespace Velmora
