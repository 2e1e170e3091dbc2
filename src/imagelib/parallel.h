// The image library's parallel loops, on oneTBB in the task arena of the calling thread.
// OpenCV's parallel_for_ lets only one call in the whole process run in parallel at a time
// (the others run serially), and its thread count is process-wide; these loops take the
// threads that the program allows at the moment (tbb::global_control), which velmora-batch
// uses to hand the cores of finished workers to the images still running. The bodies must
// give the same result however the range is split.
#pragma once

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cstddef>

namespace tesk::detail {

// body(begin, end) over parts of [0, n), in parallel; scratch buffers can live per part.
template <class Body>
void ParallelParts(std::size_t n, const Body& body) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

// The threads a parallel loop started now may run on: the calling thread's arena, within the
// limit the program sets at the moment.
inline std::size_t ThreadsAvailable() {
    const auto arena = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
    const std::size_t limit =
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    return std::max<std::size_t>(1, std::min(arena, limit));
}

}  // namespace tesk::detail
