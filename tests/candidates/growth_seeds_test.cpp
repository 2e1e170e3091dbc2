#include "candidates/growth_seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <utility>

#include "candidates/conventions.h"

using namespace Velmora;

namespace {

// The growth seeds as the descent's second phase takes them, against a scan of the whole mask
// before every pop: pixels close one at a time (by the phase's growth, and in between as other
// analyses close them), on masks that also hold basins and rims, which are neither open nor
// closed. As in the level analysis, rim claims turn closed pixels into rim unannounced, and
// the reopening turns rim pixels back into closed ones, announced.
struct SeedsCase {
    const char* name;
    int rows, cols;
    unsigned seeds;
};

// The pixel a pop must return: the highest (value, index) among the open pixels above `level`
// with a closed 8-neighbour, or -1.
int HighestQualifying(const cv::Mat& level, const cv::Mat& image, float threshold) {
    std::pair<float, int> best(0.0f, -1);
    for (int y = 0; y < level.rows; ++y)
        for (int x = 0; x < level.cols; ++x) {
            const float v = image.at<float>(y, x);
            if (level.at<float>(y, x) != levelOpen || !(v > threshold)) continue;
            bool nextToClosed = false;
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, level.rows - 1); ++yy)
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, level.cols - 1); ++xx)
                    nextToClosed = nextToClosed || level.at<float>(yy, xx) == levelClosed;
            const std::pair<float, int> here(v, y * level.cols + x);
            if (nextToClosed && (best.second < 0 || here > best)) best = here;
        }
    return best.second;
}

class GrowthSeedsWhileClosing : public ::testing::TestWithParam<SeedsCase> {};

TEST_P(GrowthSeedsWhileClosing, PopTheHighestQualifyingPixelUntilNoneIsLeft) {
    const SeedsCase c = GetParam();
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
        cv::RNG rng(seed * 977u + static_cast<unsigned>(c.cols));
        cv::Mat level(c.rows, c.cols, CV_32F), image(c.rows, c.cols, CV_32F);
        for (float& v : cv::Mat_<float>(level)) {
            const int r = rng.uniform(0, 100);
            v = r < 8 ? levelClosed : (r < 88 ? levelOpen : (r < 94 ? levelBasin : levelRim));
        }
        rng.fill(image, cv::RNG::UNIFORM, 0.0, 1.0);
        float* mask = level.ptr<float>();
        GrowthSeeds seeds(mask, c.rows, c.cols);
        seeds.Track(image.ptr<float>());
        const auto close = [&](int i) {
            mask[i] = levelClosed;
            seeds.BecameClosed(i);
        };
        int pops = 0;
        for (const float threshold : {0.9f, 0.7f, 0.5f, 0.3f}) {
            // The analyses between the levels: claims, reopenings and closings anywhere.
            for (int k = 0; k < c.rows * c.cols / 50 + 1; ++k) {
                const int i = rng.uniform(0, c.rows * c.cols);
                float& v = mask[i];
                const int what = rng.uniform(0, 3);
                if (what == 0 && v == levelClosed)
                    v = levelRim;
                else if (v != levelClosed && (what == 1 || v != levelRim))
                    close(i);
            }
            for (;;) {
                const int expected = HighestQualifying(level, image, threshold);
                const int popped = seeds.Pop(threshold);
                ASSERT_EQ(popped, expected)
                    << "seed " << seed << ", level " << threshold << ", pop " << pops;
                if (popped < 0) break;
                ++pops;
                close(popped);
            }
        }
        EXPECT_GT(pops, 0) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, GrowthSeedsWhileClosing,
    ::testing::Values(SeedsCase{"square", 24, 24, 6}, SeedsCase{"wide", 12, 40, 6},
                      SeedsCase{"single_row", 1, 40, 4}, SeedsCase{"single_column", 40, 1, 4},
                      SeedsCase{"three_by_three", 3, 3, 8}),
    [](const ::testing::TestParamInfo<SeedsCase>& info) { return info.param.name; });

}  // namespace
