#include "candidates/rim_claims.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "candidates/random_images.h"
#include "candidates/reference.h"
#include "imagelib/image3d.h"

using namespace Velmora;

namespace {

struct ClaimSequenceCase {
    const char* name;
    int rows, cols;
    bool scattered;  // pixel-sized areas instead of smooth ones
    unsigned seed;
};

// A level mask of open (1), basin (2), closed (0) and rim (3) areas, the last two mixed so
// that rims touch closed areas and each other through them.
cv::Mat RandomClaimMask(const ClaimSequenceCase& c) {
    cv::RNG rng(c.seed);
    cv::Mat level(c.rows, c.cols, CV_32F);
    if (c.scattered) {
        for (float& v : cv::Mat_<float>(level)) {
            const int r = rng.uniform(0, 10);
            v = r < 3 ? 1.0f : (r < 4 ? 2.0f : (r < 7 ? 0.0f : 3.0f));
        }
        return level;
    }
    const cv::Mat field = RandomNoiseField(c.rows, c.cols, c.seed);
    const cv::Mat rims = RandomBlobMask(c.rows, c.cols, c.seed + 7);
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x) {
            const float f = field.at<float>(y, x);
            float v = f < 0.35f ? 1.0f : 0.0f;
            if (v == 0.0f && (rims.at<float>(y, x) == 1.0f || f > 0.8f)) v = 3.0f;
            level.at<float>(y, x) = v;
        }
    return level;
}

}  // namespace

class LevelMaskClaimSequence : public ::testing::TestWithParam<ClaimSequenceCase> {};

// Several basins, each with a run of claims from random pixels (mostly closed or rim, now and
// then another value): after every claim the mask is what the two fills make of it, and the
// reported box holds every changed pixel.
TEST_P(LevelMaskClaimSequence, EveryClaimIsTheTwoFills) {
    const ClaimSequenceCase c = GetParam();
    cv::Mat level = RandomClaimMask(c);
    cv::Mat plain = level.clone();
    LevelMaskClaims claims(level);
    cv::RNG rng(c.seed + 1);
    for (int basin = 0; basin < 6; ++basin) {
        claims.BeginBasin();
        for (int k = 0; k < 40; ++k) {
            cv::Point q(rng.uniform(0, c.cols), rng.uniform(0, c.rows));
            for (int tries = 0; tries < 20 && rng.uniform(0, 12) != 0 &&
                                plain.at<float>(q) != 0.0f && plain.at<float>(q) != 3.0f;
                 ++tries)
                q = cv::Point(rng.uniform(0, c.cols), rng.uniform(0, c.rows));
            const cv::Mat before = plain.clone();
            reference::Fill8(plain, q, 0.0f);
            reference::Fill8(plain, q, 3.0f);
            cv::Rect changed;
            const float v = before.at<float>(q);
            if (k == 0 && (v == 0.0f || v == 3.0f)) {
                // A first claim also records what it makes rim: the 0-area around q once q's
                // own area is 0, each pixel once, with its box.
                cv::Mat area = before.clone();
                reference::Fill8(area, q, 0.0f);
                reference::Fill8(area, q, 7.0f);
                const cv::Mat expected = area == 7.0f;
                std::vector<int> taken;
                const cv::Rect box = claims.FirstClaim(q, changed, taken);
                cv::Mat recorded = cv::Mat::zeros(c.rows, c.cols, CV_8U);
                for (int i : taken) {
                    ASSERT_EQ(recorded.data[i], 0) << "recorded twice, basin " << basin;
                    recorded.data[i] = 255;
                }
                ASSERT_EQ(cv::countNonZero(recorded != expected), 0) << "basin " << basin;
                EXPECT_EQ(box, cv::boundingRect(expected)) << "basin " << basin;
                EXPECT_THROW(claims.FirstClaim(q, changed, taken), tesk::LibException);
            } else {
                claims.Claim(q, changed);
            }
            ASSERT_EQ(cv::countNonZero(level != plain), 0) << "basin " << basin << ", claim " << k;
            cv::Mat outside = before != plain;
            outside(changed).setTo(0);
            ASSERT_EQ(cv::countNonZero(outside), 0) << "basin " << basin << ", claim " << k;
        }
        // Between basins the mask changes in other ways: some rim reopens, some pixels close.
        for (int k = 0; k < 8; ++k) {
            const cv::Point p(rng.uniform(0, c.cols), rng.uniform(0, c.rows));
            float& v = plain.at<float>(p);
            if (v == 3.0f || v == 1.0f) v = 0.0f;
        }
        plain.copyTo(level);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, LevelMaskClaimSequence,
    ::testing::Values(ClaimSequenceCase{"scattered_small", 9, 12, true, 1},
                      ClaimSequenceCase{"scattered_wide", 16, 40, true, 2},
                      ClaimSequenceCase{"single_row", 1, 30, true, 3},
                      ClaimSequenceCase{"smooth_network", 48, 48, false, 4},
                      ClaimSequenceCase{"smooth_tall", 70, 30, false, 5},
                      ClaimSequenceCase{"smooth_network_2", 60, 60, false, 6}),
    [](const ::testing::TestParamInfo<ClaimSequenceCase>& info) { return info.param.name; });
