#include "ui/artwork.h"

#include <QGuiApplication>

#include <QFontDatabase>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>

#include <cstdio>

namespace kt {

namespace {

// Vector sources compiled into the program (see assets/).
const QString kSplashSource = QStringLiteral(":/kt/artwork/splash.svg");
const QString kIconSource = QStringLiteral(":/kt/artwork/ktsetup.svg");
// The 16 px icon is drawn on its own pixel grid rather than scaled down.
const QString kSmallIconSource = QStringLiteral(":/kt/artwork/ktsetup-16.svg");
constexpr int kSmallIconSide = 16;

// Sizes a desktop asks an application icon for, from menus (16) to
// application launchers (256).
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QImage render(const QString &source, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(source);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return image;
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int side : kIconSizes)
        icon.addPixmap(QPixmap::fromImage(
            render(side == kSmallIconSide ? kSmallIconSource : kIconSource, QSize(side, side))));
    return icon;
}

QPixmap splashPicture(qreal devicePixelRatio)
{
    if (!(devicePixelRatio > 0))
        devicePixelRatio = 1.0;
    const QSize pixels = (QSizeF(kSplashPictureSize) * devicePixelRatio).toSize();
    QPixmap picture = QPixmap::fromImage(render(kSplashSource, pixels));
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QFont songFont(qreal pointSize)
{
    QFont font(QStringLiteral("SimSun"));
    // SimSun's own names first (Windows, or a copy installed by the user),
    // then the Song-style Noto face from fonts-noto-cjk, then sans CJK faces.
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Source Han Serif SC"), QStringLiteral("WenQuanYi Zen Hei"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setPointSizeF(pointSize);
    return font;
}

QStringList SansFamilies()
{
    QStringList families{QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei UI"),
                         QStringLiteral("Microsoft YaHei"), QStringLiteral("Tahoma")};
    // Then the desktop's own face (Linux: fontconfig's sans), and CJK sans
    // faces for Chinese where that one lacks it.
    const QString desktop = QGuiApplication::font().family();
    if (!desktop.isEmpty() && !families.contains(desktop))
        families << desktop;
    families << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Source Han Sans SC")
             << QStringLiteral("WenQuanYi Zen Hei") << QStringLiteral("Droid Sans Fallback");
    return families;
}

QFont sansFont(qreal pointSize)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setFamilies(SansFamilies());
    font.setStyleHint(QFont::SansSerif);
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

bool HasChineseFont()
{
    return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

QString NoChineseFontNotice()
{
    return QStringLiteral(
        "No installed font covers Chinese, so the window's texts show as boxes. "
        "Install a CJK font, for example the package fonts-noto-cjk.\n"
        "没有可以显示中文的字体，窗口上的文字会显示为方框。"
        "请安装中文字体，例如 fonts-noto-cjk 软件包。");
}

void ReportMissingChineseFont()
{
    static bool told = false;
    if (told)
        return;
    told = true;
    const QString notice = NoChineseFontNotice();
    std::fprintf(stderr, "ktsetup: %s\n", qPrintable(notice));
    // Not modal: the program goes on starting while the box is up.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("ktsetup"), notice, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("noChineseFont"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace kt
