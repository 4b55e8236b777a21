#include "protocol/replies.h"

#include "codec/codec.h"
#include "codec/modbus.h"

namespace kt {

namespace {

// A function 03 reply carrying one register (station, function, byte count,
// value high, value low, CRC) counts two data bytes.
constexpr quint8 kOneRegisterByteCount = 2;
// The live-value and device-temperature registers mark a failed reading so.
constexpr float kErrorMark = -2048.0f;

quint8 At(const QByteArray &frame, int i) { return static_cast<quint8>(frame.at(i)); }

bool IsOneRegisterReply(const QByteArray &frame)
{
    return frame.size() == modbus::readAnswerBytes(1) && At(frame, 1) == modbus::kReadHolding
        && At(frame, 2) == kOneRegisterByteCount;
}

QString ErrorText() { return QStringLiteral("错误"); }

} // namespace

QString SentMonitorLine(const QByteArray &frame)
{
    return QStringLiteral("发送: \r\n") + GetHEXString(frame);
}

QByteArray StripAdapterEcho(const QByteArray &frame, const QByteArray &lastSent)
{
    if (lastSent.isEmpty() || frame.size() <= lastSent.size() || !frame.startsWith(lastSent))
        return frame;
    return frame.mid(lastSent.size());
}

QString ReceivedMonitorLine(const QByteArray &frame)
{
    return QStringLiteral("接收: \r\n") + GetHEXString(frame);
}

QString NumberText(float value)
{
    // Seven significant digits is what a single-precision number holds; 'g'
    // drops trailing zeros and, within the register's range, never needs an
    // exponent.
    return QString::number(static_cast<double>(value), 'g', 7);
}

QString LiveValueText(float value, int sensorPosition)
{
    // Thermocouples report tenths of a degree, the millivolt range hundredths
    // of a millivolt, the volt range (shown in mV) tenths of a millivolt, the
    // current ranges thousandths of a milliampere.
    if ((sensorPosition >= -1 && sensorPosition <= 7) || sensorPosition == 9)
        return QString::number(static_cast<double>(value / 10.0f), 'f', 1);
    if (sensorPosition == 8)
        return QString::number(static_cast<double>(value / 100.0f), 'f', 2);
    if (sensorPosition == 10 || sensorPosition == 11)
        return QString::number(static_cast<double>(value / 1000.0f), 'f', 3);
    return {};
}

QString ExceptionName(quint8 code)
{
    switch (code) {
    case modbus::kIllegalFunction: return QStringLiteral("非法功能");
    case modbus::kIllegalAddress: return QStringLiteral("非法数据地址");
    case modbus::kIllegalValue: return QStringLiteral("非法数据值");
    case modbus::kDeviceFailure: return QStringLiteral("从站设备故障");
    default:
        return QStringLiteral("异常码 %1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    }
}

ReplyResult DecodeReply(const QByteArray &RxFrame, qint32 ReplyKind, const ReplyContext &context)
{
    ReplyResult result;
    result.LastValue = context.LastValue;
    // A frame longer than a 16-bit count cannot be checked, and no reply of
    // this module comes near it: dropped like any other bad frame.
    constexpr qsizetype kLongestCheckable = 0xFFFF;
    if (!AwaitsReply(ReplyKind) || RxFrame.size() < 2 || RxFrame.size() > kLongestCheckable
        || !CheckCRC(RxFrame, static_cast<quint16>(RxFrame.size())))
        return result;

    result.logged = true;
    result.monitorLine = ReceivedMonitorLine(RxFrame);
    if (RxFrame.size() == modbus::kExceptionBytes && (At(RxFrame, 1) & modbus::kExceptionFlag))
        result.monitorLine += QStringLiteral(" (异常: ") + ExceptionName(At(RxFrame, 2))
                            + QLatin1Char(')');

    // Anything but a one-register read reply carries no register value.
    if (!IsOneRegisterReply(RxFrame))
        return result;

    const quint8 high = At(RxFrame, 3);
    const quint8 low = At(RxFrame, 4);
    const float value = RegisterValue(high, low);
    FieldUpdates &f = result.fields;

    switch (ReplyKind) {
    case kReplyLiveValue: {
        result.LastValue = value;
        if (value == kErrorMark) {
            f.CH1 = ErrorText();
        } else {
            const QString text = LiveValueText(value, context.sensor);
            if (!text.isEmpty())
                f.CH1 = text;
        }
        break;
    }
    case kReplyDeviceTemp:
        result.LastValue = value;
        f.device = value == kErrorMark ? ErrorText() : NumberText(value / 10.0f);
        break;
    case kReplyZeroOffset:
        result.LastValue = value;
        f.just1 = NumberText(value / 10.0f);
        break;
    case kReplyStationAddress:
        f.fhGPRSaddr = QString::number(high * 256 + low);
        break;
    case kReplyModuleBaud:
        if (low < context.btCount) {
            f.bt = ApplyBtRule(low);
            f.btCurrent = true;
        }
        break;
    case kReplyInputType: {
        int shown = context.sensor;
        if (low < context.sensorCount) {
            f.sensor = low;
            f.sensorCurrent = true;
            shown = low;
        }
        const QString caption = LiveValueCaption(shown);
        if (!caption.isEmpty())
            f.Frame3 = caption;
        break;
    }
    case kReplyAutoSendInterval:
        // The whole register: a module holding 300 s shows 300, not 44.
        f.SNEDTIME = QString::number(high * 256 + low);
        break;
    case kReplyAutoSendProtocol:
        if (low < context.protocolCount) {
            f.protocol = low;
            f.protocolCurrent = true;
        }
        break;
    case kReplyAutoSendState:
        // The register is 0 (off) or 1 (on). Any other value is taken as on
        // rather than scaled into a colour that means nothing.
        f.autosenden = low == 0 ? kAutoSendOff : kAutoSendOn;
        break;
    default:   // write echo and codes without a register: logged only
        break;
    }
    return result;
}

} // namespace kt
