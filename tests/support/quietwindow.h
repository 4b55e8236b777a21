#pragma once
// A main window's dependencies for tests that read no message box: its boxes
// go nowhere (a modal box would wait for a click no one makes). Without
// serial routines (a fake's, or a port map of ptys) it has no ports at all;
// `clock` is the injected clock, if the test steps time itself.
#include "ui/frmMain.h"

namespace kt::test {

inline frmMain::Deps QuietDeps(std::shared_ptr<SerialIo> io = {}, TickSource clock = {})
{
    frmMain::Deps deps(std::move(io), std::move(clock));
    deps.message = [](const MessageBoxRequest &) {};
    return deps;
}

} // namespace kt::test
