#pragma once
// The transmitter module as its Modbus RTU peer sees it: a register map and
// the answers to function 03 (read one to five registers) and function 06
// (write one register). No I/O and no clock: bytes in, bytes out.
#include <QByteArray>
#include <QtGlobal>

#include "codec/modbus.h"
#include "ktsim/sensor.h"
#include "protocol/fields.h"
#include "protocol/registers.h"

#include <array>
#include <optional>

namespace kt::sim {

// The module's registers are the protocol's (kt::reg: the live value, the
// station, the reserved word, the rate position in kt::kModuleRates, the
// offset, the device temperature, the input type, automatic sending, its
// interval and protocol), its failed reading kt::kErrorReading. The map is
// kept up to the highest address.
constexpr quint16 kRegisterCount = reg::kProtocol + 1;
// The simulator's code and its tests name the registers sim::reg::... too.
namespace reg = kt::reg;

// A read asks for at most the five registers of the block the automatic
// search's probe reads (0x0000..0x0004) in one go; nothing asks for more.
constexpr quint16 kMaxReadCount = kBlockCount;

// Modbus function codes and exception codes the module uses.
using kt::modbus::kReadHolding;
using kt::modbus::kWriteSingle;
using kt::modbus::kExceptionFlag;
enum class Exception : quint8 {
    IllegalFunction = kt::modbus::kIllegalFunction,
    IllegalAddress = kt::modbus::kIllegalAddress,
    IllegalValue = kt::modbus::kIllegalValue,
};

// Broadcast station: the configuration tool always talks to it, and the
// module answers it like its own address.
constexpr quint8 kAnyStation = 0x00;

class Module
{
public:
    // Factory state: station 1, 9600 baud, input type K, 25.3 live, 25.1 inside,
    // no offset, automatic sending off at 1 s with protocol 0.
    Module();

    // Answers one complete request frame (station, function, data, CRC low, CRC high).
    // Empty result: the module stays silent (bad CRC, too short, other station).
    QByteArray handle(const QByteArray &request);

    // To be called once the reply returned by handle() has fully gone out on
    // the line: a baud-rate change written by that request takes effect now,
    // so its echo still travels at the old rate, as on the real device.
    void replySent();
    bool rateChangePending() const { return m_pendingBaud.has_value(); }

    // Rate the module talks at right now; 0 when its position lies outside the list.
    qint32 lineRate() const;

    static bool isKnownRegister(quint16 address);
    static bool isWritable(quint16 address);
    // Whether a function 06 write of value to address is accepted.
    static bool isAcceptedValue(quint16 address, quint16 value);
    static qint32 rateAt(int position);        // 0 when outside the list
    static int positionOfRate(qint32 rate);    // -1 when not in the list

    // Direct state access for the simulator's owner (not through the line):
    // any 16-bit value goes into any known register, read-only ones included,
    // and a baud position set here takes effect at once.
    std::optional<quint16> registerValue(quint16 address) const;
    bool setRegister(quint16 address, quint16 value);

    void setLiveValue(qint16 value)
    {
        m_sensor.reset();
        setRegister(reg::kLive, static_cast<quint16>(value));
    }
    void setTemperature(qint16 tenths) { setRegister(reg::kTemperature, static_cast<quint16>(tenths)); }
    void setOffset(qint16 tenths) { setRegister(reg::kOffset, static_cast<quint16>(tenths)); }
    void setStation(quint8 address) { setRegister(reg::kStation, address); }
    void setBaudPosition(int position) { setRegister(reg::kBaud, static_cast<quint16>(position)); }
    void setInputType(int position) { setRegister(reg::kInput, static_cast<quint16>(position)); }
    void setAutoSend(bool on) { setRegister(reg::kAutoSend, on ? 1 : 0); }
    void setInterval(quint16 seconds) { setRegister(reg::kInterval, seconds); }
    void setProtocol(int position) { setRegister(reg::kProtocol, static_cast<quint16>(position)); }

    // A module that refuses every write to `address` with an exception (as
    // one whose setting is locked would), whatever the value.
    void setWriteRefused(quint16 address, bool refused = true)
    {
        if (address < m_refused.size())
            m_refused[address] = refused;
    }

    // A measured quantity behind the live value: once set, every read of
    // the live value (and every automatic frame) is a fresh reading of it
    // with the offset register applied; the stored live register is no
    // longer used. Cleared by setLiveValue().
    void setSensor(const SensorOptions &options) { m_sensor.emplace(options); }
    bool hasSensor() const { return m_sensor.has_value(); }
    std::optional<SensorOptions> sensorOptions() const
    {
        return m_sensor ? std::optional<SensorOptions>(m_sensor->options()) : std::nullopt;
    }
    // Restarts the sensor's noise from `seed` (nothing without a sensor).
    void setSensorSeed(std::uint32_t seed)
    {
        if (m_sensor) {
            SensorOptions o = m_sensor->options();
            o.seed = seed;
            m_sensor.emplace(o);
        }
    }
    void setSensorValue(double value)
    {
        if (m_sensor)
            m_sensor->setValue(value);
    }

    // How a module whose firmware answers only the reads its documentation
    // promises (one register, or the five from 0x0000) meets any other read:
    // Answer (every read of known registers is answered), Exception
    // (illegal data value) or Silent (no answer at all).
    enum class OtherReads { Answer, Exception, Silent };
    void setOtherReads(OtherReads how) { m_otherReads = how; }
    OtherReads otherReads() const { return m_otherReads; }

    qint16 liveValue() const { return static_cast<qint16>(m_regs[reg::kLive]); }
    quint8 station() const { return static_cast<quint8>(m_regs[reg::kStation]); }
    int baudPosition() const { return m_regs[reg::kBaud]; }
    bool autoSend() const { return m_regs[reg::kAutoSend] == 1; }
    quint16 interval() const { return m_regs[reg::kInterval]; }

    // The frame the module sends by itself while automatic sending is on:
    // its live value as a one-register function 03 reply from its own station.
    QByteArray autoSendFrame();

    // Frame helpers, public for tests and the line runner.
    static QByteArray withCrc(QByteArray frame);
    static QByteArray exceptionReply(quint8 station, quint8 function, Exception code);

private:
    QByteArray read(const QByteArray &request);
    QByteArray write(const QByteArray &request);
    // The live value register as a read sees it now.
    quint16 liveWord();

    std::array<quint16, kRegisterCount> m_regs{};
    std::array<bool, kRegisterCount> m_refused{};
    OtherReads m_otherReads = OtherReads::Answer;
    int m_activeBaud = 5;                 // position the line runs at
    std::optional<int> m_pendingBaud;     // position written, waiting for its echo to go out
    std::optional<Sensor> m_sensor;
};

} // namespace kt::sim
