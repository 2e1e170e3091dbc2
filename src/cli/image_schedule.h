// When the images of a batch run start: `jobs` at a time, in input order, within a memory
// budget. The schedule only decides when an image starts; every output is made and written per
// image and reported in input order, so nothing here changes a result.
//
// Measured on micrographs of 1 and 4 million pixels, neither starting more images than jobs
// near the end nor starting the largest first shortens a run: the kernel leaves two images to
// share one core to the end while the others run alone, and a large image started among all
// the others runs slower (they share the memory bandwidth) than one that starts late and gets
// the cores the others leave (CoreShare in batch_runner.cpp).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace Velmora {

// Whether another image may start while `running` are in flight and `unstarted` wait.
inline bool MayStartAnother(std::size_t running, std::size_t unstarted, std::size_t jobs) {
    return unstarted > 0 && running < std::max<std::size_t>(jobs, 1);
}

// The threads a run needs: one per image in flight.
inline unsigned WorkerThreads(std::size_t images, unsigned jobs) {
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(images, jobs)));
}

// Whether an image needing `need` bytes fits beside `reserved` in `budget`. An image always
// fits when nothing else holds memory, so that an image larger than the budget still runs, on
// its own.
inline bool FitsMemory(std::uint64_t reserved, std::uint64_t need, std::uint64_t budget) {
    return reserved == 0 || (need <= budget && reserved <= budget - need);
}

// Hands out the images to the worker threads in input order, `jobs` at a time, and keeps the
// memory of the images in flight within a budget: an image reserves its memory once it is
// loaded and its size known, and waits while it does not fit. While one waits, no other image
// starts (and loads), so that waiting images do not pile up in memory. `busy` is told how many
// jobs are at work (not waiting for memory, nor idle for want of images) whenever that changes.
class ImageAdmission {
  public:
    ImageAdmission(std::size_t images, unsigned jobs, std::uint64_t memoryBudget,
                   std::function<void(std::size_t busy)> busy = {})
        : images_(images), jobs_(std::max<std::size_t>(1, std::min<std::size_t>(jobs, images))),
          budget_(memoryBudget),
          busy_(std::move(busy)) {}

    // One image in flight: its memory is released and its place freed when it is destroyed.
    class Ticket {
      public:
        Ticket(ImageAdmission& a, std::size_t image) : a_(&a), image_(image) {}
        Ticket(Ticket&& t) noexcept : a_(t.a_), image_(t.image_), bytes_(t.bytes_) {
            t.a_ = nullptr;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (a_) a_->Finish(bytes_);
        }
        std::size_t Image() const { return image_; }
        // Blocks until `bytes` more fit in the budget; the ticket holds them until destroyed.
        void Reserve(std::uint64_t bytes) {
            a_->Reserve(bytes_, bytes);
            bytes_ += bytes;
        }

      private:
        ImageAdmission* a_;
        std::size_t image_;
        std::uint64_t bytes_ = 0;
    };

    // Blocks until the calling thread may start an image and returns its ticket; nothing once
    // every image has started.
    std::optional<Ticket> Start() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return next_ == images_ ||
                   (waiting_ == 0 && MayStartAnother(running_, images_ - next_, jobs_));
        });
        if (next_ == images_) return std::nullopt;
        ++running_;
        TellBusyLocked();
        return Ticket(*this, next_++);
    }

    std::uint64_t ReservedBytes() const {
        std::lock_guard lock(mutex_);
        return reserved_;
    }

  private:
    void Reserve(std::uint64_t held, std::uint64_t bytes) {
        std::unique_lock lock(mutex_);
        if (!FitsMemory(reserved_ - held, held + bytes, budget_)) {
            ++waiting_;
            TellBusyLocked();
            changed_.wait(lock, [&] { return FitsMemory(reserved_ - held, held + bytes, budget_); });
            --waiting_;
            TellBusyLocked();
        }
        reserved_ += bytes;
        changed_.notify_all();  // starts held back by the wait may go on
    }
    void Finish(std::uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            --running_;
            reserved_ -= bytes;
            TellBusyLocked();
        }
        changed_.notify_all();
    }
    // While images are left to start and none waits for memory, every job is busy: a thread
    // between two images is about to take the next, and its core should not be lent meanwhile.
    void TellBusyLocked() {
        const std::size_t taken = next_ < images_ && waiting_ == 0 ? jobs_ : running_;
        if (busy_) busy_(taken - waiting_);
    }

    const std::size_t images_;
    const std::size_t jobs_;
    const std::uint64_t budget_;
    const std::function<void(std::size_t)> busy_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0, running_ = 0, waiting_ = 0;
    std::uint64_t reserved_ = 0;
};

}  // namespace Velmora
