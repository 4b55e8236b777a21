#pragma once
// The one rounding rule of the program: to the nearest whole number, halves
// to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2), as the
// classic program computed its numbers (field texts, timeouts, waits).
#include <QtGlobal>
#include <cmath>

namespace kt {

// std::nearbyint rounds in the current floating-point mode; the program
// never leaves the default mode, to nearest with halves to even. The result
// stays a double so that callers can check its range before narrowing.
inline double RoundHalfEven(double v) { return std::nearbyint(v); }

// The same, as a 32-bit integer, for a value known to fit.
inline qint32 RoundHalfEvenToInt(double v) { return static_cast<qint32>(RoundHalfEven(v)); }

} // namespace kt
