#include "candidates/growth_seeds.h"

#include <algorithm>

#include "candidates/conventions.h"

namespace Velmora {

GrowthSeeds::GrowthSeeds(const float* level, int rows, int cols)
    : level_(level), rows_(rows), cols_(cols) {}

void GrowthSeeds::Track(const float* image) {
    image_ = image;
    candidate_.assign(static_cast<std::size_t>(rows_) * cols_, 0);
    seeds_ = {};
    for (int i = 0; i < rows_ * cols_; ++i)
        if (level_[i] == levelClosed) BecameClosed(i);
}

void GrowthSeeds::BecameClosed(int i) {
    if (!image_) return;
    const auto consider = [this](int q) {
        if (level_[q] != levelOpen || candidate_[q]) return;
        candidate_[q] = 1;
        seeds_.emplace(image_[q], q);
    };
    // The rims reopened after every basin come back here many times over (tens of calls per
    // pixel of a 512 x 512 image): away from the border the eight neighbours need no bounds.
    const int n = rows_ * cols_;
    if (i > cols_ && i < n - cols_ - 1) {
        const int x = i % cols_;
        if (x > 0 && x + 1 < cols_) {
            // Most of these pixels have no open neighbour: one test of all eight, without
            // a branch each, rules that out.
            const float* up = level_ + i - cols_ - 1;
            const float* mid = level_ + i - 1;
            const float* down = level_ + i + cols_ - 1;
            const bool open = (up[0] == levelOpen) | (up[1] == levelOpen) | (up[2] == levelOpen) |
                              (mid[0] == levelOpen) | (mid[2] == levelOpen) |
                              (down[0] == levelOpen) | (down[1] == levelOpen) |
                              (down[2] == levelOpen);
            if (!open) return;
            for (int row = i - cols_; row <= i + cols_; row += cols_)
                for (int q = row - 1; q <= row + 1; ++q) consider(q);
            return;
        }
    }
    const int y = i / cols_, x = i - y * cols_;
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, cols_ - 1); ++xx)
            consider(yy * cols_ + xx);
}

int GrowthSeeds::Pop(float level) {
    // With 0.40 and 0.30 queued, level 0.35 takes only the first; the other waits for a lower
    // level.
    while (!seeds_.empty() && seeds_.top().first > level) {
        const int i = seeds_.top().second;
        seeds_.pop();
        candidate_[i] = 0;
        if (level_[i] != levelOpen) continue;
        const int y = i / cols_, x = i - y * cols_;
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows_ - 1); ++yy)
            for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, cols_ - 1); ++xx)
                if (level_[yy * cols_ + xx] == levelClosed) return i;
        // No closed neighbour any more (a rim claimed it): it comes back when one closes.
    }
    return -1;
}

}  // namespace Velmora
