#pragma once
// Pressing the window's Open and waiting for its outcome: a device answers
// the open in its own time, and the window goes on meanwhile.
#include <QPushButton>
#include <QtTest>

#include "link/line.h"
#include "serial/cComm.h"
#include "ui/frmMain.h"

namespace kt::test {

// Presses Open and waits until the open is over (at most `timeoutMs`);
// whether the port is open then.
inline bool PressOpen(frmMain &w, int timeoutMs = 5000)
{
    w.cmdOpenPort->click();
    if (!QTest::qWaitFor([&w] { return !w.line() || !w.line()->opening(); }, timeoutMs)) {
        qWarning("the open did not end within %d ms", timeoutMs);
        return false;
    }
    const bool open = w.line() && w.line()->isOpen();
    if (!open && w.line())
        qWarning("the open was refused: %s", qPrintable(w.line()->comm()->LastOpenError()));
    return open;
}

} // namespace kt::test
