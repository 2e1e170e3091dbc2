#include "detection/filter_candidates.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "candidates/checks.h"
#include "candidates/component_list.h"
#include "candidates/neighbourhood.h"

namespace Velmora {

// The limit itself still passes: with s = 1, 50000 pixels are tested and 50001 are skipped.
bool IsCandidateTooLarge(int area, float s) { return static_cast<float>(area) > s * 50000.0f; }

// With s = 1 and areaFraction 0.8, an area of 5000 has radius 39.9, so b = 2 * 31 = 62 beats a =
// 11 and the result is 63. An area of 100 gives b = 8, so 11 is used. If both are 0 the result is
// 1, so the element is never empty.
int OpeningElementSize(int area, float s, float areaFraction) {
    const int a = static_cast<int>(11.0f * s);
    // sqrt(area) / 1.7724 is the radius of a disc of that area (1.7724 approximates sqrt(pi)).
    const int b =
        2 * static_cast<int>(std::sqrt(static_cast<double>(area)) / static_cast<double>(1.7724f) *
                             static_cast<double>(areaFraction));
    const int k = std::max(a, b);
    return k % 2 == 0 ? k + 1 : k;
}

// Of 1000 pixels, 900 are enough and 899 are not. The second condition only matters for an area of
// 0.
bool SurvivesOpening(int keptPixels, int area) {
    return static_cast<float>(keptPixels) >= 0.9f * static_cast<float>(area) && keptPixels > 0;
}

namespace {

// The half widths of a structuring element's rows, from its first row on (-1: an empty row);
// false unless every row is one run centred on the anchor column (as the rows of a disc are).
bool CentredRuns(const cv::Mat& element, std::vector<int>& halfWidths) {
    const int centre = element.cols / 2;
    halfWidths.assign(element.rows, -1);
    for (const ElementRowRun& r : ElementRowRuns(element)) {
        if (halfWidths[r.row] >= 0 || centre - r.first != r.last - centre) return false;
        halfWidths[r.row] = r.last - centre;
    }
    return true;
}

// out[x] = min (or max) of a[x] and b[x], sixteen bytes at a time.
template <bool Min>
void Pairwise(uchar* out, const uchar* a, const uchar* b, int n) {
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         Min ? _mm_min_epu8(va, vb) : _mm_max_epu8(va, vb));
    }
    for (; x < n; ++x) out[x] = Min ? std::min(a[x], b[x]) : std::max(a[x], b[x]);
}

// One pass of the opening with an element of centred row runs: the erosion (Min: the minimum
// over the element placed on each pixel, 255 outside the image) or the dilation (the maximum,
// 0 outside). The image is reduced along its rows over a run of half width h = 0, 1, 2, ... in
// turn, each from the last (the run of half width h at x is the runs of h - 1 at x - 1 and
// x + 1, and x itself for h = 1; a run sticking out of the image holds what its part inside
// holds, so one pixel of the neutral value on either side of a row is all the border needs),
// and the element's rows of half width h each take the reduced image at their offset. Two
// images of memory, whatever the element's size.
template <bool Min>
cv::Mat MorphByRuns(const cv::Mat& in, const std::vector<int>& halfWidths) {
    const int rows = in.rows, cols = in.cols, stride = cols + 2;
    const int anchor = static_cast<int>(halfWidths.size()) / 2;
    const int widest = *std::max_element(halfWidths.begin(), halfWidths.end());
    const uchar neutral = Min ? 255 : 0;
    std::vector<uchar> reduced(static_cast<std::size_t>(rows) * stride, neutral);
    std::vector<uchar> next(reduced.size(), neutral);
    const auto row = [&](std::vector<uchar>& image, int y) {
        return image.data() + static_cast<std::size_t>(y) * stride + 1;
    };
    for (int y = 0; y < rows; ++y) std::copy_n(in.ptr<uchar>(y), cols, row(reduced, y));
    cv::Mat out(rows, cols, CV_8U, cv::Scalar(neutral));
    for (int h = 0; h <= widest; ++h) {
        // A single column holds its own pixel for every width.
        if (h > 0 && cols > 1) {
            for (int y = 0; y < rows; ++y) {
                uchar* r = row(reduced, y);
                uchar* n = row(next, y);
                Pairwise<Min>(n, r - 1, r + 1, cols);
                if (h == 1) Pairwise<Min>(n, n, r, cols);
            }
            std::swap(reduced, next);
        }
        for (int i = 0; i < static_cast<int>(halfWidths.size()); ++i) {
            if (halfWidths[i] != h) continue;
            const int dy = i - anchor;
            for (int y = std::max(0, -dy); y < std::min(rows, rows - dy); ++y)
                Pairwise<Min>(out.ptr<uchar>(y), out.ptr<uchar>(y), row(reduced, y + dy), cols);
        }
    }
    return out;
}

}  // namespace

cv::Mat OpenMask(const cv::Mat& mask, const cv::Mat& element) {
    checks::RequireMat(mask, CV_8UC1, "OpenMask", "mask");
    std::vector<int> halfWidths;
    if (element.type() != CV_8UC1 || element.rows % 2 == 0 || element.cols % 2 == 0 ||
        !CentredRuns(element, halfWidths) ||
        *std::max_element(halfWidths.begin(), halfWidths.end()) < 0) {
        cv::Mat opened;
        cv::erode(mask, opened, element);
        cv::dilate(opened, opened, element);
        return opened;
    }
    return MorphByRuns<false>(MorphByRuns<true>(mask, halfWidths), halfWidths);
}

void FilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction) {
    FilterCandidates(C, F, s, areaFraction, s);
}

void FilterCandidates(const cv::Mat& C, cv::Mat& F, float s, float areaFraction, float areaScale) {
    constexpr const char* kFunction = "FilterCandidates";
    checks::RequireMat(C, CV_32FC1, kFunction, "C");
    checks::RequireMatOfSize(F, CV_8UC1, C.size(), kFunction, "F", "C");
    checks::RequireNumber(s, checks::Sign::AboveZero, kFunction, "size factor");
    checks::RequireNumber(areaFraction, checks::Sign::AtLeastZero, kFunction, "area fraction");
    checks::RequireNumber(areaScale, checks::Sign::AboveZero, kFunction, "area scale");
    cv::Mat mask = C.clone();
    ComponentList L;
    const cv::Mat labels = L.LabelComponents(mask);
    if (L.components.empty()) return;

    // Bounding boxes of the components, from one pass over the label matrix.
    std::vector<cv::Rect> boxes(L.components.size());
    for (int y = 0; y < labels.rows; ++y) {
        const float* row = labels.ptr<float>(y);
        for (int x = 0; x < labels.cols; ++x) {
            const int index = static_cast<int>(row[x]) - 2;
            if (row[x] < 2.0f || index >= static_cast<int>(boxes.size())) continue;
            cv::Rect& box = boxes[index];
            box = box.empty() ? cv::Rect(x, y, 1, 1) : (box | cv::Rect(x, y, 1, 1));
        }
    }

    const cv::Rect image(0, 0, labels.cols, labels.rows);
    for (std::size_t i = 0; i < L.components.size(); ++i) {
        const Component& c = L.components[i];
        if (IsCandidateTooLarge(c.area, areaScale)) continue;
        const int k = OpeningElementSize(c.area, s, areaFraction);
        // The opening cannot reach further than half the element from the component, and the
        // image border neither erodes nor dilates: working on the box plus that margin gives
        // the opening of the whole-image mask.
        const int margin = k / 2 + 1;
        const cv::Rect roi =
            (boxes[i] + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) & image;
        cv::Mat m;
        cv::compare(labels(roi), static_cast<double>(c.label), m, cv::CMP_EQ);
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
        const cv::Mat o = OpenMask(m, element);
        if (SurvivesOpening(cv::countNonZero(o), c.area)) {
            cv::Mat target = F(roi);
            cv::bitwise_or(target, o, target);
        }
    }
}

}  // namespace Velmora
