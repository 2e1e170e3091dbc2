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

void Shuffle(std::vector<int>& v, cv::RNG& rng) {
    for (int i = static_cast<int>(v.size()) - 1; i > 0; --i) {
        const int j = rng.uniform(0, i + 1);
        std::swap(v[i], v[j]);
    }
}

// The set's size and, while some pixel is outside the set, every pixel's distance.
::testing::AssertionResult DistancesMatch(const RimDistance& distance, const cv::Mat& set8,
                                          const std::string& where) {
    const int pixels = set8.rows * set8.cols;
    if (distance.Size() != cv::countNonZero(set8))
        return ::testing::AssertionFailure() << "size " << distance.Size() << where;
    if (distance.Size() == pixels) return ::testing::AssertionSuccess();
    const cv::Mat reference = ReferenceDistance(set8);
    for (int i = 0; i < pixels; ++i) {
        const int want = static_cast<int>(reference.at<float>(i / set8.cols, i % set8.cols));
        if (distance.Distance(i) != want)
            return ::testing::AssertionFailure() << "pixel " << i << ": " << distance.Distance(i)
                                                 << ", transform " << want << where;
    }
    return ::testing::AssertionSuccess();
}

// The three ways through a batch: every batch through the waves, a recomputation at every
// batch, and the choice between them.
constexpr const char* kKinds[3] = {"waves", "recomputation", "either"};

// Three RimDistances of one image, one of each kind, the set they follow and the randomness
// of the scenario that moves it.
class DriverBase {
  public:
    DriverBase(int rows, int cols, unsigned seed)
        : distances_{RimDistance(rows, cols, std::numeric_limits<int>::max()),
                     RimDistance(rows, cols, 0), RimDistance(rows, cols)},
          set_(cv::Mat::zeros(rows, cols, CV_8U)),
          rng_(seed) {}

    int Rows() const { return set_.rows; }
    int Cols() const { return set_.cols; }
    const cv::Mat& Set() const { return set_; }
    cv::RNG& Rng() { return rng_; }

  protected:
    // `target` (any type, nonzero = in the set) as a 0/1 image.
    static cv::Mat Binary(const cv::Mat& target) {
        cv::Mat target8;
        cv::compare(target, 0, target8, cv::CMP_NE);
        return target8 / 255;
    }

    RimDistance distances_[3];
    cv::Mat set_;
    cv::RNG rng_;
};

// Moves RimDistances from set to set and compares them with the plain transform after every
// batch: the maximum always, and every pixel's distance while some pixel is outside the set.
class Driver : public DriverBase {
  public:
    using DriverBase::DriverBase;

    // The batch that turns the current set into `target`, in a random order.
    ::testing::AssertionResult MoveTo(const cv::Mat& target) {
        const cv::Mat target8 = Binary(target);
        std::vector<int> added, removed;
        for (int i = 0; i < set_.rows * set_.cols; ++i) {
            const uchar now = set_.data[i], then = target8.data[i];
            if (now != then) (then ? added : removed).push_back(i);
        }
        Shuffle(added, rng_);
        Shuffle(removed, rng_);
        for (RimDistance& distance : distances_) distance.Update(added, removed);
        target8.copyTo(set_);
        ++batches_;
        for (int k = 0; k < 3; ++k) {
            ::testing::AssertionResult result = Matches(distances_[k]);
            if (!result) return result << " (" << kKinds[k] << ")";
        }
        return ::testing::AssertionSuccess();
    }

  private:
    ::testing::AssertionResult Matches(RimDistance& distance) {
        const std::string where = " after batch " + std::to_string(batches_) + " of a " +
                                  std::to_string(set_.rows) + " x " + std::to_string(set_.cols) +
                                  " image";
        const int expected = ReferenceMax(set_);
        const int got = distance.MaxDistance();
        if (got != expected)
            return ::testing::AssertionFailure()
                   << "maximum " << got << ", transform " << expected << where;
        return DistancesMatch(distance, set_, where);
    }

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

// A scenario for a driver, run on many image sizes with seeds 1 to `seeds`.
template <class D>
struct CaseOf {
    const char* name;
    std::function<void(D&)> run;
    unsigned seeds;
};

template <class D>
void PrintTo(const CaseOf<D>& c, std::ostream* out) {
    *out << c.name;
}

// Single pixels, rows and columns, small squares and the largest test size, then random sizes
// drawn with `sizeSalt` times the seed.
const std::vector<cv::Size> fixedSizes = {{1, 1}, {2, 1}, {1, 2},  {40, 1}, {1, 40},
                                          {2, 2}, {3, 3}, {2, 17}, {13, 7}, {40, 40}};

template <class D>
void RunOnTestSizes(const CaseOf<D>& c, unsigned sizeSalt) {
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
        cv::RNG sizes(seed * sizeSalt);
        for (std::size_t k = 0; k <= fixedSizes.size(); ++k) {
            cv::Size size;
            if (k < fixedSizes.size()) {
                size = fixedSizes[k];
            } else {
                size.width = sizes.uniform(1, 41);
                size.height = sizes.uniform(1, 41);
            }
            D d(size.height, size.width, seed * 1000u + static_cast<unsigned>(k));
            c.run(d);
            ASSERT_FALSE(::testing::Test::HasFatalFailure())
                << c.name << " seed " << seed << ", " << size.height << " x " << size.width;
        }
    }
}

template <class D>
std::string CaseName(const ::testing::TestParamInfo<CaseOf<D>>& info) {
    return info.param.name;
}

using ScenarioCase = CaseOf<Driver>;

class RimDistanceMatchesTransform : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(RimDistanceMatchesTransform, AfterEveryBatch) { RunOnTestSizes(GetParam(), 7919u); }

INSTANTIATE_TEST_SUITE_P(Candidates, RimDistanceMatchesTransform,
                         ::testing::Values(ScenarioCase{"scattered_toggles", ScatteredToggles, 50},
                                           ScenarioCase{"blob_sequence", BlobSequence, 50},
                                           ScenarioCase{"local_edits", LocalEdits, 50},
                                           ScenarioCase{"thin_networks", ThinNetworks, 50},
                                           ScenarioCase{"full_and_empty", FullAndEmpty, 20}),
                         CaseName<Driver>);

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

// A set S of several pieces and an active part A made of whole 8-connected pieces of it, so that
// no pixel of A touches the rest of S. Steps flip A, change S, or both, in either order; after
// each the maximum must be that of A's own transform and the distances those of S.
class ActiveDriver : public DriverBase {
  public:
    ActiveDriver(int rows, int cols, unsigned seed)
        : DriverBase(rows, cols, seed), active_(cv::Mat::zeros(rows, cols, CV_8U)) {
        for (RimDistance& distance : distances_) distance.SetActive(active_.data);
    }

    // Makes `target` the set and a random choice of its pieces the active part: none, all,
    // each at random, or those with no pixel active before, the way a rim alternates between
    // networks.
    ::testing::AssertionResult MoveTo(const cv::Mat& target) {
        const cv::Mat target8 = Binary(target);
        cv::Mat labels;
        const int pieces = cv::connectedComponents(target8, labels, 8, CV_32S);
        std::vector<uchar> chosen(pieces, 0), wasActive(pieces, 0);
        const int pixels = Rows() * Cols();
        for (int i = 0; i < pixels; ++i)
            if (active_.data[i]) wasActive[labels.at<int>(i / Cols(), i % Cols())] = 1;
        const int mode = rng_.uniform(0, 4);
        for (int k = 1; k < pieces; ++k)
            chosen[k] =
                mode == 1 || (mode == 2 && rng_.uniform(0, 2) == 1) || (mode == 3 && !wasActive[k]);
        std::vector<int> added, removed, activated, deactivated;
        for (int i = 0; i < pixels; ++i) {
            const uchar now = set_.data[i], then = target8.data[i];
            if (now != then) (then ? added : removed).push_back(i);
            const uchar on = then && chosen[labels.at<int>(i / Cols(), i % Cols())];
            if (on != active_.data[i]) (on ? activated : deactivated).push_back(i);
        }
        for (std::vector<int>* list : {&added, &removed, &activated, &deactivated})
            Shuffle(*list, rng_);
        // The flips come before or after the set's change, in one report or two.
        const bool flipsFirst = rng_.uniform(0, 2) == 1, split = rng_.uniform(0, 2) == 1;
        if (!flipsFirst) Change(added, removed);
        if (split) {
            Flip(activated, {});
            Flip({}, deactivated);
        } else {
            Flip(activated, deactivated);
        }
        if (flipsFirst) Change(added, removed);
        ++steps_;
        return Matches();
    }

  private:
    void Change(const std::vector<int>& added, const std::vector<int>& removed) {
        for (RimDistance& distance : distances_) distance.Update(added, removed);
        for (int i : added) set_.data[i] = 1;
        for (int i : removed) set_.data[i] = 0;
    }

    void Flip(const std::vector<int>& activated, const std::vector<int>& deactivated) {
        for (int i : activated) active_.data[i] = 1;
        for (int i : deactivated) active_.data[i] = 0;
        for (RimDistance& distance : distances_) distance.ActiveChanged(activated, deactivated);
    }

    ::testing::AssertionResult Matches() {
        const std::string where = " after step " + std::to_string(steps_) + " of a " +
                                  std::to_string(Rows()) + " x " + std::to_string(Cols()) +
                                  " image";
        // The part is kept apart: inside the set, and no pixel of the rest of the set in its
        // 8-neighbourhood.
        cv::Mat around, rest;
        cv::dilate(active_, around, cv::Mat::ones(3, 3, CV_8U));
        cv::subtract(set_, active_, rest);
        if (cv::countNonZero(active_ & ~set_) > 0 || cv::countNonZero(around & rest) > 0)
            return ::testing::AssertionFailure() << "active part not apart" << where;
        const int expected = ReferenceMax(active_);
        for (int k = 0; k < 3; ++k) {
            const int got = distances_[k].MaxDistance();
            ::testing::AssertionResult result =
                got == expected ? DistancesMatch(distances_[k], set_, where)
                                : ::testing::AssertionFailure()
                                      << "maximum " << got << ", transform " << expected << where;
            if (!result) return result << " (" << kKinds[k] << ")";
        }
        return ::testing::AssertionSuccess();
    }

    cv::Mat active_;  // stays in place: the RimDistances read its bytes
    int steps_ = 0;
};

using ActiveScenario = std::function<void(ActiveDriver&)>;

// Several networks and blobs; steps keep the set (only the active part moves), edit it with a
// shape, or add or cut lines.
void PiecesAndEdits(ActiveDriver& d) {
    cv::Mat start = ThinNetwork(d.Rows(), d.Cols(), d.Rng());
    for (int k = d.Rng().uniform(0, 4); k > 0; --k)
        DrawRandomShape(start, 1, std::max(2, std::min(d.Rows(), d.Cols()) / 4), d.Rng());
    ASSERT_TRUE(d.MoveTo(start));
    for (int step = 0; step < 30; ++step) {
        cv::Mat next = d.Set().clone();
        const int kind = d.Rng().uniform(0, 4);
        if (kind == 1) {
            const uchar value = static_cast<uchar>(d.Rng().uniform(0, 2));
            DrawRandomShape(next, value, std::max(2, std::min(d.Rows(), d.Cols()) / 4), d.Rng());
        } else if (kind == 2) {
            next |= ThinNetwork(d.Rows(), d.Cols(), d.Rng());
        } else if (kind == 3) {
            next &= 1 - ThinNetwork(d.Rows(), d.Cols(), d.Rng());
        }
        ASSERT_TRUE(d.MoveTo(next));
    }
}

// Scattered pixels: many small pieces, most of them single pixels.
void ScatteredPieces(ActiveDriver& d) {
    const int pixels = d.Rows() * d.Cols();
    for (int step = 0; step < 25; ++step) {
        cv::Mat next = d.Set().clone();
        FlipRandomPixels(next, d.Rng().uniform(0, std::max(2, pixels / 6)), d.Rng());
        ASSERT_TRUE(d.MoveTo(next));
    }
}

// Blobs and their complements, then the whole image (one piece, all or nothing active) and
// back, and the whole image but one pixel.
void BlobsAndWholeImage(ActiveDriver& d) {
    const cv::Mat whole(d.Rows(), d.Cols(), CV_8U, cv::Scalar(1));
    for (int step = 0; step < 16; ++step) {
        cv::Mat next;
        const int kind = step % 4;
        if (kind == 0 || kind == 1) {
            next = RandomBlobMask(d.Rows(), d.Cols(), d.Rng().uniform(1, 1000000));
            if (kind == 1) next = 1.0f - next;
        } else if (kind == 2) {
            next = whole.clone();
        } else {
            next = whole.clone();
            next.data[d.Rng().uniform(0, d.Rows() * d.Cols())] = 0;
        }
        ASSERT_TRUE(d.MoveTo(next));
        // The same set again: only the active part may change.
        ASSERT_TRUE(d.MoveTo(next));
    }
}

using ActiveCase = CaseOf<ActiveDriver>;

class RimDistanceOfActivePart : public ::testing::TestWithParam<ActiveCase> {};

TEST_P(RimDistanceOfActivePart, MatchesItsTransformAfterEveryStep) {
    RunOnTestSizes(GetParam(), 104729u);
}

INSTANTIATE_TEST_SUITE_P(Candidates, RimDistanceOfActivePart,
                         ::testing::Values(ActiveCase{"pieces_and_edits", PiecesAndEdits, 40},
                                           ActiveCase{"scattered_pieces", ScatteredPieces, 40},
                                           ActiveCase{"blobs_and_whole_image", BlobsAndWholeImage,
                                                      20}),
                         CaseName<ActiveDriver>);

TEST(RimDistance, ActivePartOnLargerImages) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        for (const ActiveScenario& run :
             {ActiveScenario(PiecesAndEdits), ActiveScenario(ScatteredPieces)}) {
            ActiveDriver d(160, 224, seed);
            run(d);
            ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "seed " << seed;
        }
    }
}

TEST(RimDistance, ActivePartChoosesAmongBands) {
    // Rows 1-3 and rows 5-11 of a 13 x 6 image: apart, widths 2 and 4.
    std::vector<unsigned char> active(13 * 6, 0);
    RimDistance d(13, 6);
    std::vector<int> narrow, wide;
    for (int i = 1 * 6; i < 4 * 6; ++i) narrow.push_back(i);
    for (int i = 5 * 6; i < 12 * 6; ++i) wide.push_back(i);
    d.Update(narrow, {});
    d.Update(wide, {});
    EXPECT_EQ(d.MaxDistance(), 4);  // no active image: the whole set counts
    d.SetActive(active.data());
    EXPECT_EQ(d.MaxDistance(), 0);
    for (int i : narrow) active[i] = 1;
    d.ActiveChanged(narrow, {});
    EXPECT_EQ(d.MaxDistance(), 2);
    for (int i : narrow) active[i] = 0;
    for (int i : wide) active[i] = 1;
    d.ActiveChanged(wide, narrow);
    EXPECT_EQ(d.MaxDistance(), 4);
    // A hole in the inactive band changes nothing; one in the middle row of the active band
    // leaves it 3 wide.
    d.Update({}, {2 * 6 + 3});
    EXPECT_EQ(d.MaxDistance(), 4);
    active[8 * 6 + 2] = 0;
    d.ActiveChanged({}, {8 * 6 + 2});
    d.Update({}, {8 * 6 + 2});
    EXPECT_EQ(d.MaxDistance(), 3);
    // Taking the image's bytes afresh counts them again.
    for (int i : wide) active[i] = 0;
    d.SetActive(active.data());
    EXPECT_EQ(d.MaxDistance(), 0);
    d.SetActive(nullptr);
    EXPECT_EQ(d.MaxDistance(), 3);
}

// A refused flip changes nothing.
TEST(RimDistance, RefusedFlipLeavesTheActivePartAsItWas) {
    cv::Mat set = cv::Mat::zeros(8, 8, CV_8U);
    cv::rectangle(set, cv::Point(1, 1), cv::Point(6, 6), cv::Scalar(1), cv::FILLED);
    cv::Mat active = cv::Mat::zeros(8, 8, CV_8U);
    RimDistance d(8, 8);
    d.SetActive(active.data);
    std::vector<int> square;
    for (int i = 0; i < 64; ++i)
        if (set.data[i]) square.push_back(i);
    d.Update(square, {});
    set.copyTo(active);
    d.ActiveChanged(square, {});
    ASSERT_EQ(d.MaxDistance(), 3);
    // Clearing the square while its middle pixel stays set is refused once it is reached.
    for (int i : square) active.data[i] = 0;
    active.data[3 * 8 + 3] = 1;
    std::vector<int> clear = square;
    std::rotate(clear.begin(), clear.begin() + 20, clear.end());
    EXPECT_THROW(d.ActiveChanged({}, clear), tesk::LibException);
    EXPECT_THROW(d.ActiveChanged({0, 1}, {}), tesk::LibException);
    EXPECT_EQ(d.MaxDistance(), 3);
    active.data[3 * 8 + 3] = 0;
    d.ActiveChanged({}, square);
    EXPECT_EQ(d.MaxDistance(), 0);
    active.data[3 * 8 + 3] = 1;
    active.data[4 * 8 + 3] = 1;
    d.ActiveChanged({3 * 8 + 3, 4 * 8 + 3}, {});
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

// Flips on a 2 x 3 image with every pixel inactive, after setting the bytes of `set`.
void FlipOnSmallImage(const std::vector<int>& set, const std::vector<int>& activated,
                      const std::vector<int>& deactivated) {
    unsigned char active[6] = {};
    RimDistance d(2, 3);
    d.SetActive(active);
    for (int i : set) active[i] = 1;
    d.ActiveChanged(activated, deactivated);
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
                  "RimDistance::Update: expected removed pixels in the set, got pixel 5"},
        CheckCase{"rim_distance_flip_without_active_image",
                  [] { RimDistance(2, 3).ActiveChanged({1}, {}); },
                  "RimDistance::ActiveChanged: expected an active image set before"},
        CheckCase{"rim_distance_flip_outside", [] { FlipOnSmallImage({}, {}, {-1}); },
                  "RimDistance::ActiveChanged: expected pixel indices inside the image, got "
                  "pixel -1"},
        CheckCase{"rim_distance_deactivated_inactive", [] { FlipOnSmallImage({}, {}, {3}); },
                  "RimDistance::ActiveChanged: expected lists without repeats, of pixels that "
                  "flipped, got pixel 3"},
        CheckCase{"rim_distance_flip_twice",
                  [] {
                      FlipOnSmallImage({4}, {4, 4}, {});
                  },
                  "RimDistance::ActiveChanged: expected lists without repeats, of pixels that "
                  "flipped, got pixel 4"},
        CheckCase{"rim_distance_activated_clear", [] { FlipOnSmallImage({}, {2}, {}); },
                  "RimDistance::ActiveChanged: expected activated pixels set in the active "
                  "image, got pixel 2"},
        CheckCase{"rim_distance_flip_both_ways", [] { FlipOnSmallImage({5}, {5}, {5}); },
                  "RimDistance::ActiveChanged: expected deactivated pixels clear in the active "
                  "image, got pixel 5"}),
    CheckCaseName);
