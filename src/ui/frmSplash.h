#pragma once

// The start-up window: the product picture with a strip below it holding the
// title, the version and the maker's web address. Its 100 ms timer shows the
// main window at the 15th tick and closes the splash at the 20th.

#include <QPixmap>
#include <QWidget>

#include <functional>

#include "ui/textbook.h"

class QGroupBox;
class QLabel;
class QTimer;
class QUrl;

namespace kt {

// True from the program's start until the splash has shown the main window.
// Every activation of the splash copies it into the splash timer's enabled
// state, so activating the splash once the main window is up stops its timer.
extern bool SplashTimerAllowed;

class frmSplash : public QWidget
{
    Q_OBJECT

public:
    // Opens a web address; returns whether the desktop took it.
    using UrlOpener = std::function<bool(const QUrl &)>;

    // showMainWindow is called once, at the 15th tick (1.5 s): it creates and
    // shows the main window. The splash does not own what it creates.
    // openUrl handles a click on the web address; left empty, the address
    // goes to the desktop's browser (QDesktopServices).
    explicit frmSplash(std::function<void()> showMainWindow, UrlOpener openUrl = {},
                       QWidget *parent = nullptr);
    ~frmSplash() override;

    void setUrlOpener(UrlOpener openUrl);

    // Ticks counted so far; back to 0 when the splash closes at the 20th.
    qint32 splashTicks() const { return SplashTicks; }

    // The address the web-address label opens: its text, taken as http when
    // it names no scheme.
    static QUrl urlForAddress(const QString &address);

    // The controls, under the names they also carry as Qt object names.
    QTimer *const Timer1;
    QGroupBox *const Frame1;
    QLabel *const Label1;
    QLabel *const labURL;

public slots:
    // One 100 ms tick of Timer1.
    void Timer1_Tick();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void Form_Activate();
    void Form_Click();
    void labURL_Click();
    void setUrlColour(const QColor &colour);

    std::function<void()> m_showMainWindow;
    UrlOpener m_openUrl;
    QPixmap m_picture;
    qint32 SplashTicks = 0;
    bool m_pressedOnForm = false;
    bool m_pressedOnUrl = false;
    TextBook m_texts{"kt::frmSplash"};
};

} // namespace kt
