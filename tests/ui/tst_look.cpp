// The main window's look: group frames with the caption in the top border
// and the controls inside it (under Qt's own styles, which put the caption
// above the frame), a fixed-size window that opens where it was left, and a
// small icon drawn for its size.
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QSvgRenderer>
#include <QtTest>

#include "quietwindow.h"
#include "serial/usersettings.h"
#include "ui/artwork.h"
#include "ui/framestyle.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"
#include "ui/windowplace.h"

using namespace kt;

namespace {

QStyleOptionGroupBox optionOf(const QGroupBox *box)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.activeSubControls = QStyle::SC_None;
    return opt;
}

void clearSettings()
{
    QSettings s = UserSettings();
    s.clear();
    s.sync();
}

} // namespace

class tst_look : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearSettings(); }

    void groupFrames_data();
    void groupFrames();
    void groupFramePaint_data() { groupFrames_data(); }
    void groupFramePaint();
    void splashStrip();

    void fixedWindow();
    void openingPlace_data();
    void openingPlace();
    void positionRemembered();
    void hiddenWindowKeepsStoredPlace();

    void smallIconIsItsOwnDrawing();
};

void tst_look::groupFrames_data()
{
    QTest::addColumn<QString>("styleName");
    QTest::addColumn<QString>("group");
    frmMain w(test::QuietDeps());
    for (const QString &styleName : {QStringLiteral("Fusion"), QStringLiteral("Windows")})
        for (const QGroupBox *g : w.findChildren<QGroupBox *>())
            QTest::addRow("%s %s", qPrintable(styleName.toLower()), qPrintable(g->objectName()))
                << styleName << g->objectName();
}

// The caption sits on the top line and no control covers it; the controls
// sit below the top line and within the frame.
void tst_look::groupFrames()
{
    QFETCH(QString, styleName);
    QFETCH(QString, group);
    ClassicFrameStyle style(QStyleFactory::create(styleName));
    frmMain w(test::QuietDeps());
    auto *box = w.findChild<QGroupBox *>(group);
    QVERIFY(box);
    box->setStyle(&style);

    const QStyleOptionGroupBox opt = optionOf(box);
    const QRect frame = style.subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, box);
    const QRect label = style.subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    QVERIFY(label.isValid());
    // The top line runs through the caption's middle, not above or below it.
    QVERIFY2(frame.top() > label.top() && frame.top() < label.bottom(),
             qPrintable(QStringLiteral("frame top %1, caption %2..%3").arg(frame.top()).arg(label.top()).arg(label.bottom())));
    QCOMPARE(frame.bottom(), box->rect().bottom());
    // The caption's ink: what must stay readable.
    const QRect ink = box->fontMetrics().tightBoundingRect(box->title())
                          .translated(label.left() + ClassicFrameStyle::kCaptionGap,
                                      label.top() + (label.height() - box->fontMetrics().height()) / 2
                                          + box->fontMetrics().ascent());
    QVERIFY2(ink.top() >= 0 && ink.left() > frame.left(), "caption outside the group");

    for (const QWidget *child : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = child->geometry();
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5; frame top %6, caption ink %7..%8 x %9..%10")
                                  .arg(child->objectName()).arg(g.x()).arg(g.y()).arg(g.width())
                                  .arg(g.height()).arg(frame.top()).arg(ink.top()).arg(ink.bottom())
                                  .arg(ink.left()).arg(ink.right());
        QVERIFY2(!g.intersects(ink), qPrintable(where));
        QVERIFY2(g.right() <= frame.right() && g.bottom() <= frame.bottom() && g.left() >= frame.left(),
                 qPrintable(where));
        // "Reset" is drawn onto the top border at the right, as designed.
        if (child->objectName() == QLatin1String("Command24"))
            continue;
        // Clear of the etched top line, which is two pixels high.
        QVERIFY2(g.top() > frame.top() + 1, qPrintable(where));
    }
}

// Painted: the border line is there beside the caption and nothing of it
// is drawn above the caption's middle, where Qt's own styles have their
// frame-less caption row.
void tst_look::groupFramePaint()
{
    QFETCH(QString, styleName);
    QFETCH(QString, group);
    ClassicFrameStyle style(QStyleFactory::create(styleName));
    frmMain w(test::QuietDeps());
    auto *box = w.findChild<QGroupBox *>(group);
    QVERIFY(box);
    box->setStyle(&style);
    // Children hidden: only the frame and caption are looked at.
    for (QWidget *child : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->hide();
    const QImage image = box->grab().toImage();
    const QStyleOptionGroupBox opt = optionOf(box);
    const QRect frame = style.subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, box);
    const QRect label = style.subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    const QColor background = box->palette().color(QPalette::Window);
    const int x = label.right() + 4;
    QVERIFY(x < frame.right() - 4);
    QVERIFY2(image.pixelColor(x, frame.top()) != background, "no top line beside the caption");
    QVERIFY2(image.pixelColor(frame.left(), frame.top() + frame.height() / 2) != background, "no left line");
    for (int y = 0; y < frame.top(); ++y)
        QVERIFY2(image.pixelColor(x, y) == background, qPrintable(QStringLiteral("drawn above the line at y %1").arg(y)));
    // Between the caption's ends the line is left out.
    QCOMPARE(image.pixelColor(label.left() + 1, frame.top()), background);
}

void tst_look::splashStrip()
{
    frmSplash splash({});
    QCOMPARE(splash.Frame1->style(), classicFrameStyle());
}

void tst_look::fixedWindow()
{
    frmMain w(test::QuietDeps());
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.size(), w.minimumSize());
    QCOMPARE(w.size(), QSize(495, 584 + frmMain::kStatusLinePx));
    const Qt::WindowFlags f = w.windowFlags();
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QVERIFY(f & Qt::WindowTitleHint);
    // Every group box of the window draws its frame the classic way.
    for (const QGroupBox *g : w.findChildren<QGroupBox *>())
        QVERIFY2(qobject_cast<const ClassicFrameStyle *>(g->style()), qPrintable(g->objectName()));
}

void tst_look::openingPlace_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVector<QRect>>("screens");
    QTest::addColumn<QPoint>("expected");
    const QVector<QRect> one{QRect(0, 0, 1024, 768)};
    const QVector<QRect> two{QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};
    // The middle pixel of the screen, less half the window.
    const QPoint centred(511 - 247, 383 - 292);
    QTest::newRow("nothing stored: centred") << QVariant() << one << centred;
    QTest::newRow("stored place on the screen") << QVariant(QPoint(40, 30)) << one << QPoint(40, 30);
    QTest::newRow("partly off the left edge, title bar still grabbable") << QVariant(QPoint(-300, 10)) << one << QPoint(-300, 10);
    QTest::newRow("off the left edge but a sliver") << QVariant(QPoint(-470, 10)) << one << centred;
    QTest::newRow("below the screen") << QVariant(QPoint(100, 800)) << one << centred;
    QTest::newRow("above the screen: title bar unreachable") << QVariant(QPoint(100, -40)) << one << centred;
    QTest::newRow("on the second screen") << QVariant(QPoint(1500, 200)) << two << QPoint(1500, 200);
    QTest::newRow("second screen gone") << QVariant(QPoint(1500, 200)) << one << centred;
    QTest::newRow("not a place") << QVariant(QStringLiteral("left")) << one << centred;
    QTest::newRow("no screen at all") << QVariant(QPoint(40, 30)) << QVector<QRect>() << QPoint(0, 0);
}

void tst_look::openingPlace()
{
    QFETCH(QVariant, stored);
    QFETCH(QVector<QRect>, screens);
    QFETCH(QPoint, expected);
    QCOMPARE(OpeningPlace(QSize(495, 584), stored, screens), expected);
}

void tst_look::positionRemembered()
{
    {
        frmMain w(test::QuietDeps());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.move(37, 21);
        QTRY_COMPARE(w.pos(), QPoint(37, 21));
        w.close();
    }
    frmMain again(test::QuietDeps());
    QCOMPARE(again.pos(), QPoint(37, 21));
}

void tst_look::hiddenWindowKeepsStoredPlace()
{
    {
        QSettings s = UserSettings();
        s.setValue(QLatin1String(kWindowPlaceKey), QPoint(12, 8));
    }
    {
        frmMain never(test::QuietDeps()); // built and dropped without being shown
        never.move(200, 200);
    }
    QCOMPARE(UserSettings().value(QLatin1String(kWindowPlaceKey)).toPoint(), QPoint(12, 8));
}

void tst_look::smallIconIsItsOwnDrawing()
{
    const QIcon icon = appIcon();
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    const QImage small = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

    auto render = [](const QString &source) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QSvgRenderer renderer(source);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, 16, 16));
        return image;
    };
    QCOMPARE(small, render(QStringLiteral(":/kt/artwork/ktsetup-16.svg")));
    QVERIFY(small != render(QStringLiteral(":/kt/artwork/ktsetup.svg")));
    // Drawn on the pixel grid: the tile's inside is one flat colour, not
    // the blend of a scaled-down picture.
    QCOMPARE(small.pixelColor(1, 8), small.pixelColor(1, 12));
}

QTEST_MAIN(tst_look)
#include "tst_look.moc"
