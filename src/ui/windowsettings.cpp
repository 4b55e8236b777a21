/*
 * Reads and writes the main window's settings through UserSettings(), called afresh in each
 * method, so no state is held here between calls. The getters return what is stored, with false as
 * the switches' default and an invalid QVariant for a position or place not saved yet. Only the
 * port choice reports whether the store could be written.
 */
#include "ui/windowsettings.h"

#include <QSettings>

#include "serial/usersettings.h"
#include "ui/windowplace.h"

namespace kt {

namespace {

// The values are the lists' positions as text, as the first versions
// stored them.
constexpr char kPortKey[] = "Config/ComPort";
constexpr char kRateKey[] = "Config/Baudrate";
constexpr char kShowTimesKey[] = "Monitor/ShowTimes";
constexpr char kShowDecodingKey[] = "Monitor/ShowDecoding";
constexpr char kQuickReadKey[] = "Tools/QuickRead";

QVariant Stored(const char *key)
{
    return UserSettings().value(QLatin1String(key));
}

} // namespace

QVariant WindowSettings::portPosition() { return Stored(kPortKey); }

QVariant WindowSettings::ratePosition() { return Stored(kRateKey); }

bool WindowSettings::savePortChoice(int portPosition, int ratePosition, QString *file)
{
    QSettings s = UserSettings();
    const QString port = QString::number(portPosition);
    const QString rate = QString::number(ratePosition);
    // A missing key reads as an empty text, which differs from any number, so a first choice is
    // written even when it is position 0.
    if (s.value(QLatin1String(kPortKey)).toString() != port)
        s.setValue(QLatin1String(kPortKey), port);
    if (s.value(QLatin1String(kRateKey)).toString() != rate)
        s.setValue(QLatin1String(kRateKey), rate);
    // setValue() alone may leave the change in memory; status() can tell of a failed write once
    // sync() has tried it.
    s.sync();
    if (s.status() == QSettings::NoError)
        return true;
    if (file)
        *file = s.fileName();
    return false;
}

bool WindowSettings::showTimes() { return UserSettings().value(QLatin1String(kShowTimesKey), false).toBool(); }

bool WindowSettings::showDecoding() { return UserSettings().value(QLatin1String(kShowDecodingKey), false).toBool(); }

void WindowSettings::saveMonitorOptions(bool times, bool decoding)
{
    QSettings s = UserSettings();
    s.setValue(QLatin1String(kShowTimesKey), times);
    s.setValue(QLatin1String(kShowDecodingKey), decoding);
}

QVariant WindowSettings::windowPlace() { return UserSettings().value(QLatin1String(kWindowPlaceKey)); }

void WindowSettings::saveWindowPlace(const QPoint &place) { UserSettings().setValue(QLatin1String(kWindowPlaceKey), place); }

bool WindowSettings::quickRead() { return UserSettings().value(QLatin1String(kQuickReadKey), false).toBool(); }

void WindowSettings::saveQuickRead(bool on) { UserSettings().setValue(QLatin1String(kQuickReadKey), on); }

} // namespace kt
