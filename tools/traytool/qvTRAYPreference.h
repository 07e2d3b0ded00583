#pragma once
// The preference argument of the tray tool as a number.
//
// Read like the C library's wide-text-to-floating conversion: leading white space skipped,
// the longest valid decimal prefix read ([+-] digits [. digits] [e [+-] digits]), 0 when
// there is none; no hexadecimal, infinity or NaN forms, and no dependence on the locale.
// The value is narrowed to single precision and truncated to an unsigned 32-bit integer.
// "2" gives 2, "2.9" gives 2, " 3" gives 3, "abc" gives 0.
//
// Values the narrowing leaves undefined are clamped: negative values give 0, values of 2^32
// and above give 4294967295.
#include <cstdint>

namespace qvTRAY {

uint32_t preferenceFromText(const char* text);

}  // namespace qvTRAY
