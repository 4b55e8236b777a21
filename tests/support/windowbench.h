#pragma once
// The real window with a simulated module behind COM1 on a pty, the port
// open at 9600, for the tests that drive it as a technician would. Message
// boxes are gathered, every question is answered yes, and the settings are
// cleared first. The including test links the windows' library and ktsimlib.
#include <QSettings>
#include <QVector>

#include <functional>
#include <memory>

#include "distinctmodule.h"
#include "ktsim/simthread.h"
#include "serial/qtserialio.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"

namespace kt::test {

struct WindowBench
{
    sim::SimThread sim;
    std::unique_ptr<frmMain> w;
    QVector<MessageBoxRequest> boxes;

    explicit WindowBench(sim::Module module = DistinctModule()) : sim(std::move(module))
    {
        QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).clear();
        if (!sim.start())
            qFatal("no pty");
        frmMain::Deps deps;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path()));
        deps.message = [this](const MessageBoxRequest &m) { boxes << m; };
        deps.ask = [this](const MessageBoxRequest &m, std::function<void(bool)> answer) {
            boxes << m;
            answer(true);
        };
        w = std::make_unique<frmMain>(deps);
        w->Combt->setCurrentIndex(w->Combt->findData(9600));
        w->cmdOpenPort->click();
    }
    CommissionPanel *tools() const { return w->tools(); }
};

} // namespace kt::test
