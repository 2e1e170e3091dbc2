// Internal to the candidate detection: the level mask's side of a basin's rim claims. A claim
// from a ring pixel fills its area with 0 and then the 0-area around it with 3 (both
// 8-connected): a rim area (3), joined with the rims and claims it touches, keeps its 3 and the
// closed areas (0) next to it become 3; a closed area alone becomes 3. The rims of a network
// are claimed again and again by the ring pixels of one basin. Here every area a basin's claims
// have reached is remembered with the group of claims it belongs to and never visited twice in
// that basin: once a group's claim is complete, no closed pixel touches it, so claiming it
// again changes nothing, and only the rims it was joined to since are visited.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace Velmora {

class LevelMaskClaims {
  public:
    // levelMask: a continuous CV_32F matrix, changed in place for this object's lifetime.
    explicit LevelMaskClaims(cv::Mat& levelMask);

    // Forgets the claims made so far: before a basin's first claim, and whenever the mask
    // changed other than through Claim.
    void BeginBasin();

    // What the two fills from q do to the mask; `changed` grows by the changed pixels' box.
    void Claim(cv::Point q, cv::Rect& changed);

    // Claim from a rim or closed pixel q as the basin's first claim, recording what it makes
    // rim: q's area and then the closed areas next to it, each pixel once, in the order
    // visited, appended to `taken`; returns their box. A first claim visits exactly the areas
    // that the same two fills visit in a copy of the mask, so a caller that keeps such a copy
    // needs no second visit. Throws tesk::LibException unless q is rim or closed and no claim
    // was made since BeginBasin.
    cv::Rect FirstClaim(cv::Point q, cv::Rect& changed, std::vector<int>& taken);

  private:
    bool Settled(int p) const { return mark_[p] >= base_; }
    int Find(int g);
    int NewGroup();
    // Joins group b into group a (roots); returns the root.
    int Unite(int a, int b);
    // Settles the unclaimed rim area of pixel `start` in group g (which may grow by the groups
    // it touches), collecting the closed pixels next to it.
    cv::Rect SettleRim(int start, int& g);
    // Turns the closed area of `start` into rim, settled in group g; the unclaimed rim pixels
    // next to it wait in g's list.
    cv::Rect ClaimClosed(int start, int& g, cv::Rect& changed);
    // Claim's path from a rim pixel once its group g is made.
    void ClaimRim(int p, int g, cv::Rect& changed, cv::Rect* takenBox);

    cv::Mat& levelMask_;
    float* level_;
    int rows_, cols_;
    // Per pixel, the group of the claims that last settled it, numbered from base_ in the
    // current basin and below it in earlier ones (-1: never settled). One number per pixel
    // says both whether and how: the claims visit whole networks, and the mark is what they
    // read most.
    int base_ = 0;
    std::vector<int> mark_;
    std::vector<int> parent_;
    std::vector<std::vector<int>> waiting_;
    std::vector<int> closed_, stack_, taken_;
    std::vector<int>* record_ = nullptr;  // during FirstClaim: where the claimed pixels go
};

}  // namespace Velmora
