#include "protocol/requests.h"

#include <QCoreApplication>

#include "codec/rounding.h"

#include <cmath>
#include <limits>
#include <optional>

namespace kt {

namespace {

// Result of reading a field's text as a number and rounding it.
enum class Reading { Ok, Empty, NotANumber, OutOfRange };

struct Rounded
{
    Reading reading = Reading::NotANumber;
    qint64 value = 0;
};

// Reads text as a decimal number (sign, fraction and exponent allowed,
// surrounding blanks ignored), multiplies it by scale and rounds to the
// nearest integer, halves to even, which must lie within [lo, hi].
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
    return {Reading::Ok, static_cast<qint64>(r)};
}

QString Quoted(const QString &text)
{
    return QCoreApplication::translate("protocol", "“%1”").arg(text);
}

// Information box text: which field, what it holds, what it should hold.
QString FieldMessage(const QString &label, const QString &text, Reading reading,
                     const QString &rangeLine)
{
    QString first;
    switch (reading) {
    case Reading::Empty:
        first = QCoreApplication::translate("protocol", "%1为空，未发送。").arg(label);
        break;
    case Reading::NotANumber:
        first = QCoreApplication::translate("protocol", "%1 %2 不是数值，未发送。").arg(label, Quoted(text));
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

// Station address and interval: any number that rounds into 32 bits is
// sent, high part v / 256 and low part v % 256 (both truncating, so -1 gives
// 00 FF); Hex2 keeps the low byte of each, so values above 65535 keep their
// low 16 bits.
Request WriteWord32(const char *registerLow, const QString &text, const QString &label,
                    const QString &rangeLine)
{
    const Rounded v = ReadRounded(text, 1.0, std::numeric_limits<qint32>::min(),
                                  std::numeric_limits<qint32>::max());
    if (v.reading != Reading::Ok)
        return Refused(Refusal::Information, FieldMessage(label, text, v.reading, rangeLine));
    const auto value = static_cast<qint32>(v.value);
    return Write(QStringLiteral("00 06 00 ") + QLatin1String(registerLow) + QLatin1Char(' ')
                 + Hex2(value / 256) + QLatin1Char(' ') + Hex2(value % 256));
}

} // namespace

QString Hex2(qint64 n)
{
    // The last two hex digits of n are those of its two's complement low byte.
    const auto low = static_cast<quint8>(static_cast<quint64>(n) & 0xFFu);
    return QStringLiteral("%1").arg(low, 2, 16, QLatin1Char('0')).toUpper();
}

Request Command8() { return Read("00", kReplyLiveValue, BlankText(&FieldUpdates::CH1)); }
Request Command13() { return Read("05", kReplyDeviceTemp, BlankText(&FieldUpdates::device)); }
Request Command20()
{
    return Read("01", kReplyStationAddress, BlankText(&FieldUpdates::fhGPRSaddr), true);
}
Request Command2() { return Read("04", kReplyZeroOffset, BlankText(&FieldUpdates::just1), true); }
Request Command11() { return Read("07", kReplyInputType); }
Request Command7() { return Read("03", kReplyModuleBaud); }
Request Command10()
{
    // Black until the answer comes: a missing answer leaves it black.
    FieldUpdates u;
    u.autosenden = kAutoSendOff;
    return Read("0A", kReplyAutoSendState, u, true);
}
Request Command9() { return Read("0C", kReplyAutoSendProtocol); }
Request Command26()
{
    return Read("0B", kReplyAutoSendInterval, BlankText(&FieldUpdates::SNEDTIME), true);
}

Request Command21(const QString &fhGPRSaddr)
{
    return WriteWord32("01", fhGPRSaddr, QCoreApplication::translate("protocol", "站地址"),
                       QCoreApplication::translate("protocol", "站地址应为 0~65535 之间的整数。"));
}

Request Command3(const QString &just1)
{
    // The register holds tenths as a signed 16-bit word.
    const Rounded w = ReadRounded(just1, 10.0, std::numeric_limits<qint16>::min(),
                                  std::numeric_limits<qint16>::max());
    if (w.reading != Reading::Ok) {
        return Refused(Refusal::Information,
                       FieldMessage(QCoreApplication::translate("protocol", "偏移值"), just1, w.reading,
                                    QCoreApplication::translate("protocol",
                                                                "偏移值的设置范围为 -12.8~12.7"
                                                                "（可发送的范围为 -3276.8~3276.7）。")));
    }
    const auto word = static_cast<quint16>(static_cast<qint16>(w.value));
    return Write(QStringLiteral("00 06 00 04 ") + Hex2(word >> 8) + QLatin1Char(' ') + Hex2(word));
}

Request Command12(int sensorPosition)
{
    return Write(QStringLiteral("00 06 00 07 00 ") + Hex2(sensorPosition));
}

Request Command6(int btPosition)
{
    if (btPosition < 0)
        return Refused(Refusal::Plain, QCoreApplication::translate("protocol", "请先选择"));
    return Write(QStringLiteral("00 06 00 03 00 ") + Hex2(btPosition));
}

Request Command19() { return Write(QStringLiteral("00 06 00 0A 00 01")); }
Request Command22() { return Write(QStringLiteral("00 06 00 0A 00 00")); }

Request Command25(int protocolPosition)
{
    return Write(QStringLiteral("00 06 00 0C 00 ") + Hex2(protocolPosition));
}

Request Command27(const QString &SNEDTIME)
{
    return WriteWord32("0B", SNEDTIME, QCoreApplication::translate("protocol", "自动发送时间间隔"),
                       QCoreApplication::translate("protocol", "自动发送时间间隔应为 0~65535 之间的整数（秒）。"));
}

} // namespace kt
