// Internal to the candidate detection: the pixels from which the second phase of the descent
// grows closed areas, kept up to date as pixels close instead of scanning the image per level.
#pragma once

#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

namespace Velmora {

class GrowthSeeds {
  public:
    // level: the continuous level mask (rows x cols); it must outlive this object.
    GrowthSeeds(const float* level, int rows, int cols);

    // Starts tracking the open pixels next to a closed one, scanning the mask once; image is
    // the descent's input (continuous, the mask's size) and must outlive this object.
    void Track(const float* image);

    // Pixel i has just become closed (0): its open neighbours become candidates. Does nothing
    // before Track.
    void BecameClosed(int i);

    // Returns an open pixel above `level` with a closed 8-neighbour, or -1 when none is left.
    // Every such pixel is returned at least once while it qualifies, highest value first.
    int Pop(float level);

  private:
    const float* level_;
    int rows_, cols_;
    const float* image_ = nullptr;
    std::vector<std::uint8_t> candidate_;
    std::priority_queue<std::pair<float, int>> seeds_;
};

}  // namespace Velmora
