// Numbers in the text files we write: always the decimal point, whatever the process locale.
#pragma once

#include <string>

namespace Velmora {

// Appends v with `decimals` digits after the point, rounded as printf's "%.*f" does in the "C"
// locale (std::to_chars never looks at the locale).
void AppendFixed(std::string& out, double v, int decimals);

// Appends v in the shortest form that reads back as the same double ("0.15", "1e-05").
void AppendShortest(std::string& out, double v);

void AppendInteger(std::string& out, long long v);

}  // namespace Velmora
