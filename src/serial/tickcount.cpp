/*
 * Counts milliseconds from the first call, which starts the static clock exactly once.
 */
#include "serial/tickcount.h"

#include <QElapsedTimer>

namespace kt {

quint32 GetTickCount()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}

} // namespace kt
