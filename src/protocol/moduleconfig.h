#pragma once
// A module's settings as a file: what `ktctl dump` writes and `ktctl apply`
// reads, and what the window saves and loads. One format:
//
//   {
//     "format": "ktsetup-module-settings",
//     "version": 1,
//     "saved": "2026-12-31T08:50:00Z",
//     "port": "COM3",
//     "device": "/dev/ttyUSB0",
//     "settings": {
//       "station": 1, "baud": 9600, "input": "K", "offset": -1.5,
//       "autosend": "off", "protocol": 1, "interval": 1
//     }
//   }
//
// Only settings travel (no readings). Values are written as a user writes
// them on the command line; reading also takes true/false for autosend,
// "协议1" for protocol and numbers given as text. A file need not hold every
// setting; those it holds are applied.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include "protocol/registers.h"

namespace kt {

constexpr int kModuleConfigVersion = 1;
inline constexpr char kModuleConfigFormat[] = "ktsetup-module-settings";

struct Setting
{
    const RegisterInfo *reg = nullptr;
    quint16 raw = 0;
};

struct ModuleConfig
{
    QDateTime saved;          // UTC
    QString port;             // "COM3"
    QString device;           // "/dev/ttyUSB0"
    QVector<Setting> settings; // table order
    // The setting for `reg`, or nullptr.
    const Setting *find(const RegisterInfo &r) const;
};

QByteArray WriteModuleConfig(const ModuleConfig &config);

// What is wrong with a file, and where.
struct ConfigProblem
{
    enum Kind {
        NotJson,         // the text is not JSON (line and column say where)
        NotAnObject,     // the top level, or "settings", is not an object
        WrongFormat,     // "format" missing or another format's
        WrongVersion,    // "version" missing, not a number or not one this program reads
        NoSettings,      // "settings" missing
        UnknownName,     // a key this format does not have
        NotASetting,     // a reading (live, temperature) among the settings
        BadValue,        // a value of the wrong type or outside what the module accepts
        DuplicateKey,    // a name given twice in one object (JSON readers would keep either)
        NotADate,        // "saved" is not a date: only reported, the file still loads
    };
    Kind kind = NotJson;
    QString where;       // "settings.offset", "version", "line 3, column 7"
    QString detail;      // the offending value or the parser's words
    int line = 0;        // NotJson, DuplicateKey: 1-based
    int column = 0;
};

struct ConfigRead
{
    ModuleConfig config;
    QVector<ConfigProblem> problems;  // empty: the file is good
    QVector<ConfigProblem> notes;     // worth saying, but the file loads (NotADate)
    bool ok() const { return problems.isEmpty(); }
};

ConfigRead ReadModuleConfig(const QByteArray &json);

// "settings.offset: 20 is outside -12.8..12.7", in English.
QString DescribeProblem(const ConfigProblem &problem);

// One setting that differs between the module and a file.
struct SettingChange
{
    const RegisterInfo *reg = nullptr;
    quint16 now = 0;     // the module's value
    quint16 wanted = 0;  // the file's
};

// The settings of `wanted` whose values differ from `module`'s (a setting
// the module did not report counts as different), in table order with the
// baud rate last: a rate change is written after everything else.
QVector<SettingChange> DiffSettings(const QVector<Setting> &module, const QVector<Setting> &wanted);

// The same changes with the baud rate moved to the end, the others in their
// order: once the rate is written the module answers only at the new rate.
QVector<SettingChange> RateLast(QVector<SettingChange> changes);

} // namespace kt
