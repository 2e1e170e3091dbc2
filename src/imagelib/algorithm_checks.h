// Precondition checks shared by the tesk algorithms (internal to src/imagelib).
#pragma once

#include <string>

#include "imagelib/image3d.h"

namespace tesk::detail {

// Throws LibException with "<function>: <what was expected>" unless `condition` holds.
inline void Require(bool condition, const char* function, const char* expectation) {
    if (!condition) throw LibException(std::string(function) + ": " + expectation);
}

template <class A, class B>
bool SameSize(const Image3d<A>& a, const Image3d<B>& b) {
    return a.GetSize() == b.GetSize();
}

}  // namespace tesk::detail
