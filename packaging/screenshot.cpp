// Renders the main window to a PNG, as the README and the software centre
// show it: the window talks to the simulated module on a pty, opens the
// port and reads every group once, then takes its own picture.
//   ktscreenshot <out.png> [--empty] [--lang zh|en] [--monitor]
// --monitor pictures the monitor window (监视窗口) after the reads instead.
// Qt's own options (-style fusion) are understood. Meant for the offscreen
// platform: the picture is the window's client area, without the desktop's
// frame.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "ktsim/simthread.h"
#include "serial/qtserialio.h"
#include "ui/frmMain.h"
#include "ui/frmMonitor.h"
#include "ui/language.h"
#include "ui/monitorview.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ktsetup"));
    QApplication::setOrganizationName(QStringLiteral("ktsetup"));
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ktscreenshot <out.png> [--empty] [--lang zh|en]\n");
        return 2;
    }
    const QString out = args.at(1);
    const bool empty = args.contains(QStringLiteral("--empty"));
    const bool monitor = args.contains(QStringLiteral("--monitor"));
    const qsizetype langAt = args.indexOf(QStringLiteral("--lang"));
    const std::optional<kt::Language> language =
        langAt > 0 ? kt::LanguageFromName(args.value(langAt + 1)) : std::optional<kt::Language>(kt::Language::Chinese);
    if (!language) {
        std::fprintf(stderr, "ktscreenshot: --lang takes zh or en\n");
        return 2;
    }
    kt::ApplyLanguage(*language);

    kt::sim::SimThread sim;
    QString error;
    if (!empty && !sim.start(&error)) {
        std::fprintf(stderr, "ktscreenshot: cannot start the simulated module: %s\n", qPrintable(error));
        return 1;
    }
    kt::frmMain::Deps deps;
    deps.io = std::make_shared<kt::QtSerialIo>(
        kt::PortMap::fromSpec(empty ? QString() : QStringLiteral("1=") + sim.path()));
    deps.message = [](const kt::MessageBoxRequest &) {};
    kt::frmMain window(std::move(deps));
    window.show();

    // The reads, one after the other: each waits out the reply timer.
    QList<QPushButton *> reads;
    if (!empty) {
        window.Combt->setCurrentIndex(window.Combt->findData(9600));
        window.cmdOpenPort->click();
        reads = {window.Command8, window.Command13, window.Command20, window.Command7,
                 window.Command2,  window.Command11, window.Command10, window.Command9,
                 window.Command26};
    }
    int rc = 0;
    std::function<void()> step;
    step = [&] {
        if (!reads.isEmpty()) {
            reads.takeFirst()->click();
            QTimer::singleShot(600, step);
            return;
        }
        QWidget *subject = &window;
        if (monitor) {
            if (QAction *open = window.findChild<QAction *>(QStringLiteral("actMonitorWindow")))
                open->trigger();
            if (auto *m = window.findChild<kt::frmMonitor *>()) {
                m->resize(760, 420);
                m->view()->setShowTimes(true);
                m->view()->setShowDecoding(true);
                subject = m;
            }
        }
        if (!subject->grab().save(out, "PNG")) {
            std::fprintf(stderr, "ktscreenshot: cannot write %s\n", qPrintable(out));
            rc = 1;
        }
        window.close();
        app.quit();
    };
    QTimer::singleShot(200, step);
    app.exec();
    return rc;
}
