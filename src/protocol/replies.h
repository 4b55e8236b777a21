#pragma once
// Decoding of the frames the module sends back.
//
// The classic reply cycle (link::ClassicCycle, src/link/classiccycle.cpp),
// once its reply timer has fired, takes the bytes from the connection and
// hands each frame in them to the reply tracker (outcome.h):
//
//     m_timer1->stop();
//     if (!awaits()) return;                         // bytes stay in the connection
//     for (const TakenFrame &f : SplitTaken(m_comm->GetData(), first, marks))
//         emit outcome(m_tracker.Received(f.bytes, f.firstByteTick, context(), creditOf(f.bytes)), age);
//
// The tracker cuts off an adapter's copy of the request glued in front
// (StripAdapterEcho), logs the frame (ReceivedMonitorLine, DescribeReply),
// finds the request it answers and decodes it with DecodeReply by that
// request's ReplyKind; the window applies the fields (fields.h) and the
// LastValue the outcome carries.
//
// Only a well-formed one-register function 03 reply (seven bytes: station,
// 03, byte count 2, value high, value low, CRC low, CRC high) is decoded into a
// field, and only into the field that ReplyKind names. Every other frame that
// passes the CRC check (a write echo, an exception reply, a frame of another
// length) is logged and changes nothing, so no field ever shows bytes that
// were not a register value. The station byte is not checked: requests go to
// station 0x00 and the module answers with whatever address it holds.
#include "protocol/fields.h"
#include "protocol/replykind.h"

#include <QByteArray>
#include <QString>

namespace kt {

// What the decoder needs to know of the window.
struct ReplyContext
{
    int sensor = -1;        // current `sensor` position (-1: nothing chosen)
    float LastValue = 0.0f; // the last signed register value the window holds
    int sensorCount = kSensorEntries;
    int btCount = kBtEntries;
    int protocolCount = kProtocolEntries;
};

struct ReplyResult
{
    // True when the frame passed the CRC check: append monitorLine. False
    // when it was dropped (search running, under two bytes, bad CRC): no
    // trace anywhere.
    bool logged = false;
    QString monitorLine;     // "接收: \r\n" + hex, e.g. "接收: \r\n00 03 02 00 FD 44 05"
    FieldUpdates fields;     // empty, or the one field (sensor with Frame3) the reply sets
    float LastValue = 0.0f;  // the window's new LastValue: every signed value decoded lands here
    QString meaning;         // DescribeReply of the frame when logged, for the monitor
};

// Decodes one frame taken from the connection by the reply kind awaited.
// Signed registers (live value, device temperature, offset) update LastValue;
// the others leave it as it came in.
//
//   2  CH1: -2048 -> "错误"; else by sensor position: -1..7 and 9 -> value/10
//      "0.0"; 8 -> value/100 "0.00"; 10, 11 -> value/1000 "0.000"; any
//      other position leaves CH1 as it is.
//   6  device: -2048 -> "错误"; else NumberText(value / 10).
//   31 just1: NumberText(value / 10); no error mark for the offset.
//   9  fhGPRSaddr: high × 256 + low, unsigned decimal.
//   10 bt: ApplyBtRule(low byte) when the list has that position, else unchanged.
//   7  sensor = low byte when the list has that position (else unchanged),
//      then Frame3 = LiveValueCaption of the position now shown.
//   5  SNEDTIME: high × 256 + low, unsigned decimal (0x01 0x2C shows 300).
//   4  protocol = low byte when the list has that position, else unchanged.
//   3  autosenden: 0 -> black; any other value -> red (on).
//   0 and any other code: logged only.
// For an exception reply (five bytes, function | 0x80) the monitor line ends
// with the exception's name: "接收: \r\n00 83 02 91 31 (异常: 非法数据地址)".
ReplyResult DecodeReply(const QByteArray &RxFrame, qint32 ReplyKind, const ReplyContext &context);

// What a frame that passed the CRC check means, in the words the monitor's
// decoding line uses (the arrow in front is the monitor's):
//   one-register read, by the kind awaited:   "实时数据 25.3 ℃", "设备温度 错误",
//                                             "站地址 12", "输入类型 K", "自动发送 打开"
//   write echo (function 06), by its register: "站地址 = 12 已写入"
//   exception reply:                          "异常: 非法数据地址"
//   a read of several registers:              "读取 5 个寄存器: 00FD 0001 0000 0005 0000"
//   a one-register read with no kind awaited:  "寄存器值 253 (0x00FD)"
//   anything else:                            "未知应答 (9 字节)"
// Values come from the same decoding that fills the fields.
QString DescribeReply(const QByteArray &frame, qint32 ReplyKind, const ReplyContext &context);

// The fields one register value sets when it answers a read of `ReplyKind`,
// exactly as DecodeReply shows such a reply; `lastValue` becomes the value
// for the signed registers (live value, device temperature, offset) and is
// left alone for the others. Answers that carry several registers (the
// search's probe, the read of everything) are shown through this.
FieldUpdates RegisterFields(qint32 ReplyKind, quint8 high, quint8 low, const ReplyContext &context,
                            float &lastValue);

// Some RS-485 adapters hand back every frame they transmit, so the request
// arrives glued in front of the module's answer. One leading exact copy of
// the frame last sent is cut off when something follows it; a frame that is
// only that copy stays as it is (a write's echo from the module looks the same).
QByteArray StripAdapterEcho(const QByteArray &frame, const QByteArray &lastSent);

// Monitor line for a frame just sent: "发送: \r\n" + hex (AppendMonitor adds
// the line end).
QString SentMonitorLine(const QByteArray &frame);
// Monitor line for a received frame, without any exception name.
QString ReceivedMonitorLine(const QByteArray &frame);

// Signed 16-bit register value from its high and low byte (two's complement).
constexpr qint16 RegisterValue(quint8 high, quint8 low)
{
    return static_cast<qint16>(static_cast<quint16>(high << 8 | low));
}

// The general number text used by `device` and `just1`: up to seven
// significant digits, no trailing zeros, a leading zero: 25.3, 30, -1.2, 0.5.
QString NumberText(float value);

// The live value register counts this many steps per unit for an input
// type position (10 for the thermocouples, the volt range and nothing
// chosen, 100 for the millivolt range, 1000 for the current ranges); 0 for a
// position outside -1..11.
int LiveValueDivisor(int sensorPosition);
// The unit of the live value for an input type position: "℃", "mV", "mA";
// empty outside -1..11. The volt range is shown in millivolts.
QString LiveValueUnit(int sensorPosition);

// CH1's text for a signed live value under an input type position, without
// the error mark; an empty text for a position outside -1..11.
QString LiveValueText(float value, int sensorPosition);

// Name of a Modbus exception code: 01 非法功能, 02 非法数据地址, 03 非法数据值,
// 04 从站设备故障, others "异常码 NN" (two hex digits).
QString ExceptionName(quint8 code);

} // namespace kt
