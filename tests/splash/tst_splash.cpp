// The splash window driven tick by tick: when the main window appears, when
// the splash leaves, what a click or a re-activation does to that timeline,
// the web-address label's colours and click, and the artwork it shows.
#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QRawFont>
#include <QTimer>

#include <memory>

#include "buildinfo.h"
#include "ui/artwork.h"
#include "ui/frmSplash.h"


using namespace kt;

namespace {

// Exit code of an event loop the test stops itself.
constexpr int kStoppedByTest = 2;

// A splash with a counting main-window callback and a recording URL opener.
// The splash timer stays, so its enabled state can be watched, but it no
// longer drives the splash: the test calls the tick itself.
struct Harness
{
    int mainShown = 0;
    int ticksWhenMainShown = -1;
    bool allowedWhenMainShown = true;
    bool splashVisibleWhenMainShown = false;
    QList<QUrl> opened;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<frmSplash> splash;

    Harness()
    {
        splash = std::make_unique<frmSplash>(
            [this] {
                ++mainShown;
                ticksWhenMainShown = splash->splashTicks();
                allowedWhenMainShown = SplashTimerAllowed;
                splashVisibleWhenMainShown = splash->isVisible();
                mainWindow = std::make_unique<QWidget>();
                mainWindow->resize(300, 200);
                mainWindow->show();
            },
            [this](const QUrl &url) {
                opened << url;
                return true;
            });
        QObject::disconnect(splash->Timer1, &QTimer::timeout, splash.get(), nullptr);
    }

    bool show()
    {
        splash->show();
        return QTest::qWaitForWindowExposed(splash.get());
    }

    // What the window system does when the user brings the splash to the front.
    void activate()
    {
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(splash.get());
    }

    QPoint centreOf(QWidget *w) const { return w->mapTo(splash.get(), w->rect().center()); }
    QPoint onPicture() const { return QPoint(400, 300); }
    QPoint onBareStrip() const { return splash->Frame1->mapTo(splash.get(), QPoint(700, 40)); }

    QPoint place(const QString &name) const
    {
        if (name == QLatin1String("labURL"))
            return centreOf(splash->labURL);
        if (name == QLatin1String("Label1"))
            return centreOf(splash->Label1);
        if (name == QLatin1String("Frame1"))
            return onBareStrip();
        return onPicture();
    }

    // Where the window system would deliver a click at this point of the
    // splash: to the child under it, or to the splash itself.
    void click(const QPoint &at)
    {
        QWidget *target = splash->childAt(at);
        if (!target)
            target = splash.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(splash.get(), at));
    }
};

} // namespace

class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    void init() { SplashTimerAllowed = true; }

    void windowAndControls()
    {
        Harness h;
        frmSplash &s = *h.splash;
        QVERIFY(s.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(s.windowType(), Qt::Tool);
        QVERIFY(s.testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(s.size(), QSize(801, 712));
        QCOMPARE(s.Timer1->objectName(), QStringLiteral("Timer1"));
        QCOMPARE(s.Frame1->objectName(), QStringLiteral("Frame1"));
        QCOMPARE(s.Label1->objectName(), QStringLiteral("Label1"));
        QCOMPARE(s.labURL->objectName(), QStringLiteral("labURL"));
        QCOMPARE(s.Timer1->interval(), 100);
        QVERIFY(!s.Timer1->isActive());

        // The strip lies directly below the 800 x 641 picture.
        QCOMPARE(s.Frame1->geometry().top(), kSplashPictureSize.height() + 1);
        QCOMPARE(s.Label1->text(),
                 QStringLiteral("KT20-M/KT30-M温度变送模块调试软件 Tervana V1.0"));
        QCOMPARE(s.labURL->text(), QString::fromLatin1(kMakerUrl));
        QCOMPARE(s.labURL->size(), s.labURL->sizeHint());
        QCOMPARE(s.labURL->palette().color(QPalette::WindowText),
                 QApplication::palette(s.labURL).color(QPalette::ButtonText));

        // Being shown is its first activation: the timer runs before the
        // window system has said anything, and keeps running once it has.
        s.show();
        QVERIFY(s.Timer1->isActive());
        QVERIFY(QTest::qWaitForWindowActive(&s));
        QVERIFY(s.Timer1->isActive());

        // Shown again after the main window is up, it stays stopped.
        s.hide();
        SplashTimerAllowed = false;
        s.show();
        QVERIFY(!s.Timer1->isActive());
    }

    void chineseTextHasGlyphs()
    {
        Harness h;
        const QList<QPair<QWidget *, QString>> texts = {
            {h.splash->Label1, h.splash->Label1->text()},
            {h.splash->Frame1, h.splash->Frame1->title()},
        };
        for (const auto &[widget, text] : texts) {
            const QRawFont raw = QRawFont::fromFont(widget->font());
            for (const QChar ch : text) {
                if (ch.unicode() < 0x80)
                    continue;
                QVERIFY2(raw.supportsCharacter(ch),
                         qPrintable(QStringLiteral("no glyph for %1 in %2: install fonts-noto-cjk")
                                        .arg(ch)
                                        .arg(raw.familyName())));
            }
        }
    }

    void timeline_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("atTick");
        QTest::addColumn<int>("mainShownAt");  // -1: never
        QTest::addColumn<int>("closedAt");     // -1: still open when the timer stops

        QTest::newRow("left alone: main at 15, splash gone at 20") << "none" << 0 << 15 << 20;
        QTest::newRow("picture clicked at 10: no main window") << "click" << 10 << -1 << 10;
        QTest::newRow("picture clicked at 16: only the splash closes") << "click" << 16 << 15 << 16;
        QTest::newRow("strip clicked at 10: nothing changes") << "strip" << 10 << 15 << 20;
        QTest::newRow("activated at 5: the count goes on") << "activate" << 5 << 15 << 20;
        QTest::newRow("activated at 17: timer stops, splash stays") << "activate" << 17 << 15 << -1;
    }
    void timeline()
    {
        QFETCH(QString, action);
        QFETCH(int, atTick);
        QFETCH(int, mainShownAt);
        QFETCH(int, closedAt);

        Harness h;
        QVERIFY(h.show());
        h.activate();
        QVERIFY(h.splash->Timer1->isActive());

        int closedSeen = -1;
        // Ticks come only while the timer is enabled; 30 is past any end.
        for (int tick = 1; tick <= 30 && h.splash->Timer1->isActive(); ++tick) {
            h.splash->Timer1_Tick();
            if (tick == atTick) {
                if (action == QLatin1String("click"))
                    h.click(h.onPicture());
                else if (action == QLatin1String("strip"))
                    h.click(h.onBareStrip());
                else if (action == QLatin1String("activate"))
                    h.activate();
            }
            if (closedSeen < 0 && !h.splash->isVisible())
                closedSeen = tick;
        }

        QCOMPARE(h.mainShown, mainShownAt < 0 ? 0 : 1);
        if (mainShownAt > 0) {
            QCOMPARE(h.ticksWhenMainShown, mainShownAt);
            QVERIFY(!h.allowedWhenMainShown);
            QVERIFY(h.splashVisibleWhenMainShown);
            QVERIFY(!SplashTimerAllowed);
        } else {
            QVERIFY(SplashTimerAllowed);
        }
        QCOMPARE(closedSeen, closedAt);
        QVERIFY(!h.splash->Timer1->isActive());
        if (closedAt == 20)
            QCOMPARE(h.splash->splashTicks(), 0);

        if (closedAt < 0) {
            // A stopped splash stays until its picture is clicked.
            QVERIFY(h.splash->isVisible());
            h.activate();
            QVERIFY(!h.splash->Timer1->isActive());
            h.click(h.onPicture());
            QVERIFY(!h.splash->isVisible());
        }
    }

    // Closing the splash ends the program only while it is the last window.
    // QApplication announces that (and quits, outside a test runner) only
    // from inside its event loop, so the ticks and the click run there and
    // the test stops the loop itself afterwards.
    void clickEndsProgram_data()
    {
        QTest::addColumn<int>("clickTick");
        QTest::addColumn<bool>("programEnds");
        QTest::addColumn<int>("mainShown");
        QTest::newRow("picture clicked at 10: program ends") << 10 << true << 0;
        QTest::newRow("picture clicked at 16: main window keeps it") << 16 << false << 1;
    }
    void clickEndsProgram()
    {
        QFETCH(int, clickTick);
        QFETCH(bool, programEnds);
        QFETCH(int, mainShown);

        Harness h;
        QVERIFY(h.show());
        h.activate();
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        QObject context;  // drops a pending stop once the test is over
        QMetaObject::invokeMethod(
            &context,
            [&] {
                for (int tick = 1; tick <= clickTick; ++tick)
                    h.splash->Timer1_Tick();
                h.click(h.onPicture());
                QMetaObject::invokeMethod(
                    &context, [] { QCoreApplication::exit(kStoppedByTest); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        QCoreApplication::exec();

        QCOMPARE(lastClosed.count() == 1, programEnds);
        QCOMPARE(h.mainShown, mainShown);
        QVERIFY(!h.splash->isVisible());
    }

    void urlColour_data()
    {
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QColor>("colour");  // invalid: the colour it started with
        const QColor blue(0, 0, 255);
        const QColor black(0, 0, 0);
        QTest::newRow("onto labURL: blue") << QStringList{"labURL"} << blue;
        QTest::newRow("labURL, bare strip: black") << QStringList{"labURL", "Frame1"} << black;
        QTest::newRow("labURL, picture: stays blue") << QStringList{"labURL", "picture"} << blue;
        QTest::newRow("labURL, Label1: stays blue") << QStringList{"labURL", "Label1"} << blue;
        QTest::newRow("bare strip, picture: stays black") << QStringList{"Frame1", "picture"} << black;
        QTest::newRow("picture, Label1: unchanged") << QStringList{"picture", "Label1"} << QColor();
    }
    void urlColour()
    {
        QFETCH(QStringList, moves);
        QFETCH(QColor, colour);

        Harness h;
        QVERIFY(h.show());
        const QColor start = h.splash->labURL->palette().color(QPalette::WindowText);
        for (const QString &target : moves)
            QTest::mouseMove(h.splash.get(), h.place(target));
        QCOMPARE(h.splash->labURL->palette().color(QPalette::WindowText),
                 colour.isValid() ? colour : start);
    }

    void urlClickOpensAddress()
    {
        Harness h;
        QVERIFY(h.show());
        h.click(h.centreOf(h.splash->labURL));
        QCOMPARE(h.opened.size(), 1);
        QCOMPARE(h.opened.first(), QUrl(QStringLiteral("http://") + QLatin1String(kMakerUrl)));
        QVERIFY(h.splash->isVisible());
    }

    void urlForAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("bare host gets http") << "www.tervana.example" << "http://www.tervana.example";
        QTest::newRow("scheme kept") << "https://tervana.example/kt" << "https://tervana.example/kt";
        QTest::newRow("spaces trimmed") << " www.tervana.example " << "http://www.tervana.example";
    }
    void urlForAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QCOMPARE(frmSplash::urlForAddress(address), QUrl(url));
    }

    void pictureDrawnUnscaled()
    {
        const QImage picture = splashPicture().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), kSplashPictureSize);
        // A real picture, not an empty fill: count a sample of distinct colours.
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 16)
            for (int x = 0; x < picture.width(); x += 16)
                colours.insert(picture.pixel(x, y));
        QVERIFY2(colours.size() > 100, qPrintable(QString::number(colours.size())));

        const QPixmap sharp = splashPicture(2.0);
        QCOMPARE(sharp.size(), kSplashPictureSize * 2);
        QCOMPARE(sharp.deviceIndependentSize().toSize(), kSplashPictureSize);

        Harness h;
        QVERIFY(h.show());
        const QImage shown = h.splash->grab(QRect(QPoint(0, 0), kSplashPictureSize))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown, picture);
    }

    void iconSizes()
    {
        const QIcon icon = appIcon();
        QVERIFY(!icon.isNull());
        for (int side : {16, 32, 48, 256}) {
            const QImage image = icon.pixmap(side, side).toImage();
            QCOMPARE(image.size(), QSize(side, side));
            // Opaque in the middle of the tile, transparent in its corner.
            QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255);
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        }
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
