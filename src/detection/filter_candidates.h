// Stage 3 of the detection: keeps the candidates that are not too large and survive an opening
// that grows with their size, which discards thin, elongated and ragged shapes.
#pragma once

#include <opencv2/core.hpp>

namespace Velmora {

// C: CV_32F candidate mask (1.0 on candidates). F: CV_8U of C's size, all 0 on entry; on return
// 255 on the opened shapes of the accepted candidates. A candidate (8-connected component of C)
// is skipped when its area exceeds 50000 * s pixels; otherwise it is opened with an elliptical
// element of odd size max(floor(11 s), 2 floor(sqrt(area / pi) * areaFraction)) and accepted
// when the opening keeps at least nine tenths of its area. C is not changed. Throws
// tesk::LibException unless C is CV_32FC1, F CV_8UC1 of its size, s positive and areaFraction
// not negative (both finite).
void FilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction);
// The same with the area limit 50000 * areaScale instead of 50000 * s, for area bounds that
// follow the square of the size factor.
void FilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction, float areaScale);

// The arithmetic of the filter, per component of `area` pixels:
// skipped untested when the area exceeds 50000 * s (single precision);
bool IsCandidateTooLarge(int area, float s);
// the odd size of the elliptical opening element;
int OpeningElementSize(int area, float s, float areaFraction);
// accepted when the opening keeps at least nine tenths of the area, and something at all.
bool SurvivesOpening(int keptPixels, int area);

// The opening of a CV_8UC1 0/255 mask by a structuring element of odd size anchored at its
// centre: the bits of cv::erode followed by cv::dilate with their default borders, in time
// proportional to the element's rows rather than its pixels when every row of the element is a
// single run (a disc). Throws tesk::LibException unless mask is CV_8UC1.
cv::Mat OpenMask(const cv::Mat& mask, const cv::Mat& element);

}  // namespace Velmora
