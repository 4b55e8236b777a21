#pragma once
// Where a program of this package finds a file installed with it for its
// own use (ktctl's PDF renderer, its network routines' module): in the
// folder the installed layout gives that file, relative to the program's
// own (`fromProgram`, empty when there is none), then beside the program
// (the build tree, Windows), in that order.
#include <QString>
#include <QStringList>

namespace kt {

QStringList CompanionPlaces(const QString &name, const QString &fromProgram);

} // namespace kt
