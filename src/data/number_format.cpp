/*
 * Formats numbers with std::to_chars into stack buffers; it writes no terminating null, so each
 * append ends at `r.ptr`.
 */
#include "data/number_format.h"

#include <charconv>

namespace Velmora {

void AppendFixed(std::string& out, double v, int decimals) {
    // A double can have 309 integer digits; sign and point leave 201 for decimals.
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void AppendShortest(std::string& out, double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendInteger(std::string& out, long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace Velmora
