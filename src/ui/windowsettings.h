#pragma once
// What the main window keeps between runs, under one roof: the port and
// rate chosen, the monitor's options, the window's place and the quick-read
// switch. Each key is named here once; every reader and writer of it goes
// through this class, so a setting has one writer and a store that cannot
// be written is said, not passed over.
#include <QPoint>
#include <QString>
#include <QVariant>

namespace kt {

class WindowSettings
{
public:
    // The port list's and rate list's positions last chosen, as stored
    // (invalid: none saved, the first start); the caller checks them
    // against its lists.
    static QVariant portPosition();
    static QVariant ratePosition();
    // Writes the positions that changed (an unchanged choice never rewrites
    // the file). False when the store could not be written; `file` then
    // names it.
    static bool savePortChoice(int portPosition, int ratePosition, QString *file = nullptr);

    static bool showTimes();
    static bool showDecoding();
    static void saveMonitorOptions(bool showTimes, bool showDecoding);

    static QVariant windowPlace();
    static void saveWindowPlace(const QPoint &place);

    static bool quickRead();
    static void saveQuickRead(bool on);
};

} // namespace kt
