// Program entry: the splash window first; at its 15th tick it shows the main
// window. The program ends when its last window closes.
#include <QApplication>

#include <cstdio>

#include "app/startup.h"
#include "buildinfo.h"
#include "serial/netserialio.h"
#include "serial/portroutines.h"
#include "serial/usersettings.h"
#include "ui/artwork.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"

int main(int argc, char **argv)
{
    QApplication::setApplicationName(kt::AppName());
    QApplication::setOrganizationName(kt::AppName());
    QApplication::setApplicationVersion(QString::fromLatin1(kt::kVersion));
    // --help and --version answer without a display.
    if (const std::optional<int> status = kt::AnswerInformationOptions(argc, argv))
        return *status;
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const QString reason = kt::NoDisplayReason(arguments, QProcessEnvironment::systemEnvironment());
        if (!reason.isEmpty()) {
            std::fputs(reason.toUtf8().constData(), stderr);
            return 1;
        }
    }

    QApplication app(argc, argv);
    // The window links its routines for serial device servers: no module
    // to find (see serial/netroutines.h).
    kt::LinkNetRoutines();
    if (const std::optional<int> status = kt::SetUpFromOptions(app))
        return *status;
    // Lets Wayland desktops match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(kt::AppName());
    QApplication::setWindowIcon(kt::appIcon());
    // Latin text in a sans face beside the CJK one wherever the program does
    // not name the classic 宋体 (the trend, dialogs, menus).
    QApplication::setFont(kt::sansFont(QApplication::font().pointSizeF()));
    if (!kt::HasChineseFont())
        kt::ReportMissingChineseFont();

    kt::SplashTimerAllowed = true;
    auto *splash = new kt::frmSplash([] {
        // The one place the system's serial ports come in: everything below
        // takes its serial routines from here.
        kt::frmMain::Deps deps;
        deps.io = std::make_shared<kt::PortRoutines>(kt::PortMap::fromEnvironment(), [] { return kt::PortMap::fromEnvironment(); });
        auto *main = new kt::frmMain(std::move(deps));
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->show();
    });
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    return app.exec();
}
