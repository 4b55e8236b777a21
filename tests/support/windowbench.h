#pragma once
// The main window on a real pty, for the window's fault and tool tests: a
// window whose COM1 is the given device, opened at 9600, and the bench that
// puts the simulated module behind it.
//
// Nothing of the window reaches the user: message boxes and yes/no
// questions are kept in `boxes` (questions answered yes), and the tools'
// file chooser answers with `chosen` as it is at the moment of asking.
// Link with ktui and ktsimlib.
#include <QSettings>
#include <QString>
#include <QVector>
#include <QtTest>

#include <memory>
#include <vector>

#include "distinctmodule.h"
#include "pressopen.h"
#include "ktsim/simthread.h"
#include "serial/qtserialio.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"

namespace kt::test {

struct WindowOnLine
{
    std::unique_ptr<frmMain> w;
    QVector<MessageBoxRequest> boxes;
    QString chosen;   // the path the file chooser answers with
    // Further entries of the window's port map beside COM1 ("2=/dev/pts/7"),
    // for a test that moves the window from one port to another.
    QString morePorts;

    // Makes the window on `device` (the user's settings cleared first) and
    // opens COM1 at 9600, waiting for the open's outcome. Without
    // `answerQuestions` a question is left to the window's own box, as a
    // user who has not answered yet.
    void open(const QString &device, bool answerQuestions = true)
    {
        QSettings(QStringLiteral("ktsetup"), QStringLiteral("ktsetup")).clear();
        frmMain::Deps deps;
        QString ports = QStringLiteral("1=") + device;
        if (!morePorts.isEmpty())
            ports += QLatin1Char(';') + morePorts;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec(ports));
        deps.message = [this](const MessageBoxRequest &m) { boxes << m; };
        if (answerQuestions)
            deps.ask = [this](const MessageBoxRequest &m, std::function<void(bool)> answer) {
                boxes << m;
                answer(true);
            };
        w = std::make_unique<frmMain>(deps);
        w->tools()->setChooseFile(
            [this](bool, const QString &, std::function<void(const QString &)> done) { done(chosen); });
        w->Combt->setCurrentIndex(w->Combt->findData(9600));
        PressOpen(*w);
    }
    CommissionPanel *tools() const { return w->tools(); }
    // Until the running tool's command has ended.
    bool waitIdle(int timeoutMs) const
    {
        return QTest::qWaitFor([this] { return !tools()->running(); }, timeoutMs);
    }
};

// The simulated module of a bench, or several modules on one line.
struct SimulatedModule
{
    sim::SimThread sim;

    SimulatedModule(sim::Module module, sim::LineOptions options) : sim(std::move(module), std::move(options))
    {
        startLine();
    }
    SimulatedModule(std::vector<sim::BusModule> modules, sim::LineOptions options)
        : sim(std::move(modules), std::move(options))
    {
        startLine();
    }

private:
    void startLine()
    {
        if (!sim.start())
            qFatal("no pty");
    }
};

// The window with the simulated module (by default one of distinct values)
// behind COM1. The module comes first and goes last: the window closes its
// port while the pty is still there.
struct WindowBench : SimulatedModule, WindowOnLine
{
    explicit WindowBench(sim::Module module = DistinctModule(), sim::LineOptions options = {})
        : SimulatedModule(std::move(module), std::move(options))
    {
        open(sim.path());
    }
    // The window on a line shared by several modules, each at its station.
    explicit WindowBench(std::vector<sim::BusModule> modules, sim::LineOptions options = {})
        : SimulatedModule(std::move(modules), std::move(options))
    {
        open(sim.path());
    }
    // Requests the module has heard.
    quint64 requests() const { return sim.stats().requests; }
};

} // namespace kt::test
