// Uninitialised scratch planes of the tesk algorithms (internal to src/imagelib).
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace tesk::detail {

// n values, not initialised. Large ones lie on memory advised for huge pages: a pass that steps
// across the plane faster than along its rows, down the columns or in the order of a relief,
// meets a new 4 KB page nearly every step, and the translation misses cost more than the work
// (on Linux; elsewhere the advice is absent).
template <class T>
class PlaneBuffer {
  public:
    explicit PlaneBuffer(std::size_t n) {
        std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(T);
        const std::size_t alignment = bytes >= kHugePage ? kHugePage : alignof(std::max_align_t);
        // aligned_alloc wants a whole number of alignments.
        bytes = (bytes + alignment - 1) / alignment * alignment;
        void* memory = std::aligned_alloc(alignment, bytes);
        if (!memory) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (alignment == kHugePage) madvise(memory, bytes, MADV_HUGEPAGE);
#endif
        data_.reset(static_cast<T*>(memory));
    }
    T* data() { return data_.get(); }
    T& operator[](std::size_t i) { return data_.get()[i]; }

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
};

}  // namespace tesk::detail
