#pragma once
// The automatic search: steps through serial ports 1 to 16 and, on each, a
// fixed list of rates; at each pair it opens the port, sends a probe frame
// and waits for an answer or for the pair's wait to run out. It reports every
// probe through its events and stops at the first real answer, unless the
// receiver asks it to go on.
//
// All of its work happens in ticks of the timer it is lent and in its OnComm
// handler; apart from writing the probe it never waits inside a call, and it
// never runs the event loop itself. A probe takes three ticks: StartDetect
// and the close; the open and the probe; the wait set. The ticks between them
// come at once (a zero interval), so that the event loop goes round and
// pending UI events (the connection's poll, clicks) run between the steps.
// The timer is shared with its owner, whose tick handler is connected first
// and stops the timer on every tick; the detector's handler then sets it
// again.
//
// A receiver of its events may release the detector, the connection or the
// timer (delete or deleteLater): the step ends there and nothing released is
// used again. Restarting the search from inside one of its events is not
// supported; release the detector and make a new one.
//
// Every connection the detector makes is direct, and its events must be
// received through direct connections too: RecvData hands its receiver a
// flag by reference.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <chrono>
#include <optional>

#include "codec/modbus.h"

namespace kt {

class cComm;

// The rates tried on each port, in this order.
inline constexpr char kDetectBaudList[] = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";
// Ports tried: COM1 to COM16.
constexpr qint32 kDetectLastPort = 16;

// Time a module may take from the end of a request to the first byte of its answer.
constexpr std::chrono::milliseconds kModuleTurnaround{modbus::kModuleTurnaroundMs};
// RS-485 adapters without echo suppression hand the sender its own probe
// back, ahead of the answer; every wait allows for those bytes too.
constexpr bool kAllowProbeEcho = true;
// The lent timer is usually a coarse UI timer, which may fire up to 5 % of
// its interval early; each wait is lengthened by that much.
constexpr int kTimerSlackPercent = 5;
// The shortest wait at any rate, and the old rule it never goes below:
// four and a half times the probe's own time on the line.
constexpr std::chrono::milliseconds kMinProbeWait{100};
constexpr double kProbeTimeFactor = 4.5;
// After the connection announces a frame, the rest of it is given this long
// to arrive before it is taken and judged (the owner's reply interval).
constexpr std::chrono::milliseconds kAnswerSettle{300};
// Pause between the end of one probe and the start of the next, so that
// pending UI events run in between.
constexpr std::chrono::milliseconds kNextProbeDelay{10};
// Interval InitComm gives the timer before the first tick.
constexpr std::chrono::milliseconds kFirstProbeDelay{300};

// Length of the module's answer to `probe` (modbus::answerBytes: 7 bytes
// for a one-register read); a probe of no known answer is assumed to be
// answered with as many bytes as it has.
int ExpectedAnswerLength(const QByteArray &probe);

// How long the detector waits for an answer at `rate`: the probe, its echo
// and the whole answer on the line (10 bits a byte), the module's turnaround,
// and the connection's notice of the end of the frame (the poll that reads
// the last bytes comes up to one poll late, and the silence is noticed at the
// first poll more than the frame gap after that: frame gap plus two polls),
// all lengthened by the timer slack; never less than the old rule's
// probe time x 4.5 (floor 100 ms). In milliseconds.
qint32 ProbeWaitMs(int probeBytes, int answerBytes, qint32 rate, qint32 frameGapMs, qint32 pollMs);

// The old rule alone: probeBytes x 10 / rate x 4.5 s, halves to even, floor 100 ms.
qint32 ProbeTimeoutMs(int probeBytes, qint32 rate);

// The answer that `frame` holds to `probe`, or nothing when it holds none.
// A leading exact copy of the probe (an adapter's echo) is stripped; what is
// left is an answer when it is not empty, is not itself a copy of the
// probe, and passes the CRC check over its whole length.
std::optional<QByteArray> AnswerInFrame(const QByteArray &frame, const QByteArray &probe);

class cAutoComm : public QObject
{
    Q_OBJECT
public:
    // Step of the search.
    enum State : qint32 { Idle = 0, ProbeNext = 1, Waiting = 2, Answered = 3 };

    explicit cAutoComm(QObject *parent = nullptr);
    // Ends the subscriptions to the connection and the timer; closes nothing
    // and leaves the timer as it is, except that the next step of a probe
    // still pending on it is withdrawn (the timer stopped).
    ~cAutoComm() override;

    // Closes the connection's port, stops the timer and sets it to 300 ms,
    // and keeps both (their events reach this detector from now on) and a
    // copy of the probe. The owner's own tick handler must already be
    // connected to the timer.
    void InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff);
    // Starts the search at COM1, 300 baud, one timer interval from now.
    void StartAutoDetect();

    // The frame codec, as the codec defines it.
    bool CheckCRC(const QByteArray &Data, quint16 Nums) const;
    void GetCRC(const QByteArray &Data, quint16 Nums, quint8 &crcL, quint8 &crcH) const;
    QString GetHEXString(const QByteArray &bData) const;
    QByteArray GetByteArrForHexString(const QString &inHexString,
                                      const QString &Delimiter = QStringLiteral(" ")) const;

    // The pair under test. During RecvData and EndDetect(…, true) it is the
    // pair that answered. Baudrate is 0 while no rate is under test.
    qint32 ComPort() const { return m_ComPort; }
    qint32 Baudrate() const;

    // The rest of the state, for the owner and for tests.
    const QVector<qint32> &BaudList() const { return m_BaudList; }
    qint32 DetectState() const { return m_DetectState; }
    qint32 BaudIdx() const { return m_BaudIdx; }
    const QByteArray &ProbeFrame() const { return m_ProbeFrame; }
    // The frame last taken from the connection when something answered,
    // as received (an echo of the probe included).
    const QByteArray &RecvBuff() const { return m_RecvBuff; }
    bool ContinueFlag() const { return m_ContinueFlag; }
    // The wait at the pair under test, in milliseconds.
    qint32 CurrentWaitMs() const;

signals:
    // A real answer came: outData is the answer (an echo of the probe in
    // front of it stripped). isContinue is false on entry; set it true to
    // go on with the next rate.
    void RecvData(const QByteArray &outData, bool &isContinue);
    void StartDetect(qint32 CurCommPort, qint32 CurBaudrate);
    void EndDetect(qint32 CurCommPort, qint32 CurBaudrate, bool isOK);
    void AllOK();

public slots:
    // The connection announced a complete frame.
    void oComm_OnComm();
    // The connection wrote a frame (nothing to do).
    void oComm_OnSend(const QByteArray &SendBytes);
    // One tick of the lent timer; tests call it directly.
    void oTimer_Timer();

private:
    // The step of a probe that the next (zero-interval) tick takes.
    enum class Step { None, OpenPort, ArmWait };

    void probeNextPair();
    void openPort();
    void armWait();
    void noAnswer();
    void judgeAnswer();
    void restartTimer(qint32 ms);
    void commonTail();
    void unsubscribe();
    void partnerGone();
    // Sets the timer for the next step of the probe, at once.
    void pend(Step step);
    // After an event: whether its receivers left the detector, its
    // connection and its timer in place. `self` may be gone when false.
    static bool goesOn(const QPointer<cAutoComm> &self);

    QVector<qint32> m_BaudList;
    qint32 m_DetectState = Idle;
    qint32 m_ComPort = 0;
    qint32 m_BaudIdx = 0;
    QByteArray m_ProbeFrame;
    QByteArray m_RecvBuff;
    bool m_ContinueFlag = false;
    QPointer<cComm> m_oComm;
    QPointer<QTimer> m_oTimer;
    QMetaObject::Connection m_tick;
    Step m_pending = Step::None;
    // The detector opened the connection's port for the pair under test.
    bool m_holdsPort = false;
};

} // namespace kt
