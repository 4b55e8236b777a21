#include "ui/frmSplash.h"

#include "buildinfo.h"
#include "ui/artwork.h"
#include "ui/framestyle.h"
#include "ui/twips.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace kt {

bool SplashTimerAllowed = true;

namespace {

// The splash's life in timer ticks: the main window appears at 1.5 s and the
// splash leaves half a second later, once the main window is surely drawn.
constexpr std::chrono::milliseconds kSplashTick{100};
constexpr qint32 kShowMainTick = 15;  // 15 x 100 ms = 1.5 s
constexpr qint32 kCloseTick = 20;     // 20 x 100 ms = 2.0 s

// Client area 12015 x 10680 twips (see twips.h): the 800 x 641 picture with
// the strip below.
constexpr QSize kClientSize = TwipsSize(12015, 10680);
constexpr QRect kFrame1Place = TwipsRect(0, 9630, 12030, 1005);
constexpr QRect kLabel1Place = TwipsRect(135, 270, 7260, 285);
constexpr QRect kLabURLPlace = TwipsRect(5190, 540, 2160, 180);

constexpr qreal kStripFontPoints = 9.0;

// The product title, in the language of the moment.
QString ProductTitle()
{
    return QCoreApplication::translate("kt::frmSplash", "KT20-M/KT30-M温度变送模块调试软件 Tervana");
}
const QString kProductVersion = QStringLiteral("V1.0");

const QColor kUrlHoverColour{0, 0, 255};
const QColor kUrlRestColour{0, 0, 0};

bool defaultOpenUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace

frmSplash::frmSplash(std::function<void()> showMainWindow, UrlOpener openUrl, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      Timer1(new QTimer(this)),
      Frame1(new QGroupBox(this)),
      Label1(new QLabel(Frame1)),
      labURL(new QLabel(Frame1)),
      m_showMainWindow(std::move(showMainWindow))
{
    setUrlOpener(std::move(openUrl));

    // A tool window stays out of the task bar and, unlike a splash-screen
    // window, is still activated by the window manager when clicked, which
    // the timer logic relies on. Qt clears quit-on-close for tool windows;
    // the splash needs it back so that closing it before the main window
    // exists ends the program.
    setAttribute(Qt::WA_QuitOnClose, true);

    setObjectName(QStringLiteral("frmSplash"));
    m_texts.add(this, [this] {
        setWindowTitle(ProductTitle());
        Frame1->setTitle(tr("版权信息"));
        Label1->setText(ProductTitle() + QLatin1Char(' ') + kProductVersion);
    });
    setWindowIcon(appIcon());
    setFont(songFont(kStripFontPoints));
    setFixedSize(kClientSize);
    setMouseTracking(true);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kSplashTick);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Tick);

    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setStyle(classicFrameStyle());
    Frame1->setGeometry(kFrame1Place);
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(songFont(kStripFontPoints));
    Label1->setGeometry(kLabel1Place);
    Label1->setMouseTracking(true);
    Label1->installEventFilter(this);

    labURL->setObjectName(QStringLiteral("labURL"));
    labURL->setFont(songFont(kStripFontPoints));
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labURL->setText(QString::fromLatin1(kMakerUrl));
    // Sized to its text; being right-aligned, it keeps its right edge.
    const QSize fitted = labURL->sizeHint();
    labURL->setGeometry(kLabURLPlace.right() + 1 - fitted.width(), kLabURLPlace.top(),
                        fitted.width(), fitted.height());
    setUrlColour(labURL->palette().color(QPalette::ButtonText));
    labURL->setMouseTracking(true);
    labURL->installEventFilter(this);

    // Centred on the screen it opens on.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

frmSplash::~frmSplash() = default;

void frmSplash::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        m_texts.retranslate();
    QWidget::changeEvent(event);
}

void frmSplash::setUrlOpener(UrlOpener openUrl)
{
    m_openUrl = openUrl ? std::move(openUrl) : UrlOpener(defaultOpenUrl);
}

QUrl frmSplash::urlForAddress(const QString &address)
{
    static const QRegularExpression hasScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QString text = address.trimmed();
    if (!hasScheme.match(text).hasMatch())
        text.prepend(QStringLiteral("http://"));
    return QUrl(text, QUrl::TolerantMode);
}

void frmSplash::Timer1_Tick()
{
    ++SplashTicks;
    if (SplashTicks == kShowMainTick) {
        SplashTimerAllowed = false;
        if (m_showMainWindow)
            m_showMainWindow();
    }
    if (SplashTicks == kCloseTick) {
        Timer1->stop();
        SplashTicks = 0;
        close();
    }
}

void frmSplash::Form_Activate()
{
    // Re-enabling a running timer must not restart its count, so only
    // changes of state touch it.
    if (SplashTimerAllowed) {
        if (!Timer1->isActive())
            Timer1->start();
    } else {
        Timer1->stop();
    }
}

void frmSplash::Form_Click()
{
    Timer1->stop();
    close();
}

void frmSplash::labURL_Click()
{
    m_openUrl(urlForAddress(labURL->text()));
}

void frmSplash::setUrlColour(const QColor &colour)
{
    QPalette palette = labURL->palette();
    palette.setColor(QPalette::WindowText, colour);
    labURL->setPalette(palette);
}

bool frmSplash::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

bool frmSplash::eventFilter(QObject *watched, QEvent *e)
{
    const bool isMouseButton = e->type() == QEvent::MouseButtonPress
                               || e->type() == QEvent::MouseButtonRelease
                               || e->type() == QEvent::MouseButtonDblClick;

    if (watched == labURL) {
        if (e->type() == QEvent::MouseMove) {
            setUrlColour(kUrlHoverColour);
            return true;
        }
        if (isMouseButton) {
            auto *mouse = static_cast<QMouseEvent *>(e);
            if (mouse->button() == Qt::LeftButton) {
                if (e->type() == QEvent::MouseButtonPress) {
                    m_pressedOnUrl = true;
                } else if (e->type() == QEvent::MouseButtonRelease && m_pressedOnUrl) {
                    m_pressedOnUrl = false;
                    if (labURL->rect().contains(mouse->position().toPoint()))
                        labURL_Click();
                }
            }
            // Clicks on the strip's labels are not clicks on the picture.
            return true;
        }
    } else if (watched == Label1) {
        // The title label has no handlers of its own; swallowing its mouse
        // events keeps them from reaching the strip or the window below.
        if (e->type() == QEvent::MouseMove || isMouseButton)
            return true;
    } else if (watched == Frame1) {
        if (e->type() == QEvent::MouseMove) {
            setUrlColour(kUrlRestColour);
            return true;
        }
        if (isMouseButton)
            return true;
    }
    return QWidget::eventFilter(watched, e);
}

void frmSplash::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    // Being shown counts as the first activation. The window manager's own
    // activation may come late or never (no window manager, focus-stealing
    // prevention, a tool window left unfocused); the timer must not wait for
    // it, or the main window would never appear.
    Form_Activate();
    activateWindow();
}

void frmSplash::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    if (m_picture.isNull() || !qFuzzyCompare(m_picture.devicePixelRatio(), ratio))
        m_picture = splashPicture(ratio);
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), m_picture);
}

void frmSplash::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_pressedOnForm = true;
    QWidget::mousePressEvent(e);
}

void frmSplash::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && m_pressedOnForm) {
        m_pressedOnForm = false;
        if (rect().contains(e->position().toPoint())) {
            Form_Click();
            return;
        }
    }
    QWidget::mouseReleaseEvent(e);
}

} // namespace kt
