#include "candidates/rim_claims.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "candidates/checks.h"
#include "candidates/conventions.h"
#include "candidates/flood_fill.h"

namespace Velmora {

LevelMaskClaims::LevelMaskClaims(cv::Mat& levelMask)
    : levelMask_(levelMask),
      level_(levelMask.ptr<float>()),
      rows_(levelMask.rows),
      cols_(levelMask.cols) {}

void LevelMaskClaims::BeginBasin() {
    if (mark_.empty()) mark_.assign(static_cast<std::size_t>(rows_) * cols_, -1);
    // The groups of earlier basins lie below the new base; the numbers start again, and every
    // mark is forgotten, long before they could overflow.
    base_ += static_cast<int>(parent_.size());
    if (base_ > INT_MAX / 2) {
        std::fill(mark_.begin(), mark_.end(), -1);
        base_ = 0;
    }
    parent_.clear();
    waiting_.clear();
}

int LevelMaskClaims::Find(int g) {
    while (parent_[g] != g) g = parent_[g] = parent_[parent_[g]];
    return g;
}

int LevelMaskClaims::NewGroup() {
    parent_.push_back(static_cast<int>(parent_.size()));
    waiting_.emplace_back();
    return parent_.back();
}

int LevelMaskClaims::Unite(int a, int b) {
    if (a == b) return a;
    if (waiting_[a].size() < waiting_[b].size()) std::swap(a, b);
    parent_[b] = a;
    waiting_[a].insert(waiting_[a].end(), waiting_[b].begin(), waiting_[b].end());
    waiting_[b].clear();
    waiting_[b].shrink_to_fit();
    return a;
}

cv::Rect LevelMaskClaims::SettleRim(int start, int& g) {
    return VisitRegion(
        rows_, cols_, start, stack_,
        [this](int i) { return level_[i] == levelRim && !Settled(i); },
        [this, &g](int i) {
            mark_[i] = base_ + g;
            if (record_) record_->push_back(i);
        },
        [this, &g](int i) {
            if (level_[i] == levelClosed) {
                closed_.push_back(i);
            } else if (level_[i] == levelRim && mark_[i] != base_ + g) {
                // Settled (unsettled rim pixels next to the region are in it): its group is
                // joined through rim pixels.
                const int h = Find(mark_[i] - base_);
                if (h != g) g = Unite(g, h);
            }
        });
}

cv::Rect LevelMaskClaims::ClaimClosed(int start, int& g, cv::Rect& changed) {
    const cv::Rect box = VisitRegion(
        rows_, cols_, start, stack_, [this](int i) { return level_[i] == levelClosed; },
        [this, &g](int i) {
            level_[i] = levelRim;
            mark_[i] = base_ + g;
            if (record_) record_->push_back(i);
        },
        [this, &g](int i) {
            if (level_[i] != levelRim) return;
            if (!Settled(i)) {
                waiting_[g].push_back(i);
            } else if (mark_[i] != base_ + g) {
                const int h = Find(mark_[i] - base_);
                if (h != g) g = Unite(g, h);
            }
        });
    changed |= box;
    return box;
}

void LevelMaskClaims::Claim(cv::Point q, cv::Rect& changed) {
    const int p = q.y * cols_ + q.x;
    const float v = level_[p];
    if (v == levelClosed) {
        int g = NewGroup();
        ClaimClosed(p, g, changed);
        return;
    }
    if (v != levelRim) {
        // Not a ring pixel's value: the plain fills, and what was remembered no longer holds.
        cv::Rect box;
        FloodFill(levelMask_, q, levelClosed, 8, &box);
        changed |= box;
        FloodFill(levelMask_, q, levelRim, 8, &box);
        changed |= box;
        BeginBasin();
        return;
    }
    // The rim area of q: its unclaimed pixels, the groups they touch and the rim pixels
    // those groups were joined to by their claims. The closed areas next to it are claimed
    // last: the rims they touch join the group for later claims, not this one.
    int g;
    if (Settled(p)) {
        g = Find(mark_[p] - base_);
    } else {
        g = NewGroup();
    }
    ClaimRim(p, g, changed, nullptr);
}

void LevelMaskClaims::ClaimRim(int p, int g, cv::Rect& changed, cv::Rect* takenBox) {
    closed_.clear();
    if (!Settled(p)) {
        const cv::Rect box = SettleRim(p, g);
        if (takenBox) *takenBox |= box;
    }
    for (g = Find(g); !waiting_[g].empty(); g = Find(g)) {
        taken_.swap(waiting_[g]);
        waiting_[g].clear();
        for (int r : taken_)
            if (level_[r] == levelRim && !Settled(r)) SettleRim(r, g);
        taken_.clear();
    }
    for (int z : closed_)
        if (level_[z] == levelClosed) {
            const cv::Rect box = ClaimClosed(z, g, changed);
            if (takenBox) *takenBox |= box;
        }
}

cv::Rect LevelMaskClaims::FirstClaim(cv::Point q, cv::Rect& changed, std::vector<int>& taken) {
    const int p = q.y * cols_ + q.x;
    const float v = level_[p];
    checks::Require(parent_.empty() && (v == levelClosed || v == levelRim),
                    "LevelMaskClaims::FirstClaim",
                    "a rim or closed pixel as the first claim since BeginBasin");
    // A first claim has no group to join and nothing waits: its rim area and the closed areas
    // next to it, visited once each.
    record_ = &taken;
    cv::Rect box;
    int g = NewGroup();
    if (v == levelClosed)
        box = ClaimClosed(p, g, changed);
    else
        ClaimRim(p, g, changed, &box);
    record_ = nullptr;
    return box;
}

}  // namespace Velmora
