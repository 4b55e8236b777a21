/*
 * Translates between raw 16-bit register values and the text a user reads or types, driven by the
 * entries of kRegisters. A caller finds an entry by name or address and passes it to the other
 * functions, which branch on its kind. ParseValue goes from text to raw value and reports refusals
 * as messages; ValueText, SettingText and ValueNumber go the other way. IsDefinedValue is a
 * separate check, because ValueText decodes some kinds from the low byte and so gives a meaning
 * even to values outside the accepted range.
 */
#include "protocol/registers.h"

#include <QCoreApplication>

#include <cmath>

#include "protocol/fields.h"
#include "protocol/replies.h"

namespace kt {

namespace {

// The input type positions by what they measure.
bool IsThermocouple(int position) { return position >= -1 && position <= 7; }
bool IsVoltage(int position) { return position == 8 || position == 9; }
bool IsCurrent(int position) { return position == 10 || position == 11; }

// The table's texts are UTF-8 (units such as "°C" are not Latin-1).
QString Utf8(const char *s) { return QString::fromUtf8(s); }

// The texts go into one arg() call, which substitutes them in a single pass, so a "%1" typed by
// the user is shown as typed and not replaced. NotAccepted relies on the same.
QString OutOfRange(const RegisterInfo &r, const QString &text)
{
    return QStringLiteral("%1: %2 is outside %3").arg(Utf8(r.name), text, AcceptedText(r));
}

QString NotAccepted(const RegisterInfo &r, const QString &text, const QString &what)
{
    return QStringLiteral("%1: \"%2\" is not %3 (%4)").arg(Utf8(r.name), text, what, AcceptedText(r));
}

// The cast keeps a negative value's two's complement bits: -15 becomes 65521 (0xFFF1), which the
// readers turn back with a qint16 cast.
ParsedValue Ok(qint32 raw) { return {static_cast<quint16>(raw), {}}; }
ParsedValue Bad(const QString &why) { return {std::nullopt, why}; }

// Base 10 is fixed, so "0x10" is refused, as are empty text and "1.5". The 64-bit result lets
// callers check the range before narrowing.
std::optional<qint64> WholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

int ListPosition(const QStringList &entries, const QString &text)
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// The pointer refers to the constant table, so it stays valid and must not be deleted. The name is
// compared untrimmed.
const RegisterInfo *FindRegister(const QString &name)
{
    for (const RegisterInfo &r : kRegisters)
        if (name.compare(Utf8(r.name), Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

const RegisterInfo &RegisterAt(quint16 address)
{
    for (const RegisterInfo &r : kRegisters)
        if (r.address == address)
            return r;
    // Where assertions are compiled out, the live value's entry is returned instead, so callers
    // must pass an address from the table; kReserved is not in it.
    Q_ASSERT_X(false, "RegisterAt", "address outside the table");
    return kRegisters[0];
}

QStringList RegisterNames()
{
    QStringList names;
    for (const RegisterInfo &r : kRegisters)
        names << Utf8(r.name);
    return names;
}

QStringList SettingNames()
{
    QStringList names;
    for (const RegisterInfo &r : kRegisters)
        if (r.writable)
            names << Utf8(r.name);
    return names;
}

QVector<qint32> ModuleRates()
{
    return QVector<qint32>(kModuleRates.begin(), kModuleRates.end());
}

int RatePosition(qint32 rate)
{
    const QVector<qint32> rates = ModuleRates();
    const int position = int(rates.indexOf(rate));
    // The module cannot run at 43000: that position is never written.
    return position == kBt43000Position ? -1 : position;
}

// The mark arrives as 0xF800, unsigned 63488, and equals -2048 only after the signed cast. The
// kind test keeps the same bits in a setting from being taken for a failed reading.
bool IsErrorReading(const RegisterInfo &r, quint16 raw)
{
    return r.kind == RegisterKind::Reading && static_cast<qint16>(raw) == kErrorReading;
}

bool IsDefinedValue(const RegisterInfo &r, quint16 raw)
{
    switch (r.kind) {
    case RegisterKind::Reading:
        return true;
    case RegisterKind::Tenths: {
        // Offsets are compared signed: 0xFFF1 is -15 and lies within -128..127, while as 65521 it
        // would be refused.
        const qint16 v = static_cast<qint16>(raw);
        return v >= r.min && v <= r.max;
    }
    case RegisterKind::Rate:
        return raw <= r.max && raw != kBt43000Position;
    case RegisterKind::Number:
    case RegisterKind::Choice:
    case RegisterKind::OnOff:
        // The whole word is compared, not the low byte: 0x0101 in the on/off register is undefined
        // although ValueText shows it as "on".
        return raw >= r.min && raw <= r.max;
    }
    return false;
}

QString UndefinedText(quint16 raw)
{
    return QStringLiteral("not valid (%1)").arg(raw);
}

QString ValueText(const RegisterInfo &r, quint16 raw, int inputPosition)
{
    const float value = static_cast<qint16>(raw);
    switch (r.kind) {
    case RegisterKind::Reading:
        if (IsErrorReading(r, raw))
            return QCoreApplication::translate("protocol", "错误");
        if (r.address == reg::kLive) {
            // The input position picks the scale: raw 250 gives "25.0" at 0, "2.50" at 8 and
            // "0.250" at 10. A position without a scale gives empty text, and the signed raw
            // number is shown instead.
            const QString t = LiveValueText(value, inputPosition);
            return t.isEmpty() ? QString::number(static_cast<qint16>(raw)) : t;
        }
        // NumberText drops trailing zeros, so a temperature of 250 shows "25" where the live value
        // would show "25.0".
        return NumberText(value / 10.0f);
    case RegisterKind::Tenths:
        return NumberText(value / 10.0f);
    case RegisterKind::Number:
        // The whole register, as the window's interval field shows it.
        return QString::number(raw);
    // The lists' positions are read from the low byte, as the classic
    // fields read them.
    case RegisterKind::Rate: {
        const QStringList rates = BtEntries();
        const int low = raw & 0xFF;
        // The bound is tested before the list is indexed. ApplyBtRule replaces the position of
        // 43000, so the text alone does not reveal that the module holds it.
        return low < rates.size() ? rates[ApplyBtRule(low)] : QStringLiteral("unknown (%1)").arg(raw);
    }
    case RegisterKind::Choice: {
        const QStringList list = r.address == reg::kInput ? SensorEntries() : ProtocolEntries();
        const int low = raw & 0xFF;
        return low < list.size() ? list[low] : QStringLiteral("unknown (%1)").arg(raw);
    }
    case RegisterKind::OnOff:
        // As the classic indicator: its low byte alone, 0 off, anything else on.
        return (raw & 0xFF) == 0 ? QStringLiteral("off") : QStringLiteral("on");
    }
    return {};
}

// Protocols are written as numbers from 1, undoing the subtraction in ParseValue: raw 1 gives "2",
// which parses back to 1. The round trip holds for defined values; an "unknown" text is not
// accepted back.
QString SettingText(const RegisterInfo &r, quint16 raw)
{
    if (r.kind == RegisterKind::Choice && r.address == reg::kProtocol)
        return QString::number(raw + 1);
    if (r.kind == RegisterKind::Number)
        return QString::number(raw);
    return ValueText(r, raw);
}

QString UnitText(const RegisterInfo &r, int inputPosition)
{
    if (r.address == reg::kLive) {
        if (IsThermocouple(inputPosition))
            return QStringLiteral("°C");
        if (IsVoltage(inputPosition))
            return QStringLiteral("mV");
        if (IsCurrent(inputPosition))
            return QStringLiteral("mA");
        return {};
    }
    return Utf8(r.unit);
}

std::optional<double> ValueNumber(const RegisterInfo &r, quint16 raw, int inputPosition)
{
    switch (r.kind) {
    case RegisterKind::Reading:
    case RegisterKind::Tenths:
    case RegisterKind::Number:
    case RegisterKind::Rate: {
        if (IsErrorReading(r, raw))
            return std::nullopt;
        bool ok = false;
        // Parsing the shown text keeps number and display in step: offset 0xFFF1 gives "-1.5" and
        // then -1.5. An "unknown" rate text fails to parse and yields no value.
        const double v = ValueText(r, raw, inputPosition).toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    }
    case RegisterKind::Choice:
    case RegisterKind::OnOff:
        return std::nullopt;
    }
    return std::nullopt;
}

QString AcceptedText(const RegisterInfo &r)
{
    switch (r.kind) {
    case RegisterKind::Reading:
        return QStringLiteral("a reading, not written");
    case RegisterKind::Number:
        return QStringLiteral("%1..%2").arg(r.min).arg(r.max);
    case RegisterKind::Tenths:
        return QStringLiteral("%1..%2 in steps of 0.1").arg(NumberText(float(r.min) / 10.0f), NumberText(float(r.max) / 10.0f));
    case RegisterKind::Rate: {
        QStringList rates;
        // The unfiltered list is walked so that the index is still the register position when
        // 43000 is skipped.
        const QVector<qint32> all = ModuleRates();
        for (int i = 0; i < all.size(); ++i)
            if (i != kBt43000Position)
                rates << QString::number(all[i]);
        return rates.join(QStringLiteral(", "));
    }
    case RegisterKind::Choice:
        if (r.address == reg::kInput)
            return SensorEntries().join(QStringLiteral(", "));
        return QStringLiteral("1 or 2 (%1)").arg(ProtocolEntries().join(QStringLiteral(", ")));
    case RegisterKind::OnOff:
        return QStringLiteral("on or off");
    }
    return {};
}

// Each kind ends in Ok with the register value or in Bad with a message, so exactly one of raw and
// error is filled. Surrounding blanks are dropped first.
ParsedValue ParseValue(const RegisterInfo &r, const QString &input)
{
    const QString text = input.trimmed();
    switch (r.kind) {
    case RegisterKind::Reading:
        return Bad(QStringLiteral("%1: %2 is a reading and cannot be written")
                       .arg(Utf8(r.name), Utf8(r.title)));
    case RegisterKind::Number: {
        const auto v = WholeNumber(text);
        if (!v)
            return Bad(NotAccepted(r, text, QStringLiteral("a whole number")));
        // Compared in 64 bits before narrowing; otherwise 4294967297 would wrap to 1 and pass as a
        // station.
        if (*v < r.min || *v > r.max)
            return Bad(OutOfRange(r, text));
        return Ok(qint32(*v));
    }
    case RegisterKind::Tenths: {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return Bad(NotAccepted(r, text, QStringLiteral("a number")));
        const double scaled = v * 10.0;
        const double tenths = std::nearbyint(scaled);
        // The range is tested on the rounded value and before the step: 12.76 becomes 128 and is
        // out of range, while 12.74 becomes 127, passes here and is refused below as not whole
        // tenths.
        if (tenths < r.min || tenths > r.max)
            return Bad(OutOfRange(r, text));
        // The module keeps tenths: 1.25 would be stored as 1.2. The
        // tolerance only absorbs the binary fraction of a decimal typed
        // exactly (0.3 × 10 = 3.0000000000000004).
        if (std::abs(scaled - tenths) > 1e-6)
            return Bad(QStringLiteral("%1: %2 is not a whole number of tenths (accepted: %3)")
                           .arg(Utf8(r.name), text, AcceptedText(r)));
        return Ok(static_cast<qint16>(tenths));
    }
    case RegisterKind::Rate: {
        const auto v = WholeNumber(text);
        const int position = v ? RatePosition(qint32(*v)) : -1;
        if (position < 0)
            return Bad(NotAccepted(r, text, QStringLiteral("a rate the module takes")));
        return Ok(position);
    }
    case RegisterKind::Choice: {
        const bool sensor = r.address == reg::kInput;
        const QStringList list = sensor ? SensorEntries() : ProtocolEntries();
        // Names are tried first, and the number fallback applies to protocols alone: "2" selects
        // position 1, while an input type must match a list entry.
        int position = ListPosition(list, text);
        if (position < 0 && !sensor) {
            // Protocols are numbered from 1 as their names are.
            const auto v = WholeNumber(text);
            if (v && *v >= 1 && *v <= list.size())
                position = int(*v) - 1;
        }
        if (position < 0)
            return Bad(NotAccepted(r, text, sensor ? QStringLiteral("an input type") : QStringLiteral("a protocol")));
        return Ok(position);
    }
    case RegisterKind::OnOff: {
        const QString t = text.toLower();
        if (t == QLatin1String("on") || t == QLatin1String("1") || t == QLatin1String("true"))
            return Ok(1);
        if (t == QLatin1String("off") || t == QLatin1String("0") || t == QLatin1String("false"))
            return Ok(0);
        return Bad(NotAccepted(r, text, QStringLiteral("on or off")));
    }
    }
    // Reached only by a kind outside the enum, since each case above returns.
    return Bad(QStringLiteral("%1: unknown register kind").arg(Utf8(r.name)));
}

QString AcceptedRangeText(const RegisterInfo &r)
{
    // Fixed format with one decimal keeps the step visible: a limit of 100 would read "10.0", not
    // "10".
    if (r.kind == RegisterKind::Tenths)
        return QStringLiteral("%1~%2").arg(r.min / 10.0, 0, 'f', 1).arg(r.max / 10.0, 0, 'f', 1);
    return QStringLiteral("%1~%2").arg(r.min).arg(r.max);
}

} // namespace kt
