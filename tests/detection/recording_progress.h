// A Progress that remembers every update and counts pulses, for checking the texts and values
// the detection reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "detection/progress.h"

namespace Velmora {

class RecordingProgress : public Progress {
  public:
    explicit RecordingProgress(int value = 0) : value_(value) {}
    int GetValue() const override { return value_; }
    void Update(int value, const std::string& message) override {
        value_ = value;
        updates.emplace_back(value, message);
    }
    void Pulse() override { ++pulses; }

    std::vector<std::pair<int, std::string>> updates;
    int pulses = 0;

  private:
    int value_;
};

}  // namespace Velmora
