// Where the main window's named controls sit, for driving the Windows
// build from outside (xdotool clicks by position; the window's layout is
// fixed in pixels):
//   ktcontrolmap [name...]
// prints one line per control: its name, then x y width height in the
// window's client area; every named control, or the ones asked for in that
// order (exit status 1 if one of them does not exist). The window is built
// without serial ports and without the user's settings.
#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

#include <cstdio>

#include "ui/frmMain.h"

namespace {
void print(const QWidget &window, const QWidget &w)
{
    const QPoint at = w.mapTo(&window, QPoint(0, 0));
    std::printf("%s %d %d %d %d\n", qPrintable(w.objectName()), at.x(), at.y(), w.width(),
                w.height());
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    kt::frmMain::Deps deps;
    deps.message = [](const kt::MessageBoxRequest &) {};   // "no ports" is expected here
    kt::frmMain window{std::move(deps)};

    const QStringList wanted = app.arguments().mid(1);
    if (wanted.isEmpty()) {
        std::printf("frmMain 0 0 %d %d\n", window.width(), window.height());
        const auto children = window.findChildren<QWidget *>();
        for (const QWidget *w : children)
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                print(window, *w);
        return 0;
    }
    int status = 0;
    for (const QString &name : wanted) {
        if (name == window.objectName()) {
            std::printf("%s 0 0 %d %d\n", qPrintable(name), window.width(), window.height());
        } else if (const QWidget *w = window.findChild<QWidget *>(name)) {
            print(window, *w);
        } else {
            std::fprintf(stderr, "ktcontrolmap: no control %s\n", qPrintable(name));
            status = 1;
        }
    }
    return status;
}
