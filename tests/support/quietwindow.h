#pragma once
// A main window's dependencies for tests that only look at the window: its
// message boxes go nowhere (a modal box would wait for a click no one makes)
// and it has no ports at all. Tests that need a port set `io` themselves.
#include "ui/frmMain.h"

namespace kt::test {

inline frmMain::Deps QuietDeps()
{
    frmMain::Deps deps;
    deps.message = [](const MessageBoxRequest &) {};
    return deps;
}

} // namespace kt::test
