#pragma once
// The Modbus RTU facts every layer shares: function codes, the exception
// flag, the lengths of the frames this module exchanges, and the time a byte
// takes on the line. One definition, used by the protocol, the search, the
// request/answer layer and the simulated module.
#include <QByteArray>
#include <QtGlobal>
#include <chrono>

namespace kt::modbus {

constexpr quint8 kReadHolding = 0x03;   // read holding registers
constexpr quint8 kWriteSingle = 0x06;   // write one register
constexpr quint8 kExceptionFlag = 0x80; // OR-ed into the function of an exception reply

// Exception codes the module uses.
constexpr quint8 kIllegalFunction = 0x01;
constexpr quint8 kIllegalAddress = 0x02;
constexpr quint8 kIllegalValue = 0x03;
constexpr quint8 kDeviceFailure = 0x04;

constexpr int kCrcBytes = 2;
// A request of either function: station, function, two 16-bit words, CRC.
constexpr int kRequestBytes = 8;
// A function 06 write is answered by an echo of the request.
constexpr int kWriteEchoBytes = kRequestBytes;
// Exception reply: station, function | 0x80, code, CRC.
constexpr int kExceptionBytes = 5;
// A function 03 read of n registers is answered with station, function,
// byte count, 2n data bytes and the CRC: 5 + 2n bytes (7 for one register).
constexpr int readAnswerBytes(int registers) { return 5 + 2 * registers; }
// The most registers one function 03 read may ask for.
constexpr int kMaxReadRegisters = 125;

// The length of the answer to a request of `function` whose second word is
// `word` (a read's register count, a write's value): 5 + 2n bytes for a read
// of n = 1..125 registers (7 for one, 255 for 125), the 8-byte echo for a
// write. 0 when no answer of a known length can come: a read of no or of
// too many registers, any other function. Such a request, like every other,
// may still be refused with an exception reply (kExceptionBytes).
constexpr int answerBytes(quint8 function, int word)
{
    if (function == kReadHolding)
        return word >= 1 && word <= kMaxReadRegisters ? readAnswerBytes(word) : 0;
    return function == kWriteSingle ? kWriteEchoBytes : 0;
}

// The same for a request frame (station, function, address, word, CRC; the
// CRC is not needed): 0 as well for a frame too short to hold its word.
inline int answerBytes(const QByteArray &request)
{
    if (request.size() < kRequestBytes - kCrcBytes)
        return 0;
    const int word = static_cast<quint8>(request.at(4)) << 8 | static_cast<quint8>(request.at(5));
    return answerBytes(static_cast<quint8>(request.at(1)), word);
}
// Whether `received`, which failed its CRC, has the look of several modules
// answering a station-0 `request` at once: the expected answer's length, the
// station (0 from all) and the function intact, the data and the CRC spoilt
// where the transmitters overlapped. One noisy module gives that rarely; a
// line of modules all answering station 0 gives it every time.
inline bool looksLikeOverlappingAnswers(const QByteArray &request, const QByteArray &received)
{
    const int expected = answerBytes(request);
    return expected > 0 && request.at(0) == 0 && received.size() == expected && received.at(0) == 0
           && received.at(1) == request.at(1);
}

// The longest RTU frame there is: anything longer is line garbage.
constexpr int kMaxFrameBytes = 256;

// A byte on the line is a start bit, 8 data bits and a stop bit
// (9600 baud: 1.04 ms a byte; 115200: 87 us).
constexpr int kBitsPerByte = 10;

// The longest this module takes from the end of a request to the first byte
// of its answer. Modbus asks for little more than 3.5 character times; slow
// firmware and RS-485 converters that switch direction late stay well within
// 100 ms.
constexpr int kModuleTurnaroundMs = 100;

// Time of `bytes` on the line at `rate`, in microseconds, rounded up.
constexpr qint64 lineTimeUs(qint64 bytes, qint64 rate)
{
    return rate > 0 ? (bytes * kBitsPerByte * 1000000 + rate - 1) / rate : 0;
}

// The silence that ends a frame: 3.5 characters (9600: 3.65 ms), and at least
// 1.75 ms above 19200 as the Modbus serial line guide sets.
constexpr qint64 interFrameUs(qint64 rate)
{
    return rate > 19200 ? 1750 : (rate > 0 ? (35 * kBitsPerByte * 1000000 / 10 + rate - 1) / rate : 0);
}

} // namespace kt::modbus
