#include "candidates/open_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "candidates/conventions.h"

using namespace Velmora;

namespace {

// The open regions followed as pixels close, against a fresh labelling of the mask after every
// step. Open pixels are drawn independently near the percolation threshold of 4-connectivity,
// so that regions are ragged, joined by one-pixel necks and split by single closings.
struct ClosingCase {
    const char* name;
    int rows, cols;
    int maxArea;
    int batch;  // pixels closed at once: 1 takes the single-pixel path
    unsigned seeds;
};

// What a handed-out region must be, from a labelling of the whole mask.
struct Labelling {
    cv::Mat labels;
    std::vector<std::vector<int>> pixels;  // per label, in increasing index order
};

Labelling LabelOpen(const cv::Mat& level) {
    Labelling l;
    const int n = cv::connectedComponents(level == levelOpen, l.labels, 4, CV_32S);
    l.pixels.resize(n);
    for (int i = 0; i < level.rows * level.cols; ++i) l.pixels[l.labels.ptr<int>()[i]].push_back(i);
    return l;
}

// Every region handed out is an open region of the mask whole: its first pixel, its area and its
// pixels. Every open region next to `closed` of at most maxArea pixels is handed out.
void ExpectRegionsOfMask(const cv::Mat& level, const OpenRegions& tracked,
                         const std::vector<OpenRegion>& regions, const std::vector<int>& closed,
                         int maxArea) {
    const Labelling l = LabelOpen(level);
    std::vector<bool> handedOut(l.pixels.size(), false);
    for (const OpenRegion& r : regions) {
        ASSERT_EQ(level.ptr<float>()[r.seed], levelOpen);
        const int label = l.labels.ptr<int>()[r.seed];
        const std::vector<int>& expected = l.pixels[label];
        std::vector<int> got(tracked.Pixels().begin() + r.begin, tracked.Pixels().begin() + r.end);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "region from pixel " << r.seed;
        ASSERT_EQ(r.seed, expected.front());
        ASSERT_EQ(r.area, static_cast<int>(expected.size()));
        ASSERT_FALSE(handedOut[label]) << "region from pixel " << r.seed << " twice";
        handedOut[label] = true;
    }
    for (int p : closed) {
        const int y = p / level.cols, x = p % level.cols;
        for (const cv::Point q :
             {cv::Point(x, y - 1), cv::Point(x - 1, y), cv::Point(x + 1, y), cv::Point(x, y + 1)}) {
            if (q.x < 0 || q.y < 0 || q.x >= level.cols || q.y >= level.rows ||
                level.at<float>(q) != levelOpen)
                continue;
            const int label = l.labels.at<int>(q);
            if (static_cast<int>(l.pixels[label].size()) <= maxArea) {
                ASSERT_TRUE(handedOut[label]) << "the region of pixel " << q << " lost one";
            }
        }
    }
}

class OpenRegionsWhileClosing : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(OpenRegionsWhileClosing, AreThoseOfAFreshLabelling) {
    const ClosingCase c = GetParam();
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
        cv::RNG rng(seed * 131u + static_cast<unsigned>(c.rows));
        cv::Mat level(c.rows, c.cols, CV_32F);
        for (float& v : cv::Mat_<float>(level)) {
            const int r = rng.uniform(0, 100);
            v = r < 62 ? levelOpen : levelClosed;
        }
        float* mask = level.ptr<float>();
        OpenRegions tracked(mask, c.rows, c.cols, c.maxArea);
        {
            const std::vector<OpenRegion>& all = tracked.LabelAll();
            const Labelling l = LabelOpen(level);
            int expected = 0;
            for (std::size_t k = 1; k < l.pixels.size(); ++k)
                expected += static_cast<int>(l.pixels[k].size()) <= c.maxArea;
            ASSERT_EQ(static_cast<int>(all.size()), expected) << "seed " << seed;
            ASSERT_NO_FATAL_FAILURE(ExpectRegionsOfMask(level, tracked, all, {}, c.maxArea))
                << "seed " << seed;
        }
        // The open pixels close in a random order, a batch at a time.
        std::vector<int> order;
        for (int i = 0; i < c.rows * c.cols; ++i)
            if (mask[i] == levelOpen) order.push_back(i);
        for (std::size_t k = order.size(); k > 1; --k)
            std::swap(order[k - 1],
                      order[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(k)))]);
        for (std::size_t from = 0; from < order.size(); from += c.batch) {
            const std::vector<int> closed(order.begin() + from,
                                          order.begin() + std::min(order.size(), from + c.batch));
            for (int p : closed) mask[p] = levelClosed;
            tracked.Closed(closed);
            ASSERT_NO_FATAL_FAILURE(
                ExpectRegionsOfMask(level, tracked, tracked.ChangedRegions(), closed, c.maxArea))
                << "seed " << seed << ", after closing " << from + closed.size() << " pixels";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Candidates, OpenRegionsWhileClosing,
                         ::testing::Values(ClosingCase{"single_pixels", 40, 48, 2000, 1, 4},
                                           ClosingCase{"batches", 40, 48, 2000, 7, 6},
                                           ClosingCase{"small_maximum_area", 40, 48, 30, 3, 4},
                                           ClosingCase{"single_row", 1, 60, 2000, 1, 4},
                                           ClosingCase{"single_column", 60, 1, 2000, 2, 4}),
                         [](const ::testing::TestParamInfo<ClosingCase>& info) {
                             return info.param.name;
                         });

}  // namespace
