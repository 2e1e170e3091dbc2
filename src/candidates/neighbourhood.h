// 3 x 3 neighbourhood reads and selector-driven writes on CV_32F matrices of small integer codes,
// compared exactly, used by the spur trace and the marking of candidates; and the row runs of a
// structuring element, which the reopening discs and the candidate filter's opening stamp.
// Positions are (x = column, y = row); rows are addressed through the row step, so matrices need
// not be continuous. Every function but ElementRowRuns throws tesk::LibException unless its
// matrices are CV_32FC1 (a selector of its target's size).
#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <vector>

namespace Velmora {

// Sentinel of the centre entry of NeighbourValues: smaller than any value a caller meets.
inline constexpr float kCentreSentinel = -2147483648.0f;
// Sentinel of an entry outside the matrix: larger than any value a caller meets.
inline constexpr float kOutsideSentinel = 2147483648.0f;

// The 3 x 3 neighbourhood of (x, y), row by row from y - 1 to y + 1 and within a row from x - 1
// to x + 1; the centre holds kCentreSentinel and positions outside the matrix kOutsideSentinel.
std::array<float, 9> NeighbourValues(const cv::Mat& matrix, int x, int y);
std::array<float, 9> NeighbourValues(const cv::Mat& matrix, cv::Point p);

// The 8-neighbours of p inside the matrix whose value is exactly `value`, in the same row-by-row
// order (never p itself).
std::vector<cv::Point> NeighboursEqual(const cv::Mat& matrix, float value, cv::Point p);

// A run of set entries in one row of a structuring element: its row and its first and last
// column.
struct ElementRowRun {
    int row, first, last;
};

// The runs of a CV_8UC1 structuring element, row by row and left to right within a row.
// Throws tesk::LibException unless element is CV_8UC1.
std::vector<ElementRowRun> ElementRowRuns(const cv::Mat& element);

// target = value wherever selector is exactly 1.0 (both CV_32F, same size).
void SetWhere(cv::Mat& target, const cv::Mat& selector, float value);

// target = to wherever selector is exactly 1.0 and target is exactly `from`.
void ReplaceWhere(cv::Mat& target, const cv::Mat& selector, float from, float to);

}  // namespace Velmora
