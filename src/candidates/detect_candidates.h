// Candidate detection by threshold descent: basins of the preprocessed edge map that are
// enclosed by a brighter rim and have the size of an exosome. The public entry of the
// candidates layer; both functions are on the live path.
#pragma once

#include <functional>
#include <iostream>
#include <opencv2/core.hpp>

namespace Velmora {

// Marks candidate interiors in `marks` (CV_32F of P's size, all 0 on entry): 2 inside a
// candidate, 3 on the one-pixel ring around it, 0 elsewhere. P is CV_32F with values expected in
// [0, 1]. The level is lowered in steps of 0.005 from 1.0 to the 97.5th percentile of P (pixels
// above the level close), then from the percentile to 0.05 (closed areas grow into pixels above
// the level). Writes one line per level and a "thresh" line with the percentile to `trace`, and
// calls `levelDone` (when set) after every level. `levelDone` may throw to abandon the descent
// (the caller's cancellation); `marks` is then partly written. Returns the level mask
// after the last level: 0 closed, 1 open, 2 analysed basin, 3 claimed rim. sizeScale is the size
// factor (1 at 672 pixels per micrometre); areaFactor scales the accepted basin areas
// [100, 50000] pixels. Re-entrant: no state outlives the call. Throws tesk::LibException, before
// writing anything, unless P and marks are CV_32FC1 of one size and both factors positive and
// finite (with basin areas that fit an int).
cv::Mat DetectCandidates(const cv::Mat& P, cv::Mat& marks, float sizeScale, float areaFactor,
                         std::ostream& trace = std::cout,
                         const std::function<void()>& levelDone = {});

// The percent-th percentile of the values of `image` (CV_32F) on a grid of 1/65536: values above
// 1 count as 65535/65536, values below 0 as 0. Returns the upper edge of the first grid interval
// at which the running count reaches floor(pixels * percent / 100); 0 for an empty image, and
// 0.3 when fewer pixels than that lie below 65535/65536. Throws tesk::LibException unless image
// is CV_32FC1 and percent lies in [0, 100].
float EstimatePercentile(const cv::Mat& image, float percent);

}  // namespace Velmora
