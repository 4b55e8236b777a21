#pragma once
// The module's registers as the module's own commands see them: one table
// with each register's name, address, kind, scaling, the values the module
// accepts and the meanings of its positions. The command-line tool and the
// window's commands beyond the classic buttons use it; the classic buttons
// keep their own request texts (requests.h) and decoding (replies.h), which
// this table's value texts agree with, since they are built from the same
// functions.
//
// Names are what a user types: live, temperature, station, baud, input,
// offset, autosend, protocol, interval. Values are written as a user writes
// them: offset=-1.5, input=K, baud=19200, autosend=on, protocol=2.
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <array>
#include <optional>

namespace kt {

enum class RegisterKind {
    Reading,   // a signed measured value in tenths (or by input type), -2048: error
    Number,    // an unsigned whole number
    Tenths,    // a signed value in tenths
    Choice,    // a position in a list of meanings
    Rate,      // a position in the module's rate list
    OnOff,     // 0 off, 1 on
};

// Register addresses of the module.
namespace reg {
constexpr quint16 kLive = 0x0000;
constexpr quint16 kStation = 0x0001;
constexpr quint16 kReserved = 0x0002;  // read-only, only met inside the block below
constexpr quint16 kBaud = 0x0003;
constexpr quint16 kOffset = 0x0004;
constexpr quint16 kTemperature = 0x0005;
constexpr quint16 kInput = 0x0007;
constexpr quint16 kAutoSend = 0x000A;
constexpr quint16 kInterval = 0x000B;
constexpr quint16 kProtocol = 0x000C;
} // namespace reg

// The live-value and device-temperature registers mark a failed reading so.
constexpr qint16 kErrorReading = -2048;

struct RegisterInfo
{
    const char *name;       // "offset"
    quint16 address;        // 0x0004
    RegisterKind kind;
    bool writable;          // a setting the module takes by function 06
    qint32 min;             // accepted raw value range (signed for Tenths)
    qint32 max;
    const char *unit;       // "°C", "s"; empty when none (the live value's depends on the input)
    const char *title;      // "zero offset"
};

// The registers in the order the tool lists them.
inline constexpr std::array<RegisterInfo, 9> kRegisters{{
    {"live", reg::kLive, RegisterKind::Reading, false, -32768, 32767, "", "live value"},
    {"temperature", reg::kTemperature, RegisterKind::Reading, false, -32768, 32767, "°C", "device temperature"},
    // Modbus unicast addresses: 0 is the broadcast station every request goes to.
    {"station", reg::kStation, RegisterKind::Number, true, 1, 247, "", "station address"},
    // Positions 0..10 of the module's rate list, 43000 (8) excepted: the
    // module cannot run at it.
    {"baud", reg::kBaud, RegisterKind::Rate, true, 0, 10, "baud", "module baud rate"},
    {"input", reg::kInput, RegisterKind::Choice, true, 0, 11, "", "input type"},
    // -12.8 .. 12.7
    {"offset", reg::kOffset, RegisterKind::Tenths, true, -128, 127, "", "zero offset"},
    {"autosend", reg::kAutoSend, RegisterKind::OnOff, true, 0, 1, "", "automatic sending"},
    {"protocol", reg::kProtocol, RegisterKind::Choice, true, 0, 1, "", "automatic sending protocol"},
    // The module takes 1 to 255 s; 0 would flood the line.
    {"interval", reg::kInterval, RegisterKind::Number, true, 1, 255, "s", "automatic sending interval"},
}};

// The block of registers 0x0000..0x0004 that the search's probe reads in
// one request (live value, station, a reserved word, baud, offset); the
// module answers at most this many registers at once, and nothing beyond
// 0x0005 forms a block (0x0006, 0x0008 and 0x0009 do not exist).
constexpr quint16 kBlockFirst = 0x0000;
constexpr quint16 kBlockCount = 5;
constexpr bool InBlock(quint16 address) { return address >= kBlockFirst && address < kBlockFirst + kBlockCount; }

// The register named `name` (case-insensitive), or nullptr.
const RegisterInfo *FindRegister(const QString &name);

// What the module accepts for a setting, as the user types it: "1~247",
// "-12.8~12.7", "1~255".
QString AcceptedRangeText(const RegisterInfo &r);
const RegisterInfo &RegisterAt(quint16 address);  // an address of the table
QStringList RegisterNames();            // every name, in table order
QStringList SettingNames();             // the writable ones, in table order

// The module's rates, in register order ("43000" included at position 8).
QVector<qint32> ModuleRates();
// Position of `rate` among the rates the module accepts; -1 for none (43000
// is not accepted).
int RatePosition(qint32 rate);

// The value as the module's meaning of it, decoded exactly as the classic
// fields show it: the live value scaled by the input type position (-1:
// unknown, shown as a thermocouple), "错误" for the error mark, "K", "9600",
// "on"/"off", "协议1", the interval in seconds.
QString ValueText(const RegisterInfo &r, quint16 raw, int inputPosition = -1);
// The unit of the value: the live value's by the input type (°C, mV, mA).
QString UnitText(const RegisterInfo &r, int inputPosition = -1);
// The value as a number where it is one (scaled), for machine output; no
// value for choices, the error mark and on/off.
std::optional<double> ValueNumber(const RegisterInfo &r, quint16 raw, int inputPosition = -1);
// True for the error mark (-2048) of a reading.
bool IsErrorReading(const RegisterInfo &r, quint16 raw);
// Whether the module gives `raw` a meaning: a setting within what the
// module accepts (a rate code of its list but 43000, an input type or
// protocol of the lists, 0 or 1 for on/off, a station or interval or offset
// within range); readings always. A module may still hold such a value (set
// by another tool, or a fault); it is shown as not valid, never as a
// meaning it does not have.
bool IsDefinedValue(const RegisterInfo &r, quint16 raw);
// "not valid (8)": how an undefined value is shown.
QString UndefinedText(quint16 raw);

// The value as a user writes it, so that ParseValue reads it back to the
// same register value: "1", "9600", "K", "-1.5", "on", "2" (protocol 2).
QString SettingText(const RegisterInfo &r, quint16 raw);

// A value as a user writes it, checked against what the module accepts.
struct ParsedValue
{
    std::optional<quint16> raw;  // the register value to write
    QString error;               // why not: "offset: 20 is outside -12.8..12.7 in steps of 0.1"
};
// A value the module keeps with less precision than it was typed with
// (offset=1.25, the module keeping tenths) is refused, not rounded: what
// would be stored is not what the user asked for.
ParsedValue ParseValue(const RegisterInfo &r, const QString &text);
// The accepted values, for messages and help: "1..247", "K, J, ...",
// "-12.8..12.7 in steps of 0.1".
QString AcceptedText(const RegisterInfo &r);

} // namespace kt
