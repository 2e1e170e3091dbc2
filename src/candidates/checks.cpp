/*
 * Turns failed preconditions into exceptions whose text names the function, the expectation and,
 * where a value was inspected, what was passed. The header's inline checks do the comparing and
 * call the detail functions only on failure, so those test nothing themselves. Each of them
 * composes its text and ends in Fail, the single place that throws.
 */
#include "candidates/checks.h"

#include <cmath>
#include <sstream>

namespace Velmora::checks {

namespace {

std::string TypeName(int type) { return cv::typeToString(type); }

[[noreturn]] void Fail(const char* function, const std::string& expectation) {
    throw tesk::LibException(std::string(function) + ": expected " + expectation);
}

std::string SizeText(cv::Size size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

}  // namespace

void Require(bool condition, const char* function, const std::string& expectation) {
    if (!condition) Fail(function, expectation);
}

std::string DescribeMat(const cv::Mat& m) {
    // With more than two dimensions rows and cols are -1, so only the dimension count can describe
    // the matrix.
    if (m.dims > 2)
        return "a " + std::to_string(m.dims) + "-dimensional " + TypeName(m.type()) + " matrix";
    return "a " + SizeText(m.size()) + " " + TypeName(m.type()) + " matrix";
}

namespace detail {

void FailMat(const cv::Mat& m, int type, const char* function, const char* name) {
    Fail(function,
         std::string(name) + " to be a " + TypeName(type) + " matrix, got " + DescribeMat(m));
}

void FailMatOfSize(const cv::Mat& m, int type, cv::Size size, const char* function,
                   const char* name, const char* referenceName) {
    Fail(function, std::string(name) + " to be a " + SizeText(size) + " " + TypeName(type) +
                       " matrix like " + referenceName + ", got " + DescribeMat(m));
}

void FailInside(const cv::Mat& m, cv::Point p, const char* function, const char* name) {
    Fail(function, std::string(name) + " inside the " + SizeText(m.size()) + " matrix, got (" +
                       std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
}

void FailPlanar(std::size_t depth, const char* function, const char* name) {
    Fail(function, std::string(name) + " with one plane, got " + std::to_string(depth));
}

}  // namespace detail

void RequireNumber(double value, Sign sign, const char* function, const char* name) {
    // NaN and the infinities fail for every sign, including Sign::Any. Zero passes AtLeastZero but
    // not AboveZero.
    const bool finite = std::isfinite(value);
    const bool ok = finite && (sign == Sign::Any || (sign == Sign::AtLeastZero && value >= 0.0) ||
                               (sign == Sign::AboveZero && value > 0.0));
    if (ok) return;
    const char* kind = sign == Sign::AboveZero     ? "a positive, finite "
                       : sign == Sign::AtLeastZero ? "a non-negative, finite "
                                                   : "a finite ";
    // A stream keeps small values readable: 1e-9 appears as 1e-09, where fixed text with six
    // decimals would show 0.000000.
    std::ostringstream got;
    got << value;
    Fail(function, std::string(kind) + name + ", got " + got.str());
}

}  // namespace Velmora::checks
