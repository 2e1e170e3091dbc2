// The batch run's schedule: how many images are in flight at once and the memory budget, on
// their own and with many threads at once.
#include "cli/image_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace Velmora {
namespace {

// Without any image finishing, as many tickets are handed out as there are jobs (or images),
// in input order.
struct StartCase {
    std::size_t images;
    unsigned jobs;
    std::size_t atOnce;
};

class ImageScheduleStartTest : public testing::TestWithParam<StartCase> {};

TEST_P(ImageScheduleStartTest, StartsUpToJobsImages) {
    const StartCase c = GetParam();
    EXPECT_EQ(WorkerThreads(c.images, c.jobs), std::max<std::size_t>(1, c.atOnce));
    std::size_t busy = 0;
    ImageAdmission admission(c.images, c.jobs, 1u << 30, [&](std::size_t b) { busy = b; });
    std::vector<ImageAdmission::Ticket> held;
    for (std::size_t k = 0; k < c.atOnce; ++k) {
        std::optional<ImageAdmission::Ticket> t = admission.Start();
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->Image(), k);
        held.push_back(std::move(*t));
    }
    EXPECT_FALSE(MayStartAnother(c.atOnce, c.images - c.atOnce, c.jobs));
    if (c.atOnce < c.images) {
        EXPECT_TRUE(MayStartAnother(c.atOnce - 1, c.images - c.atOnce, c.jobs));
    }
    EXPECT_EQ(busy, c.atOnce);
    if (held.empty()) return;
    // A job between two images stays busy while images are left; at the end the jobs fall idle.
    held.pop_back();
    EXPECT_EQ(busy, c.atOnce < c.images ? c.atOnce : c.atOnce - 1);
    held.clear();
    EXPECT_EQ(busy, c.atOnce < c.images ? c.atOnce : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageScheduleStartTest,
    testing::Values(StartCase{0, 4, 0}, StartCase{1, 1, 1}, StartCase{5, 1, 1},
                    StartCase{3, 4, 3}, StartCase{15, 15, 15}, StartCase{16, 15, 15},
                    StartCase{100, 15, 15}, StartCase{8, 4, 4}),
    [](const testing::TestParamInfo<StartCase>& i) {
        return std::to_string(i.param.images) + "_images_" + std::to_string(i.param.jobs) +
               "_jobs";
    });

TEST(ImageSchedule, AnImageLargerThanTheBudgetRunsAlone) {
    EXPECT_TRUE(FitsMemory(0, 100, 10));
    EXPECT_FALSE(FitsMemory(1, 100, 10));
    EXPECT_TRUE(FitsMemory(4, 6, 10));
    EXPECT_FALSE(FitsMemory(5, 6, 10));
    EXPECT_FALSE(FitsMemory(~std::uint64_t{0}, 6, 10));  // no overflow
}

TEST(ImageSchedule, AfterTheLastStartNoTicketIsHandedOut) {
    ImageAdmission admission(3, 2, 100);
    std::vector<std::size_t> started;
    while (std::optional<ImageAdmission::Ticket> t = admission.Start()) started.push_back(t->Image());
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_FALSE(admission.Start().has_value());
    EXPECT_EQ(admission.ReservedBytes(), 0u);
}

// Many threads through one admission, the images of random sizes against random budgets: every
// image starts once; no more are in flight than jobs; the reserved memory
// stays within the budget except for one image on its own (beside images that hold none);
// everything is released at the end.
TEST(ImageSchedule, ManyThreadsKeepTheLimits) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
        const unsigned jobs = std::uniform_int_distribution<unsigned>(1, 8)(rng);
        const std::uint64_t budget = std::uniform_int_distribution<std::uint64_t>(1, 400)(rng);
        std::vector<std::uint64_t> need(n);
        for (auto& b : need) b = std::uniform_int_distribution<std::uint64_t>(0, 150)(rng);

        std::atomic<std::size_t> inFlight{0}, mostInFlight{0}, busyReported{0};
        std::atomic<bool> overBudget{false}, busyTooHigh{false};
        std::mutex m;
        std::vector<std::size_t> started;
        std::uint64_t reserved = 0;
        std::size_t holding = 0;  // images holding some memory
        ImageAdmission admission(n, jobs, budget, [&](std::size_t busy) {
            busyReported = busy;
            if (busy > jobs) busyTooHigh = true;
        });
        const auto work = [&](unsigned thread) {
            std::mt19937 local(seed * 100 + thread);
            while (std::optional<ImageAdmission::Ticket> t = admission.Start()) {
                const std::size_t now = ++inFlight;
                std::size_t most = mostInFlight;
                while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
                }
                {
                    std::lock_guard lock(m);
                    started.push_back(t->Image());
                }
                t->Reserve(need[t->Image()]);
                {
                    std::lock_guard lock(m);
                    reserved += need[t->Image()];
                    holding += need[t->Image()] > 0;
                    if (reserved > budget && holding > 1) overBudget = true;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(local() % 300));
                {
                    std::lock_guard lock(m);
                    reserved -= need[t->Image()];
                    holding -= need[t->Image()] > 0;
                }
                --inFlight;
            }
        };
        std::vector<std::thread> threads;
        for (unsigned k = 0; k < WorkerThreads(n, jobs); ++k) threads.emplace_back(work, k);
        for (std::thread& t : threads) t.join();

        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_EQ(started.size(), n);
        EXPECT_EQ(std::set<std::size_t>(started.begin(), started.end()).size(), n);
        EXPECT_LE(mostInFlight.load(), std::size_t{jobs});
        EXPECT_LE(mostInFlight.load(), n);
        EXPECT_FALSE(overBudget.load());
        EXPECT_FALSE(busyTooHigh.load());
        EXPECT_EQ(busyReported.load(), 0u);
        EXPECT_EQ(admission.ReservedBytes(), 0u);
    }
}

// One job: the images run one after another, whatever the budget.
TEST(ImageSchedule, OneJobRunsTheImagesInTurn) {
    ImageAdmission admission(3, 1, 10);
    std::optional<ImageAdmission::Ticket> first = admission.Start();
    ASSERT_TRUE(first.has_value());
    first->Reserve(50);  // over the budget, but alone
    EXPECT_EQ(admission.ReservedBytes(), 50u);
    std::atomic<bool> secondStarted{false};
    std::thread other([&] {
        std::optional<ImageAdmission::Ticket> t = admission.Start();
        secondStarted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondStarted.load());
    first.reset();
    other.join();
    EXPECT_TRUE(secondStarted.load());
}

// While an image waits for memory, no further image starts (and loads); it goes on once the
// memory is released.
TEST(ImageSchedule, AnImageWaitingForMemoryHoldsBackTheStarts) {
    ImageAdmission admission(4, 4, 100);
    std::optional<ImageAdmission::Ticket> a = admission.Start();
    a->Reserve(80);
    std::optional<ImageAdmission::Ticket> b = admission.Start();
    std::atomic<bool> waited{false}, startedC{false};
    std::atomic<std::uint64_t> reservedWhenCStarted{0};
    std::thread waiter([&] {
        b->Reserve(50);  // 80 + 50 > 100: waits for a
        waited = true;
    });
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::optional<ImageAdmission::Ticket> c = admission.Start();
        reservedWhenCStarted = admission.ReservedBytes();
        startedC = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_FALSE(waited.load());
    EXPECT_FALSE(startedC.load());
    EXPECT_EQ(admission.ReservedBytes(), 80u);
    a.reset();
    waiter.join();
    starter.join();
    // c started only after b had its memory, and a had given its own back.
    EXPECT_EQ(reservedWhenCStarted.load(), 50u);
    EXPECT_EQ(admission.ReservedBytes(), 50u);
    b.reset();
    EXPECT_EQ(admission.ReservedBytes(), 0u);
}

}  // namespace
}  // namespace Velmora
