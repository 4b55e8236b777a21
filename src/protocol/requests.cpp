#include "protocol/requests.h"

#include <QCoreApplication>

#include "codec/rounding.h"
#include "protocol/registers.h"

#include <cmath>
#include <limits>
#include <optional>

namespace kt {

namespace {

// Result of reading a field's text as a number and rounding it.
enum class Reading { Ok, Empty, NotANumber, OutOfRange, TooFine };

struct Rounded
{
    Reading reading = Reading::NotANumber;
    qint64 value = 0;
};

// Reads text as a decimal number (sign, fraction and exponent allowed,
// surrounding blanks ignored), multiplies it by scale and rounds to the
// nearest integer, halves to even, which must lie within [lo, hi]. A
// number with more digits than the register keeps (1.25 for tenths, 2.5
// for a whole number) is refused: rounding it would store something else
// than the user typed, without a word.
// Full-width digits, signs and points, as a Chinese input method in
// full-width mode types them, read like their ASCII forms.
Rounded ReadRounded(const QString &text, double scale, qint64 lo, qint64 hi)
{
    const QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
    if (t.isEmpty())
        return {Reading::Empty, 0};
    bool ok = false;
    const double number = t.toDouble(&ok);
    if (!ok) {
        // toDouble refuses a number too large for a double but still says
        // which way it went.
        return {std::isinf(number) ? Reading::OutOfRange : Reading::NotANumber, 0};
    }
    if (!std::isfinite(number))   // "inf" and "nan" are not numbers to the user
        return {Reading::NotANumber, 0};
    const double r = RoundHalfEven(number * scale);
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi)))
        return {Reading::OutOfRange, 0};
    // The tolerance only absorbs the binary fraction of a decimal typed
    // exactly (0.3 × 10 = 3.0000000000000004).
    if (std::abs(number * scale - r) > 1e-6)
        return {Reading::TooFine, 0};
    return {Reading::Ok, static_cast<qint64>(r)};
}

QString Quoted(const QString &text)
{
    return QCoreApplication::translate("protocol", "“%1”").arg(text);
}

// Information box text: which field, what it holds, what it should hold.
QString FieldMessage(const QString &label, const QString &text, Reading reading,
                     const QString &rangeLine, double scale)
{
    QString first;
    switch (reading) {
    case Reading::Empty:
        first = QCoreApplication::translate("protocol", "%1为空，未发送。").arg(label);
        break;
    case Reading::NotANumber:
        first = QCoreApplication::translate("protocol", "%1 %2 不是数值，未发送。").arg(label, Quoted(text));
        break;
    case Reading::TooFine:
        first = QCoreApplication::translate("protocol", "%1 %2 不是 %3 的整数倍 (模块只存到这一位)，未发送。")
                    .arg(label, Quoted(text), QString::number(1.0 / scale));
        break;
    case Reading::OutOfRange:
    case Reading::Ok:
        first = QCoreApplication::translate("protocol", "%1 %2 超出范围，未发送。").arg(label, Quoted(text));
        break;
    }
    return first + QStringLiteral("\r\n") + rangeLine;
}

Request Refused(Refusal kind, const QString &message)
{
    Request r;
    r.refusal = kind;
    r.message = message;
    return r;
}

Request Write(const QString &text)
{
    Request r;
    r.text = text;
    r.ReplyKind = kReplyWriteEcho;
    return r;
}

Request Read(const char *registerLow, qint32 kind, FieldUpdates blank = {}, bool blankFirst = false)
{
    Request r;
    r.text = QStringLiteral("00 03 00 ") + QLatin1String(registerLow) + QStringLiteral(" 00 01");
    r.ReplyKind = kind;
    r.blank = std::move(blank);
    r.blankFirst = blankFirst;
    return r;
}

FieldUpdates BlankText(std::optional<QString> FieldUpdates::*field)
{
    FieldUpdates u;
    u.*field = QStringLiteral(" ");
    return u;
}

// Station address and interval: a whole number within what the module
// accepts (the register table's range: station 1~247, interval 1~255 s).
// Anything else is refused before it is sent: the module would refuse it,
// and a number outside 16 bits would lose bits on the way (65536 as 0).
Request WriteWord16(const char *registerLow, const QString &text, const QString &label,
                    const QString &rangeLine, const RegisterInfo &reg)
{
    const Rounded v = ReadRounded(text, 1.0, reg.min, reg.max);
    if (v.reading != Reading::Ok)
        return Refused(Refusal::Information, FieldMessage(label, text, v.reading, rangeLine, 1.0));
    const auto value = static_cast<quint16>(v.value);
    Request r = Write(QStringLiteral("00 06 00 ") + QLatin1String(registerLow) + QLatin1Char(' ')
                      + Hex2(value >> 8) + QLatin1Char(' ') + Hex2(value));
    r.group = label;
    r.valueText = QString::number(value);
    return r;
}

// The entry a list position stands for, or the position itself when the
// list has none (nothing selected sends FF).
QString EntryText(const QStringList &entries, int position)
{
    return position >= 0 && position < entries.size() ? entries.at(position)
                                                       : QString::number(position);
}

Request Named(Request r, const QString &group, const QString &valueText = {})
{
    r.group = group;
    r.valueText = valueText;
    return r;
}

} // namespace

QString Hex2(qint64 n)
{
    // The last two hex digits of n are those of its two's complement low byte.
    const auto low = static_cast<quint8>(static_cast<quint64>(n) & 0xFFu);
    return QStringLiteral("%1").arg(low, 2, 16, QLatin1Char('0')).toUpper();
}

Request Command8() { return Named(Read("00", kReplyLiveValue, BlankText(&FieldUpdates::CH1)), QCoreApplication::translate("protocol", "实时数据")); }
Request Command13()
{
    return Named(Read("05", kReplyDeviceTemp, BlankText(&FieldUpdates::device)), QCoreApplication::translate("protocol", "设备温度"));
}
Request Command20()
{
    return Named(Read("01", kReplyStationAddress, BlankText(&FieldUpdates::fhGPRSaddr), true),
                 QCoreApplication::translate("protocol", "站地址"));
}
Request Command2()
{
    return Named(Read("04", kReplyZeroOffset, BlankText(&FieldUpdates::just1), true), QCoreApplication::translate("protocol", "偏移值"));
}
Request Command11() { return Named(Read("07", kReplyInputType), QCoreApplication::translate("protocol", "输入类型")); }
Request Command7() { return Named(Read("03", kReplyModuleBaud), QCoreApplication::translate("protocol", "波特率")); }
Request Command10()
{
    // Grey ("not known") until an answer says on or off: black would read
    // as "off" when no answer came.
    FieldUpdates u;
    u.autosenden = kAutoSendUnknown;
    return Named(Read("0A", kReplyAutoSendState, u, true), QCoreApplication::translate("protocol", "自动发送功能"));
}
Request Command9() { return Named(Read("0C", kReplyAutoSendProtocol), QCoreApplication::translate("protocol", "自动发送协议")); }
Request Command26()
{
    return Named(Read("0B", kReplyAutoSendInterval, BlankText(&FieldUpdates::SNEDTIME), true),
                 QCoreApplication::translate("protocol", "自动发送时间间隔"));
}

Request Command21(const QString &fhGPRSaddr)
{
    const RegisterInfo &reg = *FindRegister(QStringLiteral("station"));
    return WriteWord16("01", fhGPRSaddr, QCoreApplication::translate("protocol", "站地址"),
                       QCoreApplication::translate("protocol", "站地址应为 %1 之间的整数。").arg(AcceptedRangeText(reg)), reg);
}

Request Command3(const QString &just1)
{
    // The register holds tenths as a signed 16-bit word; the module takes
    // -12.8~12.7 of it, and only that is sent.
    const RegisterInfo &reg = *FindRegister(QStringLiteral("offset"));
    const Rounded w = ReadRounded(just1, 10.0, reg.min, reg.max);
    if (w.reading != Reading::Ok) {
        return Refused(Refusal::Information,
                       FieldMessage(QCoreApplication::translate("protocol", "偏移值"), just1, w.reading,
                                    QCoreApplication::translate("protocol", "偏移值的设置范围为 %1。")
                                        .arg(AcceptedRangeText(reg)),
                                    10.0));
    }
    const auto word = static_cast<quint16>(static_cast<qint16>(w.value));
    return Named(Write(QStringLiteral("00 06 00 04 ") + Hex2(word >> 8) + QLatin1Char(' ') + Hex2(word)),
                 QCoreApplication::translate("protocol", "偏移值"), QString::number(static_cast<double>(w.value) / 10.0, 'f', 1));
}

Request Command12(int sensorPosition)
{
    return Named(Write(QStringLiteral("00 06 00 07 00 ") + Hex2(sensorPosition)), QCoreApplication::translate("protocol", "输入类型"),
                 EntryText(SensorEntries(), sensorPosition));
}

Request Command6(int btPosition)
{
    if (btPosition < 0)
        return Refused(Refusal::Plain, QCoreApplication::translate("protocol", "请先选择"));
    return Named(Write(QStringLiteral("00 06 00 03 00 ") + Hex2(btPosition)), QCoreApplication::translate("protocol", "波特率"),
                 EntryText(BtEntries(), btPosition));
}

Request Command19()
{
    return Named(Write(QStringLiteral("00 06 00 0A 00 01")), QCoreApplication::translate("protocol", "自动发送功能"), QCoreApplication::translate("protocol", "打开"));
}
Request Command22()
{
    return Named(Write(QStringLiteral("00 06 00 0A 00 00")), QCoreApplication::translate("protocol", "自动发送功能"), QCoreApplication::translate("protocol", "关闭"));
}

Request Command25(int protocolPosition)
{
    return Named(Write(QStringLiteral("00 06 00 0C 00 ") + Hex2(protocolPosition)), QCoreApplication::translate("protocol", "自动发送协议"),
                 EntryText(ProtocolEntries(), protocolPosition));
}

Request Command27(const QString &SNEDTIME)
{
    const RegisterInfo &reg = *FindRegister(QStringLiteral("interval"));
    return WriteWord16("0B", SNEDTIME, QCoreApplication::translate("protocol", "自动发送时间间隔"),
                       QCoreApplication::translate("protocol", "自动发送时间间隔应为 %1 之间的整数（秒）。").arg(AcceptedRangeText(reg)),
                       reg);
}

Request Addressed(Request request, int station)
{
    if (station <= 0 || station > 0xFF || request.refused() || request.text.size() < 2)
        return request;
    request.text.replace(0, 2, Hex2(station));
    return request;
}

} // namespace kt
