#include "protocol/replies.h"

#include "protocol/registers.h"

#include <QCoreApplication>

#include "codec/codec.h"
#include "codec/modbus.h"
#include "protocol/registerfields.h"
#include "protocol/registers.h"

namespace kt {

namespace {

// A function 03 reply carrying one register (station, function, byte count,
// value high, value low, CRC) counts two data bytes.
constexpr quint8 kOneRegisterByteCount = 2;
constexpr float kErrorMark = kErrorReading;

quint8 At(const QByteArray &frame, int i) { return static_cast<quint8>(frame.at(i)); }

bool IsOneRegisterReply(const QByteArray &frame)
{
    return frame.size() == modbus::readAnswerBytes(1) && At(frame, 1) == modbus::kReadHolding
        && At(frame, 2) == kOneRegisterByteCount;
}

QString ErrorText() { return QCoreApplication::translate("protocol", "错误"); }

} // namespace

FieldUpdates RegisterFields(qint32 ReplyKind, quint8 high, quint8 low, const ReplyContext &context,
                            float &lastValue)
{
    const float value = RegisterValue(high, low);
    FieldUpdates f;

    switch (ReplyKind) {
    case kReplyLiveValue: {
        lastValue = value;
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
        lastValue = value;
        f.device = value == kErrorMark ? ErrorText() : NumberText(value / 10.0f);
        break;
    case kReplyZeroOffset:
        lastValue = value;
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
    return f;
}

QString SentMonitorLine(const QByteArray &frame)
{
    return QCoreApplication::translate("protocol", "发送: ") + QStringLiteral("\r\n") + GetHEXString(frame);
}

QByteArray StripAdapterEcho(const QByteArray &frame, const QByteArray &lastSent)
{
    if (lastSent.isEmpty() || frame.size() <= lastSent.size() || !frame.startsWith(lastSent))
        return frame;
    return frame.mid(lastSent.size());
}

QString ReceivedMonitorLine(const QByteArray &frame)
{
    return QCoreApplication::translate("protocol", "接收: ") + QStringLiteral("\r\n") + GetHEXString(frame);
}

QString NumberText(float value)
{
    // Seven significant digits is what a single-precision number holds; 'g'
    // drops trailing zeros and, within the register's range, never needs an
    // exponent.
    return QString::number(static_cast<double>(value), 'g', 7);
}

int LiveValueDivisor(int sensorPosition)
{
    // Thermocouples report tenths of a degree, the millivolt range hundredths
    // of a millivolt, the volt range (shown in mV) tenths of a millivolt, the
    // current ranges thousandths of a milliampere.
    if ((sensorPosition >= -1 && sensorPosition <= 7) || sensorPosition == 9)
        return 10;
    if (sensorPosition == 8)
        return 100;
    if (sensorPosition == 10 || sensorPosition == 11)
        return 1000;
    return 0;
}

QString LiveValueUnit(int sensorPosition)
{
    if (sensorPosition >= -1 && sensorPosition <= 7)
        return QStringLiteral("℃");
    if (sensorPosition == 8 || sensorPosition == 9)
        return QStringLiteral("mV");
    if (sensorPosition == 10 || sensorPosition == 11)
        return QStringLiteral("mA");
    return {};
}

QString LiveValueText(float value, int sensorPosition)
{
    switch (LiveValueDivisor(sensorPosition)) {
    case 10: return QString::number(static_cast<double>(value / 10.0f), 'f', 1);
    case 100: return QString::number(static_cast<double>(value / 100.0f), 'f', 2);
    case 1000: return QString::number(static_cast<double>(value / 1000.0f), 'f', 3);
    default: return {};
    }
}

QString ExceptionName(quint8 code)
{
    switch (code) {
    case modbus::kIllegalFunction: return QCoreApplication::translate("protocol", "非法功能");
    case modbus::kIllegalAddress: return QCoreApplication::translate("protocol", "非法数据地址");
    case modbus::kIllegalValue: return QCoreApplication::translate("protocol", "非法数据值");
    case modbus::kDeviceFailure: return QCoreApplication::translate("protocol", "从站设备故障");
    default:
        return QCoreApplication::translate("protocol", "异常码 %1").arg(QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper());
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
    result.meaning = DescribeReply(RxFrame, ReplyKind, context);
    if (RxFrame.size() == modbus::kExceptionBytes && (At(RxFrame, 1) & modbus::kExceptionFlag))
        result.monitorLine += QCoreApplication::translate("protocol", " (异常: %1)").arg(ExceptionName(At(RxFrame, 2)));

    // Anything but a one-register read reply carries no register value.
    if (!IsOneRegisterReply(RxFrame))
        return result;

    result.fields = RegisterFields(ReplyKind, At(RxFrame, 3), At(RxFrame, 4), context, result.LastValue);
    return result;
}

namespace {

QString KindLabel(qint32 kind)
{
    switch (kind) {
    case kReplyLiveValue: return QCoreApplication::translate("protocol", "实时数据");
    case kReplyDeviceTemp: return QCoreApplication::translate("protocol", "设备温度");
    case kReplyZeroOffset: return QCoreApplication::translate("protocol", "偏移值");
    case kReplyStationAddress: return QCoreApplication::translate("protocol", "站地址");
    case kReplyModuleBaud: return QCoreApplication::translate("protocol", "波特率");
    case kReplyInputType: return QCoreApplication::translate("protocol", "输入类型");
    case kReplyAutoSendInterval: return QCoreApplication::translate("protocol", "自动发送间隔");
    case kReplyAutoSendProtocol: return QCoreApplication::translate("protocol", "自动发送协议");
    case kReplyAutoSendState: return QCoreApplication::translate("protocol", "自动发送");
    default: return {};
    }
}

QString Word(quint8 high, quint8 low)
{
    return QStringLiteral("%1").arg(high << 8 | low, 4, 16, QLatin1Char('0')).toUpper();
}

// A register value as the field of its kind shows it once decoded, with
// its unit; `write` for the value of a write echo, which shows the whole
// word where the field shows a part of it.
QString RegisterText(qint32 kind, quint8 high, quint8 low, const ReplyContext &context, bool write)
{
    float lastValue = context.LastValue;
    const FieldUpdates f = RegisterFields(kind, high, low, context, lastValue);
    // A value the module does not define is named so with what it holds;
    // the fields keep their classic display, which the line then adds.
    const auto raw = static_cast<quint16>(high << 8 | low);
    const QString unknown = QCoreApplication::translate("protocol", "无效 (%1)").arg(raw);
    const auto undefined = [&](quint16 address) { return !IsDefinedValue(RegisterAt(address), raw); };
    switch (kind) {
    case kReplyLiveValue: {
        if (!f.CH1)
            return QString::number(RegisterValue(high, low));
        const QString unit = *f.CH1 == ErrorText() ? QString() : LiveValueUnit(context.sensor);
        return unit.isEmpty() ? *f.CH1 : *f.CH1 + QLatin1Char(' ') + unit;
    }
    case kReplyDeviceTemp:
        return *f.device == ErrorText() ? *f.device : *f.device + QStringLiteral(" ℃");
    case kReplyZeroOffset: return *f.just1;
    case kReplyStationAddress: return *f.fhGPRSaddr;
    case kReplyModuleBaud:
        // The field snaps 43000 to 9600; the line says what the module holds.
        if (high == 0 && low == kBt43000Position && f.bt)
            return QCoreApplication::translate("protocol", "%1 (不支持, 显示为 %2)").arg(BtEntries().value(low), BtEntries().value(*f.bt));
        return f.bt && !undefined(reg::kBaud) ? BtEntries().value(*f.bt) : unknown;
    case kReplyInputType:
        return f.sensor && !undefined(reg::kInput) ? SensorEntries().value(*f.sensor) : unknown;
    case kReplyAutoSendInterval:
        return (write ? QString::number(high << 8 | low) : *f.SNEDTIME) + QCoreApplication::translate("protocol", " 秒");
    case kReplyAutoSendProtocol:
        return f.protocol && !undefined(reg::kProtocol) ? ProtocolEntries().value(*f.protocol) : unknown;
    case kReplyAutoSendState: {
        const QString shown = *f.autosenden == kAutoSendOff ? QCoreApplication::translate("protocol", "关闭")
                                                            : QCoreApplication::translate("protocol", "打开");
        // The indicator reads the low byte alone; 2 or 0x0100 is no state.
        return undefined(reg::kAutoSend) ? QCoreApplication::translate("protocol", "%1, 显示为 %2").arg(unknown, shown) : shown;
    }
    default:
        return QString::number(high << 8 | low);
    }
}

} // namespace

QString DescribeReply(const QByteArray &frame, qint32 ReplyKind, const ReplyContext &context)
{
    const int n = static_cast<int>(frame.size());
    if (n == modbus::kExceptionBytes && (At(frame, 1) & modbus::kExceptionFlag))
        return QCoreApplication::translate("protocol", "异常: %1").arg(ExceptionName(At(frame, 2)));
    if (IsOneRegisterReply(frame)) {
        const QString label = KindLabel(ReplyKind);
        const quint8 high = At(frame, 3), low = At(frame, 4);
        if (label.isEmpty())
            return QCoreApplication::translate("protocol", "寄存器值 %1 (0x%2)").arg(high << 8 | low).arg(Word(high, low));
        return label + QLatin1Char(' ') + RegisterText(ReplyKind, high, low, context, false);
    }
    if (n == modbus::kWriteEchoBytes && At(frame, 1) == modbus::kWriteSingle) {
        const quint16 address = static_cast<quint16>(At(frame, 2) << 8 | At(frame, 3));
        const quint8 high = At(frame, 4), low = At(frame, 5);
        const qint32 kind = ReadKindOfRegister(address);
        const QString label = KindLabel(kind);
        const QString value = RegisterText(kind, high, low, context, true);
        return QCoreApplication::translate("protocol", "%1 = %2 已写入").arg(
            label.isEmpty() ? QCoreApplication::translate("protocol", "寄存器 0x%1").arg(Word(At(frame, 2), At(frame, 3))) : label, value);
    }
    if (n >= modbus::readAnswerBytes(1) && At(frame, 1) == modbus::kReadHolding
        && At(frame, 2) % 2 == 0 && n == modbus::readAnswerBytes(At(frame, 2) / 2)) {
        QStringList words;
        for (int i = 3; i + 1 < n - modbus::kCrcBytes; i += 2)
            words << Word(At(frame, i), At(frame, i + 1));
        return QCoreApplication::translate("protocol", "读取 %1 个寄存器: %2").arg(words.size()).arg(words.join(QLatin1Char(' ')));
    }
    return QCoreApplication::translate("protocol", "未知应答 (%1 字节)").arg(n);
}

} // namespace kt
