// Build-time helper: renders the icon's SVG source to bitmaps.
//   ktrendericon <source.svg> <output dir> <size>...
// writes <output dir>/<size>x<size>/ktsetup.png for every size (the hicolor
// theme's layout);
//   ktrendericon --ico <source.svg> <output.ico> <size>...
// writes one Windows icon file holding every size, for the executables'
// resources and the installer;
//   ktrendericon --side <source.svg> <output.bmp> <width> <height> <caption>
// writes the installer's welcome and finish picture: the icon on the
// program's blue, its name under it, as the 24-bit BMP that NSIS takes.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

QImage render(QSvgRenderer &renderer, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    return image;
}

void putLe16(QByteArray &out, int v)
{
    char b[2];
    qToLittleEndian<quint16>(static_cast<quint16>(v), b);
    out.append(b, 2);
}

void putLe32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}

// An ICO file whose images are stored as PNG, which every Windows since
// Vista reads at any size: a 6-byte header, one 16-byte entry per image,
// then the images.
QByteArray icoOf(const QList<QImage> &images)
{
    QList<QByteArray> pngs;
    for (const QImage &image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pngs << png;
    }
    QByteArray out;
    putLe16(out, 0);            // reserved
    putLe16(out, 1);            // 1: icon (2 would be a cursor)
    putLe16(out, static_cast<int>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int side = images.at(i).width();
        // Width and height take one byte each; 0 stands for 256.
        out.append(static_cast<char>(side >= 256 ? 0 : side));
        out.append(static_cast<char>(side >= 256 ? 0 : side));
        out.append(char(0));    // no palette
        out.append(char(0));    // reserved
        putLe16(out, 1);        // colour planes
        putLe16(out, 32);       // bits per pixel
        putLe32(out, static_cast<quint32>(pngs.at(i).size()));
        putLe32(out, offset);
        offset += static_cast<quint32>(pngs.at(i).size());
    }
    for (const QByteArray &png : pngs)
        out += png;
    return out;
}

// The tall picture at the left of the installer's first and last pages.
QImage sidePicture(QSvgRenderer &icon, int width, int height, const QString &caption)
{
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The icon tile's own blues, top to bottom.
    QLinearGradient blue(0, 0, width * 0.4, height);
    blue.setColorAt(0, QColor(0x33, 0x79, 0xc4));
    blue.setColorAt(1, QColor(0x12, 0x3b, 0x68));
    painter.fillRect(image.rect(), blue);
    const int side = width * 2 / 3;
    const QRectF iconRect((width - side) / 2.0, height * 0.18, side, side);
    icon.render(&painter, iconRect);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qMax(12, width / 8));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, iconRect.bottom() + height * 0.05, width, height * 0.1),
                     Qt::AlignHCenter | Qt::AlignTop, caption);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 7 && args.at(1) == QLatin1String("--side")) {
        QSvgRenderer icon(args.at(2));
        bool okW = false, okH = false;
        const int w = args.at(4).toInt(&okW), h = args.at(5).toInt(&okH);
        if (!icon.isValid() || !okW || !okH || w <= 0 || h <= 0) {
            std::fprintf(stderr, "ktrendericon: --side wants a readable SVG and a size\n");
            return 2;
        }
        if (!sidePicture(icon, w, h, args.at(6)).save(args.at(3), "BMP")) {
            std::fprintf(stderr, "ktrendericon: cannot write %s\n", qPrintable(args.at(3)));
            return 1;
        }
        return 0;
    }
    const bool ico = args.size() > 1 && args.at(1) == QLatin1String("--ico");
    if (ico)
        args.removeAt(1);
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: ktrendericon [--ico] <source.svg> <output dir or .ico> <size>...\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "ktrendericon: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QList<int> sides;
    for (int i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int side = args.at(i).toInt(&ok);
        if (!ok || side <= 0 || (ico && side > 256)) {
            std::fprintf(stderr, "ktrendericon: bad size %s\n", qPrintable(args.at(i)));
            return 2;
        }
        sides << side;
    }

    if (ico) {
        QList<QImage> images;
        for (int side : sides)
            images << render(renderer, side);
        QFile file(args.at(2));
        if (!file.open(QIODevice::WriteOnly) || file.write(icoOf(images)) < 0 || !file.flush()) {
            std::fprintf(stderr, "ktrendericon: cannot write %s\n", qPrintable(args.at(2)));
            return 1;
        }
        return 0;
    }

    const QDir out(args.at(2));
    for (int side : sides) {
        const QImage image = render(renderer, side);
        const QString folder = QStringLiteral("%1x%1").arg(side);
        if (!out.mkpath(folder)
            || !image.save(out.filePath(folder + QStringLiteral("/ktsetup.png")), "PNG")) {
            std::fprintf(stderr, "ktrendericon: cannot write the %d px icon\n", side);
            return 1;
        }
    }
    return 0;
}
