// Fuzzes the CRC check and the reply decoder.
//
// Input layout:
//   byte 0     reply kind, an index into kKinds (every code the window uses,
//              the search code, and codes no button sets)
//   byte 1     `sensor` position, as a signed byte (-1 is "none chosen")
//   byte 2     flags: bit 0 appends the frame's correct CRC, bit 1 then flips
//              one bit of the closed frame (position from byte 5)
//   bytes 3-4  the window's LastValue, a signed 16-bit register value
//   byte 5     the position and bit used by flag bit 1
//   rest       the frame
//
// Properties:
//  - CheckCRC and GetCRC agree with a table-driven CRC-16/MODBUS written
//    independently of them, for several counts;
//  - a frame that fails the check (or arrives during a search) is never
//    logged, sets no field and leaves LastValue as it was;
//  - a frame that passes is logged with its own hex;
//  - a field changes only from a seven-byte function 03 reply with byte
//    count 2, and only the field (or, for the input type, the pair) that the
//    reply kind names; every list position handed back is one the list has;
//  - LastValue changes only through the signed registers, to the value at
//    positions 3 and 4.
#include <QByteArray>
#include <QString>
#include <array>
#include <climits>
#include <cstring>

#include "codec/codec.h"
#include "fuzzinput.h"
#include "protocol/replies.h"

namespace {

using kt::fuzz::Hex;

const std::array<qint32, 19> kKinds = {
    kt::kReplySearch,           kt::kReplyWriteEcho,        kt::kReplyLiveValue,
    kt::kReplyAutoSendState,    kt::kReplyAutoSendProtocol, kt::kReplyAutoSendInterval,
    kt::kReplyDeviceTemp,       kt::kReplyInputType,        kt::kReplyStationAddress,
    kt::kReplyModuleBaud,       kt::kReplyZeroOffset,
    1, 8, 11, 30, 32, -2, INT_MIN, INT_MAX,
};

// Table-driven CRC-16/MODBUS (reflected 0xA001, init 0xFFFF, no final XOR),
// deliberately not the codec's bit-by-bit loop.
struct CrcTable
{
    std::array<quint16, 256> t{};
    CrcTable()
    {
        for (int n = 0; n < 256; ++n) {
            quint16 c = static_cast<quint16>(n);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? static_cast<quint16>((c >> 1) ^ 0xA001) : static_cast<quint16>(c >> 1);
            t[n] = c;
        }
    }
};

quint16 ReferenceCrc(const QByteArray &data, qsizetype n)
{
    static const CrcTable table;
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < n && i < data.size(); ++i)
        crc = static_cast<quint16>((crc >> 8) ^ table.t[(crc ^ static_cast<quint8>(data.at(i))) & 0xFF]);
    return crc;
}

bool ReferenceCheck(const QByteArray &data, qsizetype n)
{
    if (n < 3 || n > data.size())
        return false;
    const quint16 crc = ReferenceCrc(data, n - 2);
    return static_cast<quint8>(data.at(n - 2)) == (crc & 0xFF)
        && static_cast<quint8>(data.at(n - 1)) == (crc >> 8);
}

void CheckCrcAt(const QByteArray &frame, qsizetype n)
{
    if (n < 0 || n > 0xFFFF)
        return;
    const auto nums = static_cast<quint16>(n);
    KT_FUZZ_CHECK(kt::CheckCRC(frame, nums) == ReferenceCheck(frame, n),
                  "CheckCRC over " + std::to_string(n) + " of [" + Hex(frame) + "]");
    quint8 lo = 0, hi = 0;
    kt::GetCRC(frame, nums, lo, hi);
    const quint16 crc = ReferenceCrc(frame, n);
    KT_FUZZ_CHECK(lo == (crc & 0xFF) && hi == (crc >> 8),
                  "GetCRC over " + std::to_string(n) + " of [" + Hex(frame) + "]");
}

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Which members of FieldUpdates a reply kind may set.
enum Field : unsigned {
    CH1 = 1u << 0, Device = 1u << 1, FhGPRSaddr = 1u << 2, Just1 = 1u << 3,
    SNEDTIME = 1u << 4, Bt = 1u << 5, Sensor = 1u << 6, Frame3 = 1u << 7,
    Protocol = 1u << 8, Autosenden = 1u << 9,
};

unsigned FieldsSet(const kt::FieldUpdates &f)
{
    return (f.CH1 ? CH1 : 0u) | (f.device ? Device : 0u) | (f.fhGPRSaddr ? FhGPRSaddr : 0u)
         | (f.just1 ? Just1 : 0u) | (f.SNEDTIME ? SNEDTIME : 0u) | (f.bt ? Bt : 0u)
         | (f.sensor ? Sensor : 0u) | (f.Frame3 ? Frame3 : 0u) | (f.protocol ? Protocol : 0u)
         | (f.autosenden ? Autosenden : 0u);
}

unsigned FieldsAllowed(qint32 kind)
{
    switch (kind) {
    case kt::kReplyLiveValue: return CH1;
    case kt::kReplyDeviceTemp: return Device;
    case kt::kReplyZeroOffset: return Just1;
    case kt::kReplyStationAddress: return FhGPRSaddr;
    case kt::kReplyModuleBaud: return Bt;
    case kt::kReplyInputType: return Sensor | Frame3;
    case kt::kReplyAutoSendInterval: return SNEDTIME;
    case kt::kReplyAutoSendProtocol: return Protocol;
    case kt::kReplyAutoSendState: return Autosenden;
    default: return 0;
    }
}

bool IsSignedRegister(qint32 kind)
{
    return kind == kt::kReplyLiveValue || kind == kt::kReplyDeviceTemp
        || kind == kt::kReplyZeroOffset;
}

bool IsNumberOrError(const QString &s)
{
    if (s == QStringLiteral("错误"))
        return true;
    bool ok = false;
    s.toDouble(&ok);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kt::fuzz::Input in(data, size);
    const qint32 kind = kKinds[in.byte() % kKinds.size()];
    kt::ReplyContext context;
    context.sensor = static_cast<int8_t>(in.byte());
    const uint8_t flags = in.byte();
    const uint8_t lvHigh = in.byte();
    const uint8_t lvLow = in.byte();
    context.LastValue = kt::RegisterValue(lvHigh, lvLow);
    const uint8_t flip = in.byte();
    QByteArray frame = in.rest();

    if (flags & 1) {
        const quint16 crc = ReferenceCrc(frame, frame.size());
        frame.append(static_cast<char>(crc & 0xFF));
        frame.append(static_cast<char>(crc >> 8));
        if ((flags & 2) && !frame.isEmpty())
            frame[flip % frame.size()] = static_cast<char>(frame.at(flip % frame.size()) ^ (1 << (flip & 7)));
    }

    for (qsizetype n : {qsizetype(0), qsizetype(2), qsizetype(3), frame.size() - 1, frame.size(),
                        frame.size() + 1, static_cast<qsizetype>(flip)})
        CheckCrcAt(frame, n);

    const kt::ReplyResult r = kt::DecodeReply(frame, kind, context);
    const bool passes = frame.size() >= 2 && frame.size() <= 0xFFFF
                     && ReferenceCheck(frame, frame.size());
    const std::string what = "kind " + std::to_string(kind) + " sensor "
                           + std::to_string(context.sensor) + " frame [" + Hex(frame) + "]";

    if (!passes || kind == kt::kReplySearch) {
        KT_FUZZ_CHECK(!r.logged && r.monitorLine.isEmpty(), "dropped frame logged: " + what);
        KT_FUZZ_CHECK(r.fields.isEmpty(), "dropped frame set a field: " + what);
        KT_FUZZ_CHECK(SameFloat(r.LastValue, context.LastValue),
                      "dropped frame changed LastValue: " + what);
        return 0;
    }

    KT_FUZZ_CHECK(r.logged, "valid frame not logged: " + what);
    const QString line = kt::ReceivedMonitorLine(frame);
    KT_FUZZ_CHECK(line == QStringLiteral("接收: \r\n") + kt::GetHEXString(frame), what);
    KT_FUZZ_CHECK(r.monitorLine == line
                      || (frame.size() == 5 && (static_cast<quint8>(frame.at(1)) & 0x80)
                          && r.monitorLine.startsWith(line + QStringLiteral(" (异常: "))),
                  "monitor line \"" + r.monitorLine.toStdString() + "\": " + what);

    const bool oneRegister = frame.size() == 7 && static_cast<quint8>(frame.at(1)) == 0x03
                          && static_cast<quint8>(frame.at(2)) == 0x02;
    const unsigned set = FieldsSet(r.fields);
    KT_FUZZ_CHECK(set == 0 || oneRegister, "field set from a frame that is no register reply: " + what);
    KT_FUZZ_CHECK((set & ~FieldsAllowed(kind)) == 0,
                  "field outside the reply kind (set " + std::to_string(set) + "): " + what);

    if (oneRegister && IsSignedRegister(kind)) {
        const float value = kt::RegisterValue(static_cast<quint8>(frame.at(3)),
                                              static_cast<quint8>(frame.at(4)));
        KT_FUZZ_CHECK(SameFloat(r.LastValue, value), "LastValue not the register value: " + what);
    } else {
        KT_FUZZ_CHECK(SameFloat(r.LastValue, context.LastValue), "LastValue changed: " + what);
    }

    const kt::FieldUpdates &f = r.fields;
    if (f.bt)
        KT_FUZZ_CHECK(*f.bt >= 0 && *f.bt < context.btCount && *f.bt != kt::kBt43000Position,
                      "bt position " + std::to_string(*f.bt) + ": " + what);
    if (f.sensor)
        KT_FUZZ_CHECK(*f.sensor >= 0 && *f.sensor < context.sensorCount,
                      "sensor position " + std::to_string(*f.sensor) + ": " + what);
    if (f.protocol)
        KT_FUZZ_CHECK(*f.protocol >= 0 && *f.protocol < context.protocolCount,
                      "protocol position " + std::to_string(*f.protocol) + ": " + what);
    if (f.autosenden)
        KT_FUZZ_CHECK(*f.autosenden == kt::kAutoSendOff || *f.autosenden == kt::kAutoSendOn, what);
    if (f.Frame3)
        KT_FUZZ_CHECK(!f.Frame3->isEmpty(), "empty caption: " + what);
    for (const auto *text : {&f.CH1, &f.device, &f.just1, &f.fhGPRSaddr, &f.SNEDTIME})
        if (*text)
            KT_FUZZ_CHECK(IsNumberOrError(**text), "field text \"" + (*text)->toStdString() + "\": " + what);
    return 0;
}
