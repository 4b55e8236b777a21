#pragma once
// Pressing the window's Open and waiting for its outcome: a device answers
// the open in its own time, and the window goes on meanwhile.
#include <QPushButton>
#include <QtTest>

#include "link/line.h"
#include "ui/frmMain.h"

namespace kt::test {

// Presses Open and waits until the open is over (at most `timeoutMs`);
// whether the port is open then.
inline bool PressOpen(frmMain &w, int timeoutMs = 5000)
{
    w.cmdOpenPort->click();
    if (!QTest::qWaitFor([&w] { return !w.line() || !w.line()->opening(); }, timeoutMs))
        return false;
    return w.line() && w.line()->isOpen();
}

} // namespace kt::test
