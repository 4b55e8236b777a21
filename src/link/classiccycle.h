#pragma once
// The classic reply cycle of the window's buttons, as the line's owner runs
// it: a request goes out at once, the connection's 50 ms poll collects what
// comes, a frame ends after 100 ms of silence (OnComm), and one reply-timer
// interval (Timer1, 300 ms) after the last frame's end the bytes are taken
// and each frame in them is handed to the reply tracker, which says which
// request it answers (outcome.h). Request in, outcome out: the window
// applies each kt::Outcome with its one function and holds none of this.
//
//     9600 baud, a read of the live value:
//     t0           the press: 8 bytes written (8.3 ms on the line)
//     t0 + ~20 ms  the module's 7 bytes are in; the next poll reads them
//     + 100..150   the first poll after 100 ms of silence: OnComm, Timer1 starts
//     + 300        Timer1: the take is judged, CH1 shows the value
//
// Beside the tracker, the line's one judge (judge.h) hears every piece as
// it comes, stamped with the time it arrived (ArrivalStampedIo), while the
// classic cycle has the line. Its verdicts decide which frames of a take
// may answer a waiting request: a frame the module sent by itself, another
// exchange's late answer or a frame that could be either is logged and
// credited to no one, and where the judge cannot tell the answer from the
// module's own frame the request is written again, as the layer does. The
// cycle's own timing is not changed by it: a normal exchange shows exactly
// what it always did.
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QVector>
#include <functional>

#include "link/judge.h"
#include "link/request.h"
#include "protocol/outcome.h"
#include "serial/tickcount.h"

namespace kt {
class cComm;
}

namespace kt::link {

class Line;
class Link;
class ArrivalStampedIo;
struct Answer;

class ClassicCycle : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Whether the window takes frames at all (not while a search runs:
        // its reply kind says so).
        std::function<bool()> awaits;
        // What decoding needs of the window (its input type, its last value).
        std::function<ReplyContext()> context;
        // A search drives the line: its bytes are the search's.
        std::function<bool()> searching;
        // Another exchange holds the line: its bytes are that exchange's.
        std::function<bool()> lent;
    };

    // The reply timer's interval when the window loads.
    static constexpr int kReplyTimerMs = 300;

    ClassicCycle(Line *line, ArrivalStampedIo *io, TickSource clock);
    ~ClassicCycle() override;
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Timer1: the window's reply timer. A search borrows it (and changes its
    // interval); it reaches this cycle's handler first on every tick.
    QTimer *replyTimer() const { return m_timer1; }

    // The tracker's record of a request about to be sent: its deadline
    // from the line's rate and the cycle's timers.
    ReplyTracker::Request tracked(const QByteArray &frame, qint32 replyKind, const QString &group,
                                  const QString &valueText, const QString &where, bool rateProof) const;

    enum class Sending {
        Sent,
        // Another press's answer is still being told apart from what else
        // the line carries: this one goes out the moment it is (the
        // outcome then says it was sent, or why not).
        Waits,
        Lost,     // the device went while what came before was read
        Failed,   // the write failed (written < 0) or was cut short
    };
    struct SendResult
    {
        Sending result = Sending::Sent;
        qint32 written = 0;
    };
    // Takes what came before, writes `request.frame` and waits for its answer.
    SendResult send(const ReplyTracker::Request &request);
    // Presses waiting for the one before them to be judged.
    int pressesWaiting() const { return int(m_pressed.size()); }

    // What came before a request is the classic cycle's: taken and judged
    // as it would be before any classic request.
    void takeBeforeRequest();
    // A read the layer sends for the window (快速读取): the tracker is told
    // of it and judges the layer's answer as it judges its own. The layer
    // says when it ends and which request its frame answers: `request` is
    // the frame sent, as given to quickReadSent.
    void quickReadSent(ReplyTracker::Request request);
    void quickReadEnded(const QByteArray &request, const Answer &answer);
    // The frames announced so far are not the cycle's to take apart (a
    // search takes the line).
    void forgetFrames()
    {
        m_marks.clear();
        m_completedLen = 0;
    }
    // The port closed or moved to another rate: every request waiting
    // lapses, and nothing collected is taken.
    void portClosed();

    // The line is the classic cycle's from a request's send until its
    // answer is decoded, or as long as a lapsed request's answer may still
    // come, or while a frame is still arriving.
    bool busy() const;

    // The line was opened or re-rated, or lent to another exchange and
    // given back: what the judge was asked and what it heard are forgotten.
    void lineReset();
    // A piece read as it came (from the line's routines).
    void heard(const QByteArray &bytes, qint64 atUs);

signals:
    // Apply in order. `ageMs`: how long ago the frame it is about began to
    // arrive (-1: it is about now).
    void outcome(const kt::Outcome &o, qint64 ageMs);
    // The cycle awaits nothing any more.
    void idle();

private:
    // What the judge made of one frame the line carried; undecided while
    // the judge holds it to see what follows.
    struct Heard
    {
        QByteArray bytes;
        bool decided = false;
        Credit credit;
    };
    struct Asked
    {
        Request request;
        qint64 sentUs = 0;
        qint32 rate = 0;
        int askedAgain = 0;
        // Written while an answer that would look like its own could still
        // come for another request (a lapsed one's): its answer may be that
        // one, and the tracker's order decides, as it always has.
        bool shadowed = false;
    };

    quint32 now() const;
    qint64 nowUs() const;
    qint32 rate() const;
    void onComm();
    void onTimer1();
    void onDeadline();
    void takeWaiting();
    void takeFrame(const QByteArray &frame, quint32 firstByteTick, const Credit &credit = {});
    void armDeadline();
    void emitOutcome(const kt::Outcome &o, qint64 ageMs = -1);
    SendResult write(const ReplyTracker::Request &request);
    void releasePressed();
    // Until when another exchange's lapsed request may still see an answer
    // that `frame`'s answer could be taken for (now when none may).
    qint64 othersLateUntilUs(const QByteArray &frame) const;

    // The judge's side.
    bool judging() const;
    void asked(const QByteArray &frame);
    void judgeNext();
    void apply(const Judge::Step &step);
    void verdictOn(const QByteArray &bytes, const Credit &credit);
    void armConfirm();
    void onConfirm();
    void askAgain();
    void followLapses();
    Credit creditOf(const QByteArray &frame);
    bool sentHere(const Request &request) const;

    Line *m_line;
    cComm *m_comm;
    Link *m_link;
    ArrivalStampedIo *m_io;
    TickSource m_clock;
    Hooks m_hooks;
    QTimer *m_timer1 = nullptr;
    QTimer *m_deadline = nullptr;
    QTimer *m_confirm = nullptr;
    QTimer *m_reask = nullptr;
    QTimer *m_release = nullptr;
    QTimer *m_clear = nullptr;   // a press waits for another's late answer
    ReplyTracker m_tracker;
    QByteArray m_lastSent;       // for adapters that echo what they send
    QVector<FrameMark> m_marks;  // frames announced among the bytes waiting
    qint32 m_completedLen = 0;   // bytes waiting when the last frame was announced

    QVector<Heard> m_heard;      // frames the judge heard, oldest first
    QVector<Asked> m_asked;      // requests not yet decided, oldest first
    bool m_waiting = false;      // the judge waits for m_asked.first()
    QVector<Request> m_recent;   // the last requests sent here
    QVector<ReplyTracker::Request> m_pressed;   // presses waiting their turn
};

} // namespace kt::link
