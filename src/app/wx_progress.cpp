#include "app/wx_progress.h"

#include <wx/progdlg.h>

namespace Velmora {

int WxProgress::GetValue() const { return dialog_->GetValue(); }

void WxProgress::Update(int value, const std::string& message) {
    dialog_->Update(value, message.empty() ? wxString() : wxString::FromUTF8(message));
}

void WxProgress::Pulse() { dialog_->Update(dialog_->GetValue()); }

}  // namespace Velmora
