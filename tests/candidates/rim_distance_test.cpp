#include "candidates/rim_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "candidates/random_images.h"
#include "support/input_checks.h"

using namespace Velmora;

namespace {

// The plain computation: the chamfer transform of the whole 0/1 image.
cv::Mat ReferenceDistance(const cv::Mat& set8) {
    cv::Mat distance;
    cv::distanceTransform(set8, distance, cv::DIST_L1, 3, CV_32F);
    return distance;
}

int ReferenceMax(const cv::Mat& set8) {
    double width = 0.0;
    cv::minMaxLoc(ReferenceDistance(set8), nullptr, &width);
    return static_cast<int>(width);
}

// Moves RimDistances from set to set and compares them with the plain transform after every
// batch: the maximum always, and every pixel's distance while some pixel is outside the set.
// One takes every batch through the waves, one recomputes at every batch, one chooses.
class Driver {
  public:
    Driver(int rows, int cols, unsigned seed)
        : distances_{RimDistance(rows, cols, std::numeric_limits<int>::max()),
                     RimDistance(rows, cols, 0), RimDistance(rows, cols)},
          set_(cv::Mat::zeros(rows, cols, CV_8U)),
          rng_(seed) {}

    int Rows() const { return set_.rows; }
    int Cols() const { return set_.cols; }
    const cv::Mat& Set() const { return set_; }
    cv::RNG& Rng() { return rng_; }

    // The batch that turns the current set into `target` (any type, nonzero = in the set), in
    // a random order.
    ::testing::AssertionResult MoveTo(const cv::Mat& target) {
        cv::Mat target8;
        cv::compare(target, 0, target8, cv::CMP_NE);
        target8 /= 255;
        std::vector<int> added, removed;
        for (int i = 0; i < set_.rows * set_.cols; ++i) {
            const uchar now = set_.data[i], then = target8.data[i];
            if (now != then) (then ? added : removed).push_back(i);
        }
        Shuffle(added);
        Shuffle(removed);
        for (RimDistance& distance : distances_) distance.Update(added, removed);
        target8.copyTo(set_);
        ++batches_;
        for (int k = 0; k < 3; ++k) {
            ::testing::AssertionResult result = Matches(distances_[k]);
            if (!result) return result << " (" << kinds[k] << ")";
        }
        return ::testing::AssertionSuccess();
    }

  private:
    static constexpr const char* kinds[3] = {"waves", "recomputation", "either"};

    ::testing::AssertionResult Matches(RimDistance& distance) {
        const std::string where = " after batch " + std::to_string(batches_) + " of a " +
                                  std::to_string(set_.rows) + " x " + std::to_string(set_.cols) +
                                  " image";
        const int expected = ReferenceMax(set_);
        const int got = distance.MaxDistance();
        if (got != expected)
            return ::testing::AssertionFailure()
                   << "maximum " << got << ", transform " << expected << where;
        const int pixels = set_.rows * set_.cols;
        if (distance.Size() != cv::countNonZero(set_))
            return ::testing::AssertionFailure() << "size " << distance.Size() << where;
        if (distance.Size() == pixels) return ::testing::AssertionSuccess();
        const cv::Mat reference = ReferenceDistance(set_);
        for (int i = 0; i < pixels; ++i) {
            const int want = static_cast<int>(reference.at<float>(i / set_.cols, i % set_.cols));
            if (distance.Distance(i) != want)
                return ::testing::AssertionFailure()
                       << "pixel " << i << ": " << distance.Distance(i) << ", transform " << want
                       << where;
        }
        return ::testing::AssertionSuccess();
    }

    void Shuffle(std::vector<int>& v) {
        for (int i = static_cast<int>(v.size()) - 1; i > 0; --i) {
            const int j = rng_.uniform(0, i + 1);
            std::swap(v[i], v[j]);
        }
    }

    RimDistance distances_[3];
    cv::Mat set_;
    cv::RNG rng_;
    int batches_ = 0;
};

// Each scenario drives one image through a sequence of sets, asserting after every batch.
using Scenario = std::function<void(Driver&)>;

// Flips `count` distinct random pixels of `m` (CV_8U 0/1).
void FlipRandomPixels(cv::Mat& m, int count, cv::RNG& rng) {
    std::vector<int> order(m.total());
    for (int i = 0; i < static_cast<int>(order.size()); ++i) order[i] = i;
    for (int k = 0; k < count && k < static_cast<int>(order.size()); ++k) {
        const int j = rng.uniform(k, static_cast<int>(order.size()));
        std::swap(order[k], order[j]);
        m.data[order[k]] ^= 1;
    }
}

// A small random shape drawn with `value`: a disc, a segment or a rectangle, often across the
// border.
void DrawRandomShape(cv::Mat& m, uchar value, int maxSize, cv::RNG& rng) {
    const cv::Point a{rng.uniform(-2, m.cols + 2), rng.uniform(-2, m.rows + 2)};
    const int kind = rng.uniform(0, 3);
    if (kind == 0) {
        const int radius = rng.uniform(0, maxSize);
        cv::circle(m, a, radius, cv::Scalar(value), cv::FILLED);
    } else if (kind == 1) {
        const cv::Point b{rng.uniform(-2, m.cols + 2), rng.uniform(-2, m.rows + 2)};
        const int thickness = rng.uniform(1, 3);
        cv::line(m, a, b, cv::Scalar(value), thickness);
    } else {
        const cv::Point b{a.x + rng.uniform(0, maxSize), a.y + rng.uniform(0, maxSize)};
        cv::rectangle(m, a, b, cv::Scalar(value), cv::FILLED);
    }
}

// A network of thin random lines, the shape of a rim between basins.
cv::Mat ThinNetwork(int rows, int cols, cv::RNG& rng) {
    cv::Mat m = cv::Mat::zeros(rows, cols, CV_8U);
    const int lines = rng.uniform(1, 12);
    for (int k = 0; k < lines; ++k) {
        const cv::Point a{rng.uniform(0, cols), rng.uniform(0, rows)};
        const cv::Point b{rng.uniform(0, cols), rng.uniform(0, rows)};
        const int thickness = rng.uniform(1, 3);
        cv::line(m, a, b, cv::Scalar(1), thickness);
    }
    return m;
}

void ScatteredToggles(Driver& d) {
    const int pixels = d.Rows() * d.Cols();
    for (int batch = 0; batch < 30; ++batch) {
        cv::Mat next = d.Set().clone();
        const int count = d.Rng().uniform(1, std::max(2, pixels / 3));
        FlipRandomPixels(next, count, d.Rng());
        ASSERT_TRUE(d.MoveTo(next));
    }
}

void BlobSequence(Driver& d) {
    for (int batch = 0; batch < 12; ++batch) {
        const unsigned seed = d.Rng().uniform(1, 1000000);
        cv::Mat next = RandomBlobMask(d.Rows(), d.Cols(), seed);
        // Every other set is the complement: holes in a large set touching the border.
        if (batch % 2 == 1) next = 1.0f - next;
        ASSERT_TRUE(d.MoveTo(next));
    }
}

// Small changes of a large set, as from one basin to the next.
void LocalEdits(Driver& d) {
    const unsigned seed = d.Rng().uniform(1, 1000000);
    cv::Mat start = 1.0f - RandomBlobMask(d.Rows(), d.Cols(), seed);
    ASSERT_TRUE(d.MoveTo(start));
    for (int batch = 0; batch < 40; ++batch) {
        cv::Mat next = d.Set().clone();
        const uchar value = static_cast<uchar>(d.Rng().uniform(0, 2));
        DrawRandomShape(next, value, std::max(2, std::min(d.Rows(), d.Cols()) / 4), d.Rng());
        ASSERT_TRUE(d.MoveTo(next));
    }
}

void ThinNetworks(Driver& d) {
    for (int batch = 0; batch < 20; ++batch) {
        cv::Mat next;
        if (batch % 4 == 0) {
            next = ThinNetwork(d.Rows(), d.Cols(), d.Rng());
        } else {
            // Lines join or leave the network, or the network's complement is cut by lines.
            next = d.Set().clone();
            const cv::Mat lines = ThinNetwork(d.Rows(), d.Cols(), d.Rng());
            const int kind = d.Rng().uniform(0, 3);
            if (kind == 0)
                next |= lines;
            else if (kind == 1)
                next &= 1 - lines;
            else
                next = 1 - (next | lines);
        }
        ASSERT_TRUE(d.MoveTo(next));
    }
}

// Grows to the whole image in random batches and shrinks to nothing, twice, then jumps between
// the two in single batches.
void FullAndEmpty(Driver& d) {
    const int pixels = d.Rows() * d.Cols();
    for (int round = 0; round < 2; ++round) {
        for (uchar target : {uchar{1}, uchar{0}}) {
            while (cv::countNonZero(d.Set() != target) > 0) {
                cv::Mat next = d.Set().clone();
                const int count = d.Rng().uniform(1, std::max(2, pixels / 5));
                for (int k = 0; k < count; ++k) {
                    const int i = d.Rng().uniform(0, pixels);
                    next.data[i] = target;
                }
                ASSERT_TRUE(d.MoveTo(next));
            }
        }
    }
    const cv::Mat whole(d.Rows(), d.Cols(), CV_8U, cv::Scalar(1));
    ASSERT_TRUE(d.MoveTo(whole));
    ASSERT_TRUE(d.MoveTo(cv::Mat::zeros(d.Rows(), d.Cols(), CV_8U)));
    ASSERT_TRUE(d.MoveTo(whole));
    // One pixel outside: every distance comes from it.
    cv::Mat one = whole.clone();
    one.data[d.Rng().uniform(0, pixels)] = 0;
    ASSERT_TRUE(d.MoveTo(one));
    ASSERT_TRUE(d.MoveTo(whole));
}

struct ScenarioCase {
    const char* name;
    Scenario run;
    unsigned seeds;
};

void PrintTo(const ScenarioCase& c, std::ostream* out) { *out << c.name; }

class RimDistanceMatchesTransform : public ::testing::TestWithParam<ScenarioCase> {};

// Single pixels, rows and columns, small squares and the largest test size, then random sizes.
const std::vector<cv::Size> fixedSizes = {{1, 1}, {2, 1}, {1, 2},  {40, 1}, {1, 40},
                                          {2, 2}, {3, 3}, {2, 17}, {13, 7}, {40, 40}};

TEST_P(RimDistanceMatchesTransform, AfterEveryBatch) {
    const ScenarioCase c = GetParam();
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
        cv::RNG sizes(seed * 7919u);
        for (std::size_t k = 0; k <= fixedSizes.size(); ++k) {
            cv::Size size;
            if (k < fixedSizes.size()) {
                size = fixedSizes[k];
            } else {
                size.width = sizes.uniform(1, 41);
                size.height = sizes.uniform(1, 41);
            }
            Driver d(size.height, size.width, seed * 1000u + static_cast<unsigned>(k));
            c.run(d);
            ASSERT_FALSE(::testing::Test::HasFatalFailure())
                << c.name << " seed " << seed << ", " << size.height << " x " << size.width;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Candidates, RimDistanceMatchesTransform,
                         ::testing::Values(ScenarioCase{"scattered_toggles", ScatteredToggles, 50},
                                           ScenarioCase{"blob_sequence", BlobSequence, 50},
                                           ScenarioCase{"local_edits", LocalEdits, 50},
                                           ScenarioCase{"thin_networks", ThinNetworks, 50},
                                           ScenarioCase{"full_and_empty", FullAndEmpty, 20}),
                         [](const ::testing::TestParamInfo<ScenarioCase>& info) {
                             return info.param.name;
                         });

// Waves that run far: wide sets, long thin networks, basins far apart.
TEST(RimDistance, MatchesTransformOnLargerImages) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (const Scenario& run : {Scenario(BlobSequence), Scenario(LocalEdits),
                                    Scenario(ThinNetworks), Scenario(ScatteredToggles)}) {
            Driver d(160, 224, seed);
            run(d);
            ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "seed " << seed;
        }
    }
}

TEST(RimDistance, EmptySetHasNoWidthAndTheWholeImageOpenCVsValue) {
    RimDistance d(5, 7);
    EXPECT_EQ(d.MaxDistance(), 0);
    std::vector<int> all(35);
    for (int i = 0; i < 35; ++i) all[i] = i;
    d.Update(all, {});
    EXPECT_EQ(d.MaxDistance(), ReferenceMax(cv::Mat(5, 7, CV_8U, cv::Scalar(1))));
    // Far beyond every distance a 5 x 7 image can hold.
    EXPECT_GT(d.MaxDistance(), 5 + 7);
    d.Update({}, all);
    EXPECT_EQ(d.MaxDistance(), 0);
}

TEST(RimDistance, BandAcrossTheImageIsHalfItsWidth) {
    // Rows 1 to 7 of a 9 x 6 image: the middle row is 4 steps from rows 0 and 8.
    RimDistance d(9, 6);
    std::vector<int> band;
    for (int i = 6; i < 8 * 6; ++i) band.push_back(i);
    d.Update(band, {});
    EXPECT_EQ(d.MaxDistance(), 4);
    EXPECT_EQ(d.Distance(4 * 6 + 0), 4);  // the border does not count as outside
    EXPECT_EQ(d.Distance(1 * 6 + 3), 1);
    // A hole in the middle row halves the band's width around it.
    d.Update({}, {4 * 6 + 2});
    EXPECT_EQ(d.Distance(4 * 6 + 3), 1);
    EXPECT_EQ(d.Distance(4 * 6 + 5), 3);
    // Nothing is 4 steps away any more: row 4's far end and rows 3 and 5 reach 3.
    EXPECT_EQ(d.MaxDistance(), 3);
}

// A refused update changes nothing.
TEST(RimDistance, RefusedUpdateLeavesTheSetAsItWas) {
    cv::Mat set = cv::Mat::zeros(6, 6, CV_8U);
    cv::rectangle(set, cv::Point(1, 1), cv::Point(4, 4), cv::Scalar(1), cv::FILLED);
    RimDistance d(6, 6);
    std::vector<int> square;
    for (int i = 0; i < 36; ++i)
        if (set.data[i]) square.push_back(i);
    d.Update(square, {});
    ASSERT_EQ(d.MaxDistance(), 2);
    EXPECT_THROW(d.Update({0, 1, 2, 0}, {}), tesk::LibException);
    EXPECT_THROW(d.Update({0, 1}, {7, 8, 0}), tesk::LibException);
    EXPECT_THROW(d.Update({0}, {36}), tesk::LibException);
    EXPECT_THROW(d.Update({0}, {1}), tesk::LibException);
    EXPECT_EQ(d.MaxDistance(), 2);
    EXPECT_EQ(d.Size(), 16);
    // The marks of the refused checks are gone: the same pixels are accepted now.
    d.Update({0, 1, 2}, {7, 8});
    EXPECT_EQ(d.Size(), 16 + 3 - 2);
    for (int i : {0, 1, 2}) set.data[i] = 1;
    for (int i : {7, 8}) set.data[i] = 0;
    const cv::Mat reference = ReferenceDistance(set);
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(d.Distance(i), static_cast<int>(reference.at<float>(i / 6, i % 6))) << i;
    EXPECT_EQ(d.MaxDistance(), ReferenceMax(set));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    RimDistance, InputCheck,
    ::testing::Values(
        CheckCase{"rim_distance_of_negative_size", [] { RimDistance(-1, 4); },
                  "RimDistance: expected an image size with int indices, got -1 x 4"},
        CheckCase{"rim_distance_pixel_outside", [] { RimDistance(2, 3).Update({6}, {}); },
                  "RimDistance::Update: expected pixel indices inside the image, got pixel 6"},
        CheckCase{"rim_distance_negative_pixel", [] { RimDistance(2, 3).Update({}, {-1}); },
                  "RimDistance::Update: expected pixel indices inside the image, got pixel -1"},
        CheckCase{"rim_distance_repeated_pixel",
                  [] {
                      RimDistance(2, 3).Update({1, 4, 1}, {});
                  },
                  "RimDistance::Update: expected lists without repeats and disjoint, got pixel 1"},
        CheckCase{"rim_distance_added_twice",
                  [] {
                      RimDistance d(2, 3);
                      d.Update({2}, {});
                      d.Update({2}, {});
                  },
                  "RimDistance::Update: expected added pixels outside the set, got pixel 2"},
        CheckCase{"rim_distance_removed_outside", [] { RimDistance(2, 3).Update({}, {5}); },
                  "RimDistance::Update: expected removed pixels in the set, got pixel 5"}),
    CheckCaseName);
