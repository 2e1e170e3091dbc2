// Backs the analysis progress interface with a wxProgressDialog.
#pragma once

#include "detection/progress.h"

class wxProgressDialog;

namespace Velmora {

class WxProgress : public Progress {
public:
    explicit WxProgress(wxProgressDialog* dialog) : dialog_(dialog) {}
    int GetValue() const override;
    void Update(int value, const std::string& message) override;
    // Lets the dialog repaint during long stages: an update at the current value with no new
    // message.
    void Pulse() override;

private:
    wxProgressDialog* dialog_;
};

}  // namespace Velmora
