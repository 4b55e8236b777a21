// Saves a picture of one X window (by the id xdotool prints) as PNG: how the
// Windows build's windows under Wine, on the test's own X server, get into
// the README. ktgrab <window id> <out.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const WId id = args.size() == 3 ? static_cast<WId>(args.at(1).toULongLong(&ok, 0)) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: ktgrab <window id> <out.png>\n");
        return 2;
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(id);
    if (shot.isNull() || !shot.save(args.at(2), "PNG")) {
        std::fprintf(stderr, "ktgrab: cannot grab window %s into %s\n", qPrintable(args.at(1)), qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
