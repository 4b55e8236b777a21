#pragma once
// A register's value as ktctl prints it, in text and in JSON: one set of
// words for every command.
#include <QJsonObject>
#include <QString>

#include "protocol/registers.h"

namespace ktctl {

QString Name(const kt::RegisterInfo &r);
// What a user would type back ("1" and "2" for the protocols, as dump
// writes them); "not valid (8)" for a value the module does not define.
QString Text(const kt::RegisterInfo &r, quint16 raw, int input = -1);
// With the unit: "25.3 °C", "error reading", "K".
QString Shown(const kt::RegisterInfo &r, quint16 raw, int input);
// For machine output: number, text or flag, with the register value.
QJsonObject JsonValue(const kt::RegisterInfo &r, quint16 raw, int input);

} // namespace ktctl
