// Precondition checks of the analysis core: every public function of candidates, detection and
// segmentation checks its inputs at the entry with these, before it changes anything. A failed
// check throws tesk::LibException with "<function>: expected <what was expected>, got <what was
// passed>", so a user reads what went wrong instead of an unnamed error. The passing path is a
// comparison or two; texts are only built for a failure.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "imagelib/image3d.h"

namespace Velmora::checks {

// Throws tesk::LibException with "<function>: expected <expectation>" unless `condition` holds.
void Require(bool condition, const char* function, const std::string& expectation);

namespace detail {
[[noreturn]] void FailMat(const cv::Mat& m, int type, const char* function, const char* name);
[[noreturn]] void FailMatOfSize(const cv::Mat& m, int type, cv::Size size, const char* function,
                                const char* name, const char* referenceName);
[[noreturn]] void FailInside(const cv::Mat& m, cv::Point p, const char* function, const char* name);
[[noreturn]] void FailPlanar(std::size_t depth, const char* function, const char* name);
}  // namespace detail

// `m` is a 2-D single-channel matrix of `type` (CV_32FC1 or CV_8UC1); empty matrices of that
// type pass.
inline void RequireMat(const cv::Mat& m, int type, const char* function, const char* name) {
    if (m.dims > 2 || m.type() != type) detail::FailMat(m, type, function, name);
}

// `m` is a 2-D single-channel matrix of `type` and `size`, the size of `referenceName`.
inline void RequireMatOfSize(const cv::Mat& m, int type, cv::Size size, const char* function,
                             const char* name, const char* referenceName) {
    if (m.dims > 2 || m.type() != type || m.size() != size)
        detail::FailMatOfSize(m, type, size, function, name, referenceName);
}

// `p` lies inside `m`.
inline void RequireInside(const cv::Mat& m, cv::Point p, const char* function, const char* name) {
    if (p.x < 0 || p.y < 0 || p.x >= m.cols || p.y >= m.rows)
        detail::FailInside(m, p, function, name);
}

// `image` has at most one plane: the core analyses planar images.
template <class T>
void RequirePlanar(const tesk::Image3d<T>& image, const char* function, const char* name) {
    if (image.GetDepth() > 1) detail::FailPlanar(image.GetDepth(), function, name);
}

// value is a finite number, and not negative (AtLeastZero) or positive (AboveZero).
enum class Sign { Any, AtLeastZero, AboveZero };
void RequireNumber(double value, Sign sign, const char* function, const char* name);

// "a 3 x 4 CV_8UC1 matrix" (columns x rows), for the texts of the checks.
std::string DescribeMat(const cv::Mat& m);

}  // namespace Velmora::checks
