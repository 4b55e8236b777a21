#pragma once
// The millisecond tick counter: a 32-bit count that wraps about every 49.7
// days. Differences are taken in unsigned 32-bit arithmetic, which stays
// right across the wrap.
#include <QtGlobal>
#include <functional>

namespace kt {

using TickSource = std::function<quint32()>;

// Monotonic milliseconds since an arbitrary start, truncated to 32 bits.
quint32 GetTickCount();

// Milliseconds from `earlier` to `now`, correct across one wrap of the counter.
inline quint32 TicksSince(quint32 earlier, quint32 now) { return now - earlier; }

} // namespace kt
