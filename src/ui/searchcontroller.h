#pragma once
// The window's two ways of finding a module:
//   - 自动查找, the classic search: the detector steps through COM1..COM16
//     and the rates of its list on the window's own connection and timer,
//     and the window selects the port and rate that answered;
//   - 快速查找 (F3): every listed port at once, each on a line of its own,
//     the likely rates first.
// Either one owns the lines while it runs: the classic cycle leaves the
// connection to the classic search (its reply kind says so), and the fast
// search closes the window's port and rests the register groups' buttons.
//
// The controller drives the window through its public controls and the
// hooks it is given; what it finds is shown through the window's own
// decoding of register values.
#include <QElapsedTimer>
#include <QObject>
#include <QVector>
#include <functional>
#include <memory>

#include "protocol/registerfields.h"

namespace kt {

class cAutoComm;
class FastScan;
class frmMain;
class SerialIo;

class SearchController : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        // The classic cycle gives the connection and Timer1 to the search.
        std::function<void()> takeLine;
        // ... and takes them back when the search is stopped.
        std::function<void()> giveLineBack;
        // An information box.
        std::function<void(const QString &title, const QString &text)> inform;
        // Register values the search read, shown in the window's fields.
        std::function<void(const QVector<RegisterValue16> &)> show;
        // The register groups' buttons usable or not.
        std::function<void(bool)> groupsEnabled;
        // As a press of 打开 with the port and rate selected, and of 关闭.
        std::function<void()> openPort;
        std::function<void()> closePort;
        // The serial routines the fast search opens its own lines on.
        std::shared_ptr<SerialIo> io;
    };

    SearchController(frmMain *window, Hooks hooks);
    ~SearchController() override;

    // Either search runs.
    bool running() const { return m_searching || fastRunning(); }
    bool fastRunning() const;
    // The classic search's detector: an idle one from the start, a fresh one
    // for each search, none after a search has ended.
    cAutoComm *detector() const { return m_oAC; }

    // 自动查找 pressed: starts the classic search, or stops the one running.
    void Command1_Click();
    // 快速查找.
    void FastSearch();
    // Esc: ends whichever search runs.
    void Stop();
    // The window is going: everything dropped at once, without a word.
    void Release();
    // A line saying the module did not answer, with the way to find it:
    // "无应答: 实时数据 (COM1 9600, 0.7 s) — F3 查找模块".
    QString AfterNoAnswer(const QString &line) const;
    // The button's caption for the state (停止 while a search runs).
    void ShowSearchButton();

signals:
    // The fast search is over and the groups' buttons are back.
    void idle();

private:
    void oAC_StartDetect(qint32 CurCommPort, qint32 CurBaudrate);
    void oAC_EndDetect(qint32 CurCommPort, qint32 CurBaudrate, bool isOK);
    void oAC_RecvData(const QByteArray &outData, bool &isContinue);
    void oAC_AllOK();
    cAutoComm *NewDetector();
    void ReleaseDetector();
    void StopSearch();
    void FastSearchDone();

    frmMain *w;
    Hooks m_hooks;
    cAutoComm *m_oAC = nullptr;
    bool m_searching = false;
    std::unique_ptr<FastScan> m_scan;
    QElapsedTimer m_fastClock;
};

} // namespace kt
