/*
 * Builds one or two cleaned paths from the running program's folder; none is tested for existence
 * here, and a QCoreApplication must exist first.
 */
#include "companions.h"

#include <QCoreApplication>
#include <QDir>

namespace kt {

QStringList CompanionPlaces(const QString &name, const QString &fromProgram)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList places;
    if (!fromProgram.isEmpty())
        places << QDir::cleanPath(dir + QLatin1Char('/') + fromProgram + QLatin1Char('/') + name);
    places << QDir::cleanPath(dir + QLatin1Char('/') + name);
    return places;
}

} // namespace kt
