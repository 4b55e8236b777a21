/*
 * Answers Modbus RTU requests from a small register array. handle() checks minimum size and CRC,
 * station, function and exact length in that order, then passes the frame to read() or write(). A
 * baud rate written over the line stays pending, because its echo has to go out at the old rate,
 * and replySent() then makes the switch. setRegister() skips the write checks, so the owner can
 * set states that the line cannot reach.
 */
#include "ktsim/module.h"

#include "codec/codec.h"

namespace kt::sim {

namespace {

// Station and function at least, plus the two CRC bytes.
constexpr int kMinFrameLength = 4;

constexpr int kDefaultBaudPosition = kBt9600Position;

// Modbus sends the high byte first. Each char goes through quint8 because char may be signed:
// bytes 0x01 0xF4 give 500, while a sign-extended 0xF4 would set the upper bits. The caller makes
// sure that at + 1 lies inside the frame.
quint16 word(const QByteArray &frame, int at)
{
    return static_cast<quint16>((static_cast<quint8>(frame.at(at)) << 8) | static_cast<quint8>(frame.at(at + 1)));
}

void appendWord(QByteArray &frame, quint16 value)
{
    frame.append(static_cast<char>(value >> 8));
    frame.append(static_cast<char>(value & 0xFF));
}

} // namespace

Module::Module()
{
    m_regs[reg::kLive] = 253;    // 25.3 with a thermocouple input
    m_regs[reg::kStation] = 1;
    m_regs[reg::kReserved] = 0;
    m_regs[reg::kBaud] = kDefaultBaudPosition;
    m_regs[reg::kOffset] = 0;
    m_regs[reg::kTemperature] = 251;  // 25.1 degrees inside the housing
    m_regs[reg::kInput] = 0;      // K
    m_regs[reg::kAutoSend] = 0;
    m_regs[reg::kInterval] = 1;
    m_regs[reg::kProtocol] = 0;
    m_activeBaud = kDefaultBaudPosition;
}

// Guards the array: a caller's address indexes m_regs only after this has said yes. A new register
// has to be listed here, and in isAcceptedValue() too if it can be written, since the default
// there refuses it.
bool Module::isKnownRegister(quint16 address)
{
    switch (address) {
    case reg::kLive:
    case reg::kStation:
    case reg::kReserved:
    case reg::kBaud:
    case reg::kOffset:
    case reg::kTemperature:
    case reg::kInput:
    case reg::kAutoSend:
    case reg::kInterval:
    case reg::kProtocol:
        return true;
    default:
        return false;
    }
}

bool Module::isWritable(quint16 address)
{
    return isKnownRegister(address) && address != reg::kLive && address != reg::kReserved
           && address != reg::kTemperature;
}

bool Module::isAcceptedValue(quint16 address, quint16 value)
{
    // The offset travels as two's complement: 0xFF80 reads as -128 and passes, while 0x0080 is 128
    // and is refused.
    const auto asSigned = static_cast<qint16>(value);
    switch (address) {
    case reg::kStation:
        return value >= 1 && value <= 247;  // Modbus unicast addresses; 0 is the broadcast station
    case reg::kBaud:
        return value < kModuleRates.size();
    case reg::kOffset:
        return asSigned >= -128 && asSigned <= 127;  // -12.8 .. 12.7
    case reg::kInput:
        return value <= 11;
    case reg::kAutoSend:
        return value <= 1;
    case reg::kInterval:
        return value >= 1 && value <= 255;  // the tool shows the low byte only; 0 would flood the line
    case reg::kProtocol:
        return value <= 1;
    default:
        return false;
    }
}

qint32 Module::rateAt(int position)
{
    // Tested as an int, because a negative position turned into size_t would become a huge index.
    if (position < 0 || position >= static_cast<int>(kModuleRates.size()))
        return 0;
    return kModuleRates[static_cast<size_t>(position)];
}

int Module::positionOfRate(qint32 rate)
{
    for (size_t i = 0; i < kModuleRates.size(); ++i)
        if (kModuleRates[i] == rate)
            return static_cast<int>(i);
    return -1;
}

qint32 Module::lineRate() const
{
    return rateAt(m_activeBaud);
}

std::optional<quint16> Module::registerValue(quint16 address) const
{
    if (!isKnownRegister(address))
        return std::nullopt;
    return m_regs[address];
}

bool Module::setRegister(quint16 address, quint16 value)
{
    if (!isKnownRegister(address))
        return false;
    m_regs[address] = value;
    if (address == reg::kBaud) {
        m_activeBaud = value;
        // Drops a change still waiting for its echo, or the next replySent() would overwrite the
        // position just set.
        m_pendingBaud.reset();
    }
    return true;
}

// Does nothing when no change is pending, so it can follow a reply to any request.
void Module::replySent()
{
    if (m_pendingBaud) {
        m_activeBaud = *m_pendingBaud;
        m_pendingBaud.reset();
    }
}

QByteArray Module::withCrc(QByteArray frame)
{
    quint8 lo = 0, hi = 0;
    // The CRC covers the frame as it stands before the two appends, and goes out low byte first,
    // unlike the register words.
    GetCRC(frame, static_cast<quint16>(frame.size()), lo, hi);
    frame.append(static_cast<char>(lo));
    frame.append(static_cast<char>(hi));
    return frame;
}

QByteArray Module::exceptionReply(quint8 station, quint8 function, Exception code)
{
    QByteArray frame;
    frame.append(static_cast<char>(station));
    frame.append(static_cast<char>(function | kExceptionFlag));
    frame.append(static_cast<char>(code));
    return withCrc(frame);
}

// Without a sensor the stored word goes out as it is, and the offset register is not added to it.
quint16 Module::liveWord()
{
    if (!m_sensor)
        return m_regs[reg::kLive];
    return static_cast<quint16>(m_sensor->reading(m_regs[reg::kInput], static_cast<qint16>(m_regs[reg::kOffset])));
}

QByteArray Module::autoSendFrame()
{
    QByteArray frame;
    frame.append(static_cast<char>(station()));
    frame.append(static_cast<char>(kReadHolding));
    frame.append(static_cast<char>(2));
    appendWord(frame, liveWord());
    return withCrc(frame);
}

QByteArray Module::handle(const QByteArray &request)
{
    // Size comes first, so that the station and function bytes read below exist. A bad CRC gets no
    // exception reply, since the station byte may be damaged too.
    if (request.size() < kMinFrameLength || !CheckCRC(request, static_cast<quint16>(request.size())))
        return {};
    const auto station = static_cast<quint8>(request.at(0));
    if (station != kAnyStation && station != this->station())
        return {};

    const auto function = static_cast<quint8>(request.at(1));
    if (function != kReadHolding && function != kWriteSingle)
        return exceptionReply(station, function, Exception::IllegalFunction);
    // Both functions carry exactly address and count/value; anything else is malformed data.
    if (request.size() != modbus::kRequestBytes)
        return exceptionReply(station, function, Exception::IllegalValue);
    return function == kReadHolding ? read(request) : write(request);
}

QByteArray Module::read(const QByteArray &request)
{
    const auto station = static_cast<quint8>(request.at(0));
    const quint16 first = word(request, 2);
    const quint16 count = word(request, 4);
    // Modbus checks the quantity before the addresses.
    if (count < 1 || count > kMaxReadCount)
        return exceptionReply(station, kReadHolding, Exception::IllegalValue);
    // The sum needs 32 bits: in 16 bits, first 0xFFFF with count 2 would end at 1, the loop would
    // check nothing and the reply would index past m_regs. One unknown address refuses the whole
    // read.
    for (quint32 a = first; a < quint32(first) + count; ++a)
        if (a > 0xFFFF || !isKnownRegister(static_cast<quint16>(a)))
            return exceptionReply(station, kReadHolding, Exception::IllegalAddress);
    const bool documented = count == 1 || (first == reg::kLive && count == kMaxReadCount);
    if (!documented && m_otherReads == OtherReads::Exception)
        return exceptionReply(station, kReadHolding, Exception::IllegalValue);
    if (!documented && m_otherReads == OtherReads::Silent)
        return {};

    QByteArray reply;
    reply.append(static_cast<char>(station));
    reply.append(static_cast<char>(kReadHolding));
    reply.append(static_cast<char>(count * 2));
    for (quint16 i = 0; i < count; ++i)
        appendWord(reply, first + i == reg::kLive ? liveWord() : m_regs[first + i]);
    return withCrc(reply);
}

QByteArray Module::write(const QByteArray &request)
{
    const auto station = static_cast<quint8>(request.at(0));
    const quint16 address = word(request, 2);
    const quint16 value = word(request, 4);
    if (!isWritable(address))
        return exceptionReply(station, kWriteSingle, Exception::IllegalAddress);
    if (!isAcceptedValue(address, value) || m_refused[address])
        return exceptionReply(station, kWriteSingle, Exception::IllegalValue);

    // The register shows the new value at once, but lineRate() keeps the old rate until
    // replySent(). A new station number counts from the next request on; this echo still carries
    // the request's station byte.
    m_regs[address] = value;
    if (address == reg::kBaud)
        m_pendingBaud = value;
    return request;  // a write is confirmed by echoing it unchanged
}

} // namespace kt::sim
