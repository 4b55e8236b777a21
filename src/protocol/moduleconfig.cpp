/*
 * Turns a module's settings into a JSON file and back, and works out which settings differ from
 * those a module holds. Reading goes in stages: the text must parse, then is scanned for names
 * given twice, then format and version are checked, and a failure in any of these ends the read.
 * After that, wrong entries are collected so that one read can report several. DescribeProblem
 * puts each finding into words, and DiffSettings lists the changes with the baud rate at the end.
 */
#include "protocol/moduleconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

namespace kt {

namespace {

// Writer and reader share these names, so a key changed here changes in both; they also appear as
// the place in reported problems.
const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kSavedKey = QStringLiteral("saved");
const QString kPortKey = QStringLiteral("port");
const QString kDeviceKey = QStringLiteral("device");
const QString kSettingsKey = QStringLiteral("settings");

// A setting's value in the file: numbers as numbers, names as text.
QJsonValue ToJson(const Setting &s)
{
    // SettingText gives the scaled text, and the numeric kinds turn it back into a number so the
    // file holds 25.3 and not "25.3".
    const QString text = SettingText(*s.reg, s.raw);
    switch (s.reg->kind) {
    case RegisterKind::Number:
    case RegisterKind::Rate:
    case RegisterKind::Tenths:
        return text.toDouble();
    // The protocol choice is written as a whole number, every other choice by its name.
    case RegisterKind::Choice:
        if (s.reg->address == reg::kProtocol)
            return text.toInt();
        return text;
    default:
        return text;
    }
}

// The value as a user would write it, from whatever JSON type it came as;
// empty for types that cannot be a setting (objects, arrays, null).
QString FromJson(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // 17 significant digits are enough to tell any two doubles apart, so no digits that matter are
    // lost on the way to ParseValue.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    return {};
}

QString JsonText(const QJsonValue &v)
{
    if (v.isString())
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull())
        return QStringLiteral("null");
    if (v.isArray())
        return QStringLiteral("an array");
    if (v.isObject())
        return QStringLiteral("an object");
    // An undefined value ends here, which is what QJsonObject::value returns for a key the file
    // lacks.
    return QStringLiteral("nothing");
}

// Line and column stay at their defaults; callers that know a position set them afterwards.
ConfigProblem Problem(ConfigProblem::Kind kind, const QString &where, const QString &detail)
{
    ConfigProblem p;
    p.kind = kind;
    p.where = where;
    p.detail = detail;
    return p;
}

// Line and column (1-based) of a byte offset.
void LineColumn(const QByteArray &text, int offset, int &line, int &column)
{
    line = 1;
    column = 1;
    offset = std::clamp(offset, 0, int(text.size()));
    for (int i = 0; i < offset; ++i) {
        if (text.at(i) == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<quint8>(text.at(i)) & 0xC0) != 0x80) {
            ++column;   // count characters, not the bytes inside one
        }
    }
}

// The names given twice in one object of `json` (already known to be
// valid JSON), with where and on which line the second one is. A JSON
// reader keeps only one of them, so the file would say two things and be
// read as either.
QVector<ConfigProblem> DuplicateKeys(const QByteArray &json)
{
    // One open object or array. Each has its own list of keys, so the same name in two objects is
    // no duplicate, even when both are elements of one array and share a path.
    struct Level
    {
        bool object = false;
        QString path;
        QStringList keys;
    };
    QVector<ConfigProblem> found;
    QVector<Level> stack;
    QString lastKey;
    int line = 1;
    const qsizetype n = json.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = json.at(i);
        if (c == '\n') {
            ++line;
        } else if (c == '{' || c == '[') {
            Level level;
            level.object = c == '{';
            // A container inside an object is named by the key just read, while one inside an
            // array takes the array's path. In {"settings":{"a":1,"a":2}} the inner object gets
            // the path "settings", and the second "a" is reported as "settings.a".
            if (!stack.isEmpty())
                level.path = stack.last().object
                    ? (stack.last().path.isEmpty() ? lastKey : stack.last().path + QLatin1Char('.') + lastKey)
                    : stack.last().path;
            stack << level;
        } else if (c == '}' || c == ']') {
            if (!stack.isEmpty())
                stack.removeLast();
        } else if (c == '"') {
            const qsizetype start = i + 1;
            bool escaped = false;
            // The whole string is consumed here, so braces and brackets inside it never reach the
            // stack. A quote after a backslash does not end it, and after a double backslash the
            // next quote does.
            for (++i; i < n; ++i) {
                if (escaped)
                    escaped = false;
                else if (json.at(i) == '\\')
                    escaped = true;
                else if (json.at(i) == '"')
                    break;
            }
            const QByteArray raw = json.mid(start, i - start);
            // Only a string followed by a colon is a key; others are values. The look-ahead uses
            // its own index, so the line breaks it passes are still counted by the outer loop, and
            // the line reported is that of the name.
            qsizetype j = i + 1;
            while (j < n && (json.at(j) == ' ' || json.at(j) == '\t' || json.at(j) == '\r' || json.at(j) == '\n'))
                ++j;
            if (j >= n || json.at(j) != ':' || stack.isEmpty() || !stack.last().object)
                continue;
            // Escapes (\u0066) name the same key as the letters they stand for.
            QString key = QString::fromUtf8(raw);
            // The JSON reader decodes the escapes itself; the name is wrapped in an array because
            // a document needs an array or object at its top.
            if (raw.contains('\\'))
                key = QJsonDocument::fromJson("[\"" + raw + "\"]").array().at(0).toString();
            Level &level = stack.last();
            if (level.keys.contains(key)) {
                ConfigProblem p;
                p.kind = ConfigProblem::DuplicateKey;
                p.where = level.path.isEmpty() ? key : level.path + QLatin1Char('.') + key;
                p.line = line;
                p.detail = QStringLiteral("line %1").arg(line);
                found << p;
            } else {
                level.keys << key;
            }
            lastKey = key;
        }
    }
    return found;
}

} // namespace

const Setting *ModuleConfig::find(const RegisterInfo &r) const
{
    // Settings are matched by the address of their register entry, not by name. The pointer
    // returned points into the list and is good only until the list changes.
    for (const Setting &s : settings)
        if (s.reg == &r)
            return &s;
    return nullptr;
}

QByteArray WriteModuleConfig(const ModuleConfig &config)
{
    QJsonObject settings;
    for (const Setting &s : config.settings)
        settings.insert(QString::fromUtf8(s.reg->name), ToJson(s));
    QJsonObject top;
    top.insert(kFormatKey, QString::fromLatin1(kModuleConfigFormat));
    top.insert(kVersionKey, kModuleConfigVersion);
    // Converted to UTC first, so the text ends in Z and means the same moment in any time zone.
    top.insert(kSavedKey, config.saved.toUTC().toString(Qt::ISODate));
    top.insert(kPortKey, config.port);
    top.insert(kDeviceKey, config.device);
    top.insert(kSettingsKey, settings);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

ConfigRead ReadModuleConfig(const QByteArray &json)
{
    ConfigRead r;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        ConfigProblem p = Problem(ConfigProblem::NotJson, {}, error.errorString());
        LineColumn(json, error.offset, p.line, p.column);
        p.where = QStringLiteral("line %1, column %2").arg(p.line).arg(p.column);
        r.problems << p;
        return r;
    }
    // Runs only after a successful parse, because the scan relies on well-formed JSON. It works on
    // the raw bytes, since the parsed document no longer shows a repeated name.
    r.problems = DuplicateKeys(json);
    if (!r.problems.isEmpty())
        return r;
    // A parsed document that is not an object can only be an array, hence the fixed detail text.
    if (!doc.isObject()) {
        r.problems << Problem(ConfigProblem::NotAnObject, QStringLiteral("top level"),
                              QStringLiteral("an array"));
        return r;
    }
    const QJsonObject top = doc.object();

    const QJsonValue format = top.value(kFormatKey);
    // A missing or non-text format reads as empty text here, while the problem still shows what
    // was really found.
    if (format.toString() != QLatin1String(kModuleConfigFormat)) {
        r.problems << Problem(ConfigProblem::WrongFormat, kFormatKey, JsonText(format));
        return r;
    }
    const QJsonValue version = top.value(kVersionKey);
    // A version written as text is refused even if its digits match.
    if (!version.isDouble() || version.toDouble() != kModuleConfigVersion) {
        r.problems << Problem(ConfigProblem::WrongVersion, kVersionKey, JsonText(version));
        return r;
    }

    for (auto it = top.begin(); it != top.end(); ++it) {
        const QString &key = it.key();
        if (key == kFormatKey || key == kVersionKey || key == kSettingsKey)
            continue;
        if (key == kSavedKey || key == kPortKey || key == kDeviceKey) {
            if (!it.value().isString())
                r.problems << Problem(ConfigProblem::BadValue, key, JsonText(it.value()));
            // Wrong types and unknown names do not end the read, so the config can be partly
            // filled while problems is not empty; callers must look at problems first.
            continue;
        }
        r.problems << Problem(ConfigProblem::UnknownName, key, {});
    }
    r.config.saved = QDateTime::fromString(top.value(kSavedKey).toString(), Qt::ISODate);
    // An unreadable date is only a note and leaves the settings usable. A value that is not text
    // was already reported as a problem above, so it is not reported twice.
    if (top.value(kSavedKey).isString() && !r.config.saved.isValid())
        r.notes << Problem(ConfigProblem::NotADate, kSavedKey, JsonText(top.value(kSavedKey)));
    r.config.port = top.value(kPortKey).toString();
    r.config.device = top.value(kDeviceKey).toString();

    if (!top.contains(kSettingsKey)) {
        r.problems << Problem(ConfigProblem::NoSettings, kSettingsKey, {});
        return r;
    }
    if (!top.value(kSettingsKey).isObject()) {
        r.problems << Problem(ConfigProblem::NotAnObject, kSettingsKey, JsonText(top.value(kSettingsKey)));
        return r;
    }
    const QJsonObject settings = top.value(kSettingsKey).toObject();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QString where = kSettingsKey + QLatin1Char('.') + it.key();
        const RegisterInfo *reg = FindRegister(it.key());
        // The key must equal the table's name exactly, whatever spellings FindRegister itself
        // accepts. Together with the duplicate check this keeps two spellings from setting one
        // register twice.
        if (!reg || QString::fromUtf8(reg->name) != it.key()) {
            r.problems << Problem(ConfigProblem::UnknownName, where, {});
            continue;
        }
        if (!reg->writable) {
            r.problems << Problem(ConfigProblem::NotASetting, where, {});
            continue;
        }
        const QString text = FromJson(it.value());
        // Empty text, which FromJson gives for objects, arrays and null, skips the parser and is
        // reported as a bad value.
        const ParsedValue v = text.isEmpty() ? ParsedValue{} : ParseValue(*reg, text);
        if (!v.raw) {
            r.problems << Problem(ConfigProblem::BadValue, where,
                                  JsonText(it.value()) + QStringLiteral(" (accepted: ")
                                      + AcceptedText(*reg) + QLatin1Char(')'));
            continue;
        }
        // The register pointer is the setting's identity, and the sort below compares these
        // pointers, which gives table order only while all of them point into one array.
        r.config.settings << Setting{reg, *v.raw};
    }
    // Table order, whatever the file's.
    std::sort(r.config.settings.begin(), r.config.settings.end(),
              [](const Setting &a, const Setting &b) { return a.reg < b.reg; });
    return r;
}

QString DescribeProblem(const ConfigProblem &p)
{
    switch (p.kind) {
    case ConfigProblem::NotJson:
        // Both places are filled in one pass, so a percent sign with a digit inside the first text
        // is not taken for the second place.
        return QStringLiteral("%1: not JSON: %2").arg(p.where, p.detail);
    case ConfigProblem::NotAnObject:
        return QStringLiteral("%1: should be an object, is %2").arg(p.where, p.detail);
    case ConfigProblem::WrongFormat:
        return QStringLiteral("%1: not a module settings file (format is %2, should be \"%3\")")
            .arg(p.where, p.detail, QString::fromLatin1(kModuleConfigFormat));
    case ConfigProblem::WrongVersion:
        return QStringLiteral("%1: %2 is not a version this program reads (it reads %3)")
            .arg(p.where, p.detail)
            .arg(kModuleConfigVersion);
    case ConfigProblem::NoSettings:
        return QStringLiteral("%1: missing").arg(p.where);
    case ConfigProblem::UnknownName:
        return QStringLiteral("%1: unknown name (settings are %2)")
            .arg(p.where, SettingNames().join(QStringLiteral(", ")));
    case ConfigProblem::NotASetting:
        return QStringLiteral("%1: a reading, not a setting").arg(p.where);
    case ConfigProblem::BadValue:
        return QStringLiteral("%1: bad value %2").arg(p.where, p.detail);
    case ConfigProblem::DuplicateKey:
        return QStringLiteral("%1: given twice (again on line %2); the file must say it once").arg(p.where).arg(p.line);
    case ConfigProblem::NotADate:
        return QStringLiteral("%1: %2 is not a date (ISO 8601, such as 2026-12-31T08:50:00Z); left out")
            .arg(p.where, p.detail);
    }
    return {};
}

QVector<SettingChange> DiffSettings(const QVector<Setting> &module, const QVector<Setting> &wanted)
{
    QVector<SettingChange> changes;
    // Only wanted settings are looked at; one the module has but the wanted list lacks yields no
    // change. With 5 in the module, a wanted 5 is skipped and a wanted 6 gives a change from 5 to
    // 6.
    for (const Setting &w : wanted) {
        auto now = std::find_if(module.begin(), module.end(), [&](const Setting &m) { return m.reg == w.reg; });
        if (now != module.end() && now->raw == w.raw)
            continue;
        // A setting not found in the module's list counts as changed, with 0 standing in as its
        // old value; that 0 was not read from the module.
        changes << SettingChange{w.reg, now != module.end() ? now->raw : quint16(0), w.raw};
    }
    return RateLast(changes);
}

QVector<SettingChange> RateLast(QVector<SettingChange> changes)
{
    // Stable, so the other changes keep their order: A, baud, B becomes A, B, baud. The list is
    // taken by value, so the caller's own stays as it was.
    std::stable_partition(changes.begin(), changes.end(),
                          [](const SettingChange &c) { return c.reg->address != reg::kBaud; });
    return changes;
}

} // namespace kt
