/*
 * Turns a stored quantity into the signed 16-bit count of a live-value register, drawing noise
 * from a generator seeded once, so the same seed and calls repeat the same readings.
 */
#include "ktsim/sensor.h"

#include "protocol/registers.h"
#include "protocol/replies.h"

#include <cmath>
#include <limits>

namespace kt::sim {

Sensor::Sensor(const SensorOptions &options) : m_options(options), m_random(options.seed) {}

qint16 Sensor::reading(int inputPosition, qint16 offsetTenths)
{
    int divisor = LiveValueDivisor(inputPosition);
    if (divisor == 0)
        divisor = LiveValueDivisor(-1);
    double value = m_options.value;
    if (m_options.noise > 0.0)
        value += m_options.noise * m_normal(m_random);
    if (!m_options.ignoresOffset)
        value += offsetTenths / 10.0;
    // With a divisor of 10, 25.3 and an offset of 5 give 25.8, hence 258. Clamping precedes the
    // cast because converting an out-of-range double to qint16 is undefined.
    const double scaled = std::round(value * divisor);
    constexpr double lo = std::numeric_limits<qint16>::min();
    constexpr double hi = std::numeric_limits<qint16>::max();
    const auto raw = static_cast<qint16>(scaled < lo ? lo : scaled > hi ? hi : scaled);
    // A noisy value that happens to land on the failed-reading mark is
    // reported one count above.
    return raw == kErrorReading ? static_cast<qint16>(kErrorReading + 1) : raw;
}

} // namespace kt::sim
