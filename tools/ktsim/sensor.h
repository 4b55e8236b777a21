#pragma once
// A measured quantity at the module's input, for calibration against a
// reference: the live value the module reports is the measured value plus
// the input's noise plus the zero offset register, in the live value's
// scaling for the input type (tenths of a degree for a thermocouple,
// hundredths of a millivolt, thousandths of a milliampere). The offset
// register holds tenths of the live value's unit, whatever the input.
#include <QtGlobal>

#include <cstdint>
#include <random>

namespace kt::sim {

struct SensorOptions
{
    double value = 0.0;         // measured, in the live value's unit (25.3 °C, 12.5 mA)
    double noise = 0.0;         // standard deviation of the noise, same unit; 0: none
    bool ignoresOffset = false; // a module whose offset register has no effect
    std::uint32_t seed = 1;     // the noise is reproducible
};

class Sensor
{
public:
    explicit Sensor(const SensorOptions &options);

    // The live value register for one reading: a fresh noise sample each
    // call. `inputPosition` gives the scaling; an unknown position is taken
    // as a thermocouple. Never the error mark, never past the register.
    qint16 reading(int inputPosition, qint16 offsetTenths);

    const SensorOptions &options() const { return m_options; }
    void setValue(double value) { m_options.value = value; }

private:
    SensorOptions m_options;
    std::mt19937 m_random;
    std::normal_distribution<double> m_normal{0.0, 1.0};
};

} // namespace kt::sim
