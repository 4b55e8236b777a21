/*
 * Turns a raw register value into what the commands print: bare text, text with its unit, or a
 * JSON object. Text serves the other two, which test for an error reading first and an undefined
 * value next, and only then interpret the number. The input position is passed along for scaling
 * and units, with -1 for unknown.
 */
#include "values.h"

#include "protocol/fields.h"

using namespace kt;

namespace ktctl {

QString Name(const RegisterInfo &r) { return QString::fromUtf8(r.name); }

// Never a meaning the module does not define: a value outside it is only
// its number.
QString Text(const RegisterInfo &r, quint16 raw, int input)
{
    if (!IsDefinedValue(r, raw))
        return UndefinedText(raw);
    // JsonValue makes the same exception for this register; the two must change together.
    if (r.kind == RegisterKind::Choice && r.address == reg::kProtocol)
        return SettingText(r, raw);
    return ValueText(r, raw, input);
}

QString Shown(const RegisterInfo &r, quint16 raw, int input)
{
    if (IsErrorReading(r, raw))
        return QStringLiteral("error reading");
    if (!IsDefinedValue(r, raw))
        return UndefinedText(raw);
    const QString unit = UnitText(r, input);
    const QString text = Text(r, raw, input);
    // A rate stays without a unit, even if it has one.
    return unit.isEmpty() || r.kind == RegisterKind::Rate ? text : text + QLatin1Char(' ') + unit;
}

// "value" is null for an error reading or undefined value, with "error" or "valid" telling which;
// "text" and "raw" are present in every case.
QJsonObject JsonValue(const RegisterInfo &r, quint16 raw, int input)
{
    QJsonObject o;
    if (IsErrorReading(r, raw)) {
        o.insert(QStringLiteral("value"), QJsonValue::Null);
        o.insert(QStringLiteral("error"), true);
    } else if (!IsDefinedValue(r, raw)) {
        o.insert(QStringLiteral("value"), QJsonValue::Null);
        o.insert(QStringLiteral("valid"), false);
    } else if (r.kind == RegisterKind::Choice && r.address == reg::kProtocol) {
        o.insert(QStringLiteral("value"), SettingText(r, raw).toInt());
    } else if (const auto n = ValueNumber(r, raw, input)) {
        o.insert(QStringLiteral("value"), *n);
    } else if (r.kind == RegisterKind::OnOff) {
        o.insert(QStringLiteral("value"), ValueText(r, raw) == QLatin1String("on"));
    } else {
        o.insert(QStringLiteral("value"), ValueText(r, raw, input));
    }
    o.insert(QStringLiteral("text"), Text(r, raw, input));
    const QString unit = UnitText(r, input);
    if (!unit.isEmpty())
        o.insert(QStringLiteral("unit"), unit);
    o.insert(QStringLiteral("raw"), int(raw));
    return o;
}

} // namespace ktctl
