#pragma once

#include <string>

namespace aurel {

// `value` with `decimals` digits after the point (and a "+" before a value that is not
// negative and not NaN when `sign`), as printf's "%.1f", "%+.1f" and "%.0f" write it in
// the "C" locale; empty when it does not fit. The C library's printf follows LC_NUMERIC,
// which QCoreApplication sets from the user's environment on Linux, so a decimal-comma
// locale would turn "440.0" into "440,0" in a status text; to_chars never looks at the
// locale. Thread-safe.
std::string fixedDecimal(double value, int decimals, bool sign = false);

} // namespace aurel
