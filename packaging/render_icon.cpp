// Build-time helper: renders the icon's SVG source to the PNG sizes the
// hicolor theme is given.
//   ktrendericon <source.svg> <output dir> <size>...
// writes <output dir>/<size>x<size>/ktsetup.png for every size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    // Rendering needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: ktrendericon <source.svg> <output dir> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "ktrendericon: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QDir out(args.at(2));
    for (int i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int side = args.at(i).toInt(&ok);
        if (!ok || side <= 0) {
            std::fprintf(stderr, "ktrendericon: bad size %s\n", qPrintable(args.at(i)));
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        const QString folder = QStringLiteral("%1x%1").arg(side);
        if (!out.mkpath(folder)
            || !image.save(out.filePath(folder + QStringLiteral("/ktsetup.png")), "PNG")) {
            std::fprintf(stderr, "ktrendericon: cannot write the %d px icon\n", side);
            return 1;
        }
    }
    return 0;
}
