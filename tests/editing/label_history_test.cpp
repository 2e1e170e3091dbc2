// Undo store: random edit sequences undone and redone to the identical images, the limits, the
// no-op rule, and the tally kept exact through undo and redo. Also the stroke and erase
// operations whose changed rectangles the store records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "data/label_files.h"
#include "editing/label_editing.h"
#include "editing/label_history.h"
#include "imagelib/tesk.h"
#include "support/test_support.h"

namespace Velmora {
namespace {

using Labels = tesk::Image3d<unsigned short>;

Labels RandomBlobs(std::mt19937& random, std::size_t w, std::size_t h) {
    Labels labels(w, h, 1);
    for (int blob = 0; blob < 8; ++blob)
        StampBrush(labels, int(random() % w), int(random() % h), 1 + random() % 5,
                   1 + random() % 6);
    return labels;
}

// One random edit, recorded as the program records it; returns whether a step was recorded.
bool RandomEdit(std::mt19937& random, Labels& labels, LabelHistory& history) {
    const std::size_t w = labels.GetWidth(), h = labels.GetHeight();
    const auto label = static_cast<unsigned short>(random() % 6);
    switch (random() % 4) {
        case 0: {  // a stroke of a few events, positions partly outside the image
            PendingEdit edit;
            edit.Begin();
            const int radius = 1 + int(random() % 6);
            int x = int(random() % (w + 10)) - 5, y = int(random() % (h + 10)) - 5;
            for (int event = 0, n = 1 + int(random() % 5); event < n; ++event) {
                const int nx = int(random() % (w + 10)) - 5, ny = int(random() % (h + 10)) - 5;
                edit.Touch(labels, StrokeRect(x, y, nx, ny, radius, w, h));
                StampStroke(labels, x, y, nx, ny, label, radius);
                x = nx, y = ny;
            }
            return edit.Commit(history, labels);
        }
        case 1: {
            std::vector<std::uint64_t> points(1 + random() % 6);
            for (auto& p : points) p = random() % labels.GetImageSize();
            PendingEdit edit;
            edit.Begin();
            edit.Touch(labels, ContourRect(labels, points));
            FillContour(labels, points, label, nullptr);
            return edit.Commit(history, labels);
        }
        case 2: {
            std::vector<unsigned short> before;
            const PixelRect rect =
                EraseObject(labels, int(random() % w), int(random() % h), nullptr, &before);
            return history.Record(labels, rect, std::move(before));
        }
        default: {  // a whole-image change, as detection or a file load makes
            const Labels before = labels;
            if (random() % 3 == 0) labels.Clear();
            RepaintComponent(labels, int(random() % w), int(random() % h), label);
            return history.RecordChange(before, labels);
        }
    }
}

TEST(LabelHistory, RandomEditsUndoAndRedoToTheIdenticalImages) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        const std::size_t w = 10 + random() % 50, h = 10 + random() % 50;
        Labels labels = RandomBlobs(random, w, h);
        LabelHistory history(HistoryLimits{1000, std::size_t{1} << 30});
        std::vector<Labels> states{labels};
        for (int edit = 0; edit < 80; ++edit) {
            const Labels previous = labels;
            const bool recorded = RandomEdit(random, labels, history);
            // A step exactly when some pixel changed.
            const bool changed = !std::equal(previous.begin(), previous.end(), labels.begin());
            ASSERT_EQ(recorded, changed) << "seed " << seed << " edit " << edit;
            if (recorded) states.push_back(labels);
            ASSERT_EQ(history.UndoCount(), states.size() - 1);
        }
        std::vector<std::uint64_t> counts;
        std::uint64_t inUse = 0;
        LabelTally tally{counts, inUse};
        tally.Rebuild(labels);
        for (std::size_t k = states.size() - 1; k > 0; --k) {
            ASSERT_TRUE(history.Undo(labels, &tally));
            ASSERT_TRUE(ImagesEqual(labels, states[k - 1])) << "seed " << seed << " undo to " << k - 1;
            ASSERT_EQ(inUse, CountLabels(labels));
        }
        EXPECT_FALSE(history.Undo(labels, &tally));
        for (std::size_t k = 1; k < states.size(); ++k) {
            ASSERT_TRUE(history.Redo(labels, &tally));
            ASSERT_TRUE(ImagesEqual(labels, states[k])) << "seed " << seed << " redo to " << k;
        }
        EXPECT_FALSE(history.Redo(labels, &tally));
        std::vector<std::uint64_t> hist;
        tesk::IntensityHist(labels, hist);
        EXPECT_EQ(counts, hist);
    }
}

TEST(LabelHistory, KeepsOnlyTheChangedRectangle) {
    Labels labels(4096, 4096, 1);
    LabelHistory history;
    std::vector<unsigned short> before;
    PendingEdit edit;
    edit.Begin();
    edit.Touch(labels, BrushRect(1000, 2000, 10, 4096, 4096));
    StampBrush(labels, 1000, 2000, 3, 10);
    ASSERT_TRUE(edit.Commit(history, labels));
    // 19 x 19 pixels of two bytes, not a copy of the image.
    EXPECT_EQ(history.Bytes(), 19u * 19u * 2u);
}

TEST(LabelHistory, NoOpIsNotRecordedAndKeepsRedo) {
    Labels labels(8, 8, 1);
    StampBrush(labels, 4, 4, 2, 3);
    LabelHistory history;
    const Labels empty(8, 8, 1);
    ASSERT_TRUE(history.RecordChange(empty, labels));
    ASSERT_TRUE(history.Undo(labels));
    // Painting background over background changes nothing: no step, redo survives.
    PendingEdit edit;
    edit.Begin();
    edit.Touch(labels, BrushRect(1, 1, 2, 8, 8));
    StampBrush(labels, 1, 1, 0, 2);
    EXPECT_FALSE(edit.Commit(history, labels));
    EXPECT_FALSE(history.RecordChange(labels, labels));
    EXPECT_EQ(history.UndoCount(), 0u);
    EXPECT_EQ(history.RedoCount(), 1u);
    // A real change discards it.
    const Labels before = labels;
    StampBrush(labels, 1, 1, 5, 1);
    ASSERT_TRUE(history.RecordChange(before, labels));
    EXPECT_EQ(history.RedoCount(), 0u);
    EXPECT_EQ(history.UndoCount(), 1u);
}

TEST(LabelHistory, DropsTheOldestStepsBeyondTheLimits) {
    Labels labels(64, 64, 1);
    LabelHistory bySteps(HistoryLimits{3, std::size_t{1} << 30});
    for (unsigned short label = 1; label <= 5; ++label) {
        const Labels before = labels;
        StampBrush(labels, 10 * label, 10, label, 1);
        bySteps.RecordChange(before, labels);
    }
    EXPECT_EQ(bySteps.UndoCount(), 3u);
    while (bySteps.Undo(labels)) {
    }
    // Labels 1 and 2 were painted by the dropped steps and stay.
    EXPECT_EQ(labels.GetVoxel(10, 10, 0), 1);
    EXPECT_EQ(labels.GetVoxel(20, 10, 0), 2);
    EXPECT_EQ(labels.GetVoxel(30, 10, 0), 0);

    // Each step here holds 64 x 64 pixels of two bytes; the limit fits two.
    LabelHistory byBytes(HistoryLimits{50, 2 * 64 * 64 * 2});
    for (unsigned short label = 1; label <= 4; ++label) {
        const Labels before = labels;
        std::fill(labels.begin(), labels.end(), static_cast<unsigned short>(label));
        byBytes.RecordChange(before, labels);
    }
    EXPECT_EQ(byBytes.UndoCount(), 2u);
    EXPECT_LE(byBytes.Bytes(), 2u * 64 * 64 * 2);
    // One step larger than the limit still stays, as the only one.
    LabelHistory tiny(HistoryLimits{50, 10});
    const Labels before = labels;
    std::fill(labels.begin(), labels.end(), static_cast<unsigned short>(9));
    EXPECT_TRUE(tiny.RecordChange(before, labels));
    EXPECT_EQ(tiny.UndoCount(), 1u);
}

TEST(LabelHistory, AnImageOfAnotherSizeClearsTheHistory) {
    Labels labels(8, 8, 1);
    LabelHistory history;
    const Labels before = labels;
    std::fill(labels.begin(), labels.end(), static_cast<unsigned short>(1));
    ASSERT_TRUE(history.RecordChange(before, labels));
    Labels other(9, 8, 1);
    EXPECT_FALSE(history.Undo(other));
    EXPECT_EQ(history.UndoCount(), 0u);
    EXPECT_FALSE(history.RecordChange(labels, other));
}

// ---- Strokes and erasing --------------------------------------------------------------------

TEST(StampStroke, FastStrokeIsOneConnectedObject) {
    // Events 45 pixels apart at radius 10, as a fast drag delivers them.
    Labels labels(200, 100, 1);
    int x = 5, y = 20;
    for (int event = 0; event < 4; ++event) {
        StampStroke(labels, x, y, x + 45, y + 15, 1, 10);
        x += 45, y += 15;
    }
    std::vector<std::uint64_t> counts;
    std::uint64_t inUse = 0;
    LabelTally{counts, inUse}.Rebuild(labels);
    EXPECT_EQ(inUse, 1u);
    // Erasing the object from one end removes all of it: it is one 8-connected region.
    EraseObject(labels, 5, 20);
    EXPECT_EQ(CountLabels(labels), 0u);
}

TEST(StampStroke, EqualsOneDiscPerLinePixel) {
    // Against the line the library draws: the same centres, the same discs.
    for (const auto& [x0, y0, x1, y1] : std::vector<std::array<int, 4>>{
             {3, 4, 30, 11}, {30, 11, 3, 4}, {10, 2, 12, 28}, {-5, -5, 20, 40}, {7, 7, 7, 7}}) {
        Labels stroke(40, 40, 1), discs(40, 40, 1), line(60, 60, 1);
        StampStroke(stroke, x0, y0, x1, y1, 4, 2);
        // The line drawn with a 10-pixel offset so that negative coordinates fit.
        tesk::DrawLineBres(line, tesk::Vector3d<long>{x0 + 10, y0 + 10, 0},
                           tesk::Vector3d<long>{x1 + 10, y1 + 10, 0}, 1);
        for (std::size_t y = 0; y < 60; ++y)
            for (std::size_t x = 0; x < 60; ++x)
                if (line.GetVoxel(x, y, 0))
                    StampBrush(discs, int(x) - 10, int(y) - 10, 4, 2);
        EXPECT_TRUE(ImagesEqual(stroke, discs)) << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
}

TEST(EraseObject, RemovesOnlyTheComponentUnderThePoint) {
    // Two separate regions of label 2 and a touching region of label 3.
    Labels labels(10, 6, 1);
    StampBrush(labels, 2, 2, 2, 2);
    StampBrush(labels, 8, 3, 2, 2);
    StampBrush(labels, 4, 2, 3, 2);  // overwrites column 3 of the first square
    const Labels original = labels;
    std::vector<std::uint64_t> counts;
    std::uint64_t inUse = 0;
    LabelTally tally{counts, inUse};
    tally.Rebuild(labels);
    std::vector<unsigned short> before;
    const PixelRect rect = EraseObject(labels, 1, 1, &tally, &before);
    EXPECT_EQ(rect, (PixelRect{1, 1, 3, 4}));
    EXPECT_EQ(labels.GetVoxel(1, 1, 0), 0);
    EXPECT_EQ(labels.GetVoxel(8, 3, 0), 2);  // the other region of label 2 stays
    EXPECT_EQ(labels.GetVoxel(4, 2, 0), 3);
    EXPECT_EQ(inUse, 2u);
    // `before` restores the image.
    LabelHistory history;
    ASSERT_TRUE(history.Record(labels, rect, before));
    ASSERT_TRUE(history.Undo(labels));
    EXPECT_TRUE(ImagesEqual(labels, original));
    // Background and outside points erase nothing.
    EXPECT_TRUE(EraseObject(labels, 0, 5).IsEmpty());
    EXPECT_TRUE(EraseObject(labels, -1, 2).IsEmpty());
    EXPECT_TRUE(EraseObject(labels, 10, 2).IsEmpty());
    EXPECT_TRUE(ImagesEqual(labels, original));
}

// ---- The budget over all positions ----------------------------------------------------------

// One position for the budget tests: a 16 x 16 image and every state it went through, so that
// undo and redo can be checked against them.
struct Position {
    Labels labels{16, 16, 1};
    LabelHistory history;
    std::vector<Labels> states{Labels(16, 16, 1)};

    // Paints `pixels` pixels of the first rows with `label` as one recorded step of
    // pixels * 2 bytes.
    void Paint(std::size_t pixels, unsigned short label) {
        const Labels before = labels;
        for (std::size_t k = 0; k < pixels; ++k) labels.SetVoxel(k, label);
        ASSERT_TRUE(history.RecordChange(before, labels));
        states.push_back(labels);
    }
    // Undoes every step that is left, checking each state on the way back.
    void ExpectUndoesBackTo(std::size_t firstKept) {
        std::size_t state = states.size() - 1;
        while (history.Undo(labels)) {
            --state;
            ASSERT_TRUE(ImagesEqual(labels, states[state])) << "state " << state;
        }
        EXPECT_EQ(state, firstKept);
    }
};

// Steps of 16, 32 and 48 pixels (32, 64, 96 bytes) recorded over three positions in turn.
std::vector<Position> InterleavedPositions() {
    std::vector<Position> p(3);
    for (unsigned short round = 1; round <= 3; ++round)
        for (std::size_t k = 0; k < 3; ++k) p[k].Paint(16 * (k + 1), round);
    return p;
}

std::vector<LabelHistory> Histories(const std::vector<Position>& p) {
    std::vector<LabelHistory> h;
    for (const Position& position : p) h.push_back(position.history);
    return h;
}

TEST(TrimHistories, DropsTheOldestStepsOfAllPositionsFirst) {
    std::vector<Position> p = InterleavedPositions();
    std::vector<LabelHistory> h = Histories(p);
    // 3 * (32 + 64 + 96) = 576 bytes; within 400 the oldest of all go: the first round of
    // positions 0 and 1 (96 bytes) is not enough, position 2's first step (96) follows.
    EXPECT_EQ(TrimHistories(h, 0, 576), 0u);
    EXPECT_EQ(TrimHistories(h, 0, 400), 192u);
    EXPECT_EQ(h[0].UndoCount(), 2u);
    EXPECT_EQ(h[1].UndoCount(), 2u);
    EXPECT_EQ(h[2].UndoCount(), 2u);
    EXPECT_EQ(h[0].Bytes() + h[1].Bytes() + h[2].Bytes(), 384u);
    // What is left still undoes to the right images.
    for (std::size_t k = 0; k < 3; ++k) {
        p[k].history = h[k];
        p[k].ExpectUndoesBackTo(1);
    }
}

TEST(TrimHistories, TheCurrentPositionKeepsItsNextUndo) {
    std::vector<Position> p = InterleavedPositions();
    std::vector<LabelHistory> h = Histories(p);
    // Nothing fits: every other position loses everything, position 1 all but its newest step.
    TrimHistories(h, 1, 0);
    EXPECT_EQ(h[0].UndoCount() + h[0].RedoCount(), 0u);
    EXPECT_EQ(h[2].UndoCount() + h[2].RedoCount(), 0u);
    EXPECT_EQ(h[1].UndoCount(), 1u);
    EXPECT_EQ(h[1].Bytes(), 64u);
    p[1].history = h[1];
    p[1].ExpectUndoesBackTo(2);
}

// Undone steps stay redoable in order: a history with redo steps loses the farthest one, and
// the current position keeps the step its next redo uses when nothing is left to undo.
TEST(TrimHistories, RedoStepsGoFromTheFarEnd) {
    std::vector<Position> p = InterleavedPositions();
    for (Position& position : p)
        while (position.history.Undo(position.labels)) {
        }
    std::vector<LabelHistory> h = Histories(p);
    TrimHistories(h, 2, 96);
    EXPECT_EQ(h[0].RedoCount() + h[1].RedoCount(), 0u);
    ASSERT_EQ(h[2].RedoCount(), 1u);
    p[2].history = h[2];
    ASSERT_TRUE(p[2].history.Redo(p[2].labels));
    EXPECT_TRUE(ImagesEqual(p[2].labels, p[2].states[1]));

    // Two undone of three: the remaining applied step is the next undo, the farthest redo goes.
    Position q;
    for (unsigned short label = 1; label <= 3; ++label) q.Paint(16, label);
    ASSERT_TRUE(q.history.Undo(q.labels));
    std::vector<LabelHistory> one{q.history};
    EXPECT_EQ(TrimHistories(one, 0, 32), 64u);
    EXPECT_EQ(one[0].UndoCount(), 1u);
    EXPECT_EQ(one[0].RedoCount(), 0u);
    ASSERT_TRUE(one[0].Undo(q.labels));
    EXPECT_TRUE(ImagesEqual(q.labels, q.states[1]));
}

}  // namespace
}  // namespace Velmora
