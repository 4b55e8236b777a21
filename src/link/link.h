#pragma once
// One request, one answer: the exchange the module's own commands are built
// on (the command-line tool, and the window's commands beyond the classic
// buttons).
//
// A Link sends one Modbus RTU frame on a port someone else has opened and
// completes the moment the answer it expects is in: 5 + 2n bytes for a
// function 03 read of n registers, 8 for the echo of a function 06 write, 5
// for an exception, each CRC-checked, with one leading copy of the request
// cut off (RS-485 adapters that hand back what they send). It does not wait
// for a silence after a complete answer.
//
// It reads on the serial routines' readiness notice (sio_notify), so it runs
// inside any event loop without blocking it: start() returns at once and
// finished() follows from the event loop, never from inside start(). Routines
// that give no notice are polled every millisecond while a request is out.
//
//     kt::link::Link link(comm.io(), comm.PortNo());
//     connect(&link, &kt::link::Link::finished, this, [](const kt::link::Answer &a) {
//         if (a.outcome == kt::link::Outcome::Done) use(a.values);
//     });
//     link.start(kt::link::Request::read(0x0000, 5));
//
// The caller owns the port: the Link never opens, closes or reconfigures it,
// and whoever else reads the port (the connection's polling timer) must be
// stopped while a request is out, or it takes the answer's bytes. Bytes that
// come while no request is out stay where they are; the next start() drains
// them before it writes, so a late answer is never credited to a later
// request.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

#include "codec/modbus.h"
#include "link/judge.h"
#include "link/lineevent.h"
#include "link/request.h"

namespace kt {
class SerialIo;
}

namespace kt::link {

enum class Outcome {
    Done,       // the answer came: values read, or the write's echo
    Exception,  // the module refused: exceptionCode says why
    NoAnswer,   // nothing came before the deadline (after every retry)
    Corrupt,    // bytes came that do not make the answer (bad CRC, wrong
                // function, wrong count, a different echo, too few)
    PortError,  // the serial routines failed (device gone)
    Differs,    // a write's echo came back with another value: the module
                // did not take the value asked for (never sent again)
};

struct Answer
{
    Outcome outcome = Outcome::NoAnswer;
    QVector<quint16> values;   // Done: the registers read, or the value echoed
    quint8 exceptionCode = 0;  // Exception
    QByteArray frame;          // Done, Exception: the answer (echo cut);
                               // Corrupt: every byte of the last attempt
    QString error;             // PortError: what the routines said
    int attempts = 0;          // requests written
    qint64 elapsedUs = 0;      // from start() to the outcome

    bool done() const { return outcome == Outcome::Done; }
};

struct Timing
{
    // Allowance for the module from the end of the request to the first
    // byte of its answer.
    int turnaroundMs = modbus::kModuleTurnaroundMs;
    // > 0: this many milliseconds for every attempt instead of the deadline
    // computed from the rate.
    int timeoutMs = 0;
    // Requests written again after no answer or a corrupt one; never after
    // an exception, which is an answer.
    int retries = 1;
};

// The request a caller will start next if the one it starts now is answered,
// and the timing it will give it (see Link::start).
struct Following
{
    Request request;
    Timing timing;
};

// Deadlines of one attempt, in microseconds from the end of the write.
// Until the first byte: the request's own time on the line, the turnaround
// allowance and 3.5 characters (9600, 8-byte request, 100 ms: 8.3 + 100 +
// 3.6 = 112 ms). Once bytes come, the whole answer's time is added (a
// one-register answer at 9600: 7.3 ms more, 119 ms in all), so a silent
// line is given up as soon as it can be without cutting off a slow answer.
qint64 FirstByteDeadlineUs(const Request &request, qint32 rate, const Timing &timing);
qint64 AnswerDeadlineUs(const Request &request, qint32 rate, const Timing &timing);

// What the bytes received so far make of the answer to `request`.
enum class Judgement { Incomplete, Done, Exception, Corrupt };
struct Judged
{
    Judgement judgement = Judgement::Incomplete;
    QByteArray answer;   // Done, Exception: the answer's bytes, echo cut
    bool echoCut = false;  // a copy of the request came first
};
// `lineEchoes`: the line is known to hand back every request (a read's
// answer came behind a copy of it). A write's answer is a copy of the
// request too, so on such a line the first copy is the adapter's and the
// module's own must follow; on other lines the first copy is the module's.
Judged JudgeAnswer(const Request &request, const QByteArray &received, bool lineEchoes = false);

class Link : public QObject
{
    Q_OBJECT
public:
    // Microseconds on a steady clock; tests pass their own.
    using Clock = std::function<qint64()>;
    using Done = std::function<void(const Answer &)>;

    // `io` must outlive the Link; `port` is opened and configured by the caller.
    Link(SerialIo *io, int port, QObject *parent = nullptr);
    ~Link() override;

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }
    void setClock(Clock clock);
    int port() const { return m_port; }
    // Another port, for the next request (not while one is out and
    // undecided). What was learnt of the line is forgotten.
    void setPort(int port);
    // The line was reopened or changed its rate (`rate` > 0: to that rate):
    // bytes held, shadows and timings learnt of the old one are forgotten,
    // and a RateChanged event says so.
    void lineChanged(qint32 rate);
    // The device failed or went away: a Lost event, and the request out (if
    // any) ends as a port error.
    void lineLost(const QString &reason);

    // Whether this line hands back every request it sends, as learnt from
    // the answers to reads (see JudgeAnswer); a caller that knows may say so.
    bool lineEchoes() const { return m_judge.lineEchoes(); }
    void setLineEchoes(bool echoes) { m_judge.setLineEchoes(echoes); }
    const Judge &judge() const { return m_judge; }
    Judge &judge() { return m_judge; }

    // Whether the Link reads the line while no request is out, so that late
    // answers and the module's own frames are judged as they come (and
    // their period learnt). Only for the line's sole reader: off, bytes
    // wait until the next request drains and judges them.
    void setListening(bool listening);

    bool busy() const { return m_state != State::Idle || m_priorPosted; }
    // Now on the layer's clock, in microseconds.
    qint64 nowUs() const { return m_now(); }
    // Reads and judges what the line holds while no request is out (late
    // answers, the module's own frames, noise): each becomes an event.
    void drain();
    // Sends `request`; false (and nothing sent) while another is out.
    bool start(const Request &request);
    // The same, where the caller says what it starts next if `request` is
    // answered. While a one-register answer to `request` waits to be sure
    // that nothing begins right behind it, that next request may already be
    // written: finished() still comes for `request` first, once the judge
    // takes its answer (at the next one's answer), or after it was asked
    // again. The next start() of exactly `following` then continues that
    // exchange (its answer may be in already); any other start() gives it
    // up.
    bool start(const Request &request, const std::optional<Following> &following);
    // Sends `request` when the ones queued before it are over; `done` (if
    // given) runs with its answer, after finished().
    void submit(const Request &request, Done done = {});
    // The same, saying what follows it (see start()).
    void submit(const Request &request, Done done, const std::optional<Following> &following);
    int queued() const { return int(m_queue.size()); }
    // Gives the request up: no finished() for it. Queued ones stay queued.
    void cancel();
    // Gives up the request out and every queued one.
    void cancelAll();

signals:
    void sent(const QByteArray &frame);
    void received(const QByteArray &bytes);  // each piece as it arrives
    void drained(const QByteArray &bytes);   // bytes that answered nobody
    void lineEvent(const kt::link::LineEvent &event);
    void finished(const kt::link::Answer &answer);

private:
    enum class State { Idle, Holding, Waiting, Settling, Finishing };
    struct Queued
    {
        Request request;
        Done done;
        std::optional<Following> following;
    };
    void begin(const Request &request, Done done, const std::optional<Following> &following = std::nullopt);
    void tryWrite();
    void attempt();
    // The following request written while the answer out is held; the
    // request out becomes the prior one.
    void sendAhead();
    void write(bool ahead);
    void deliverPrior(const QByteArray &frame);
    // An exchange written ahead ended before the caller asked for it: its
    // answer is kept, and the prior request asked again if it must be.
    void aheadEnded(const Answer &answer);
    void dropAhead();
    void onReadable();
    // Reads what is pending; the bytes, or empty. A failure of the port
    // finishes the request (and sets `failed`).
    QByteArray readPending(bool &failed);
    void judgeIdle(const QByteArray &bytes);
    void apply(const Judge::Step &step);
    void onDeadline();
    void onConfirm();
    void conclude(const Judge::Step &step);
    void onSettled();
    void settle();
    void failAttempt(Outcome outcome, const QByteArray &bytes);
    void finish(Answer answer);
    // finished() with `answer`, from the event loop.
    void post(const Answer &answer);
    // Ends the request with the judged frame: a read's values, a write's
    // echoed value, or an exception's code.
    void finishWithFrame(Outcome outcome, const QByteArray &frame);
    Answer answerOf(const Request &request, Outcome outcome, const QByteArray &frame) const;
    void armDeadline(qint64 us);
    void emitEvent(const LineEvent &e);
    void askNotice();
    qint32 rate() const;
    qint64 now() const { return m_now(); }

    SerialIo *m_io;
    int m_port;
    Timing m_timing;
    Clock m_now;
    Judge m_judge;
    State m_state = State::Idle;
    Request m_request;
    Done m_done;
    QVector<Queued> m_queue;
    QByteArray m_frame;
    QByteArray m_buf;         // this attempt's bytes, for a corrupt answer's message
    int m_attempts = 0;
    int m_askedAgain = 0;
    bool m_inIo = false;      // inside a routine that may call the notice back
    bool m_readAgain = false;
    bool m_notified = false;  // the routines give readiness notices
    bool m_listening = false;
    qint64 m_startUs = 0;     // start of the request
    qint64 m_sentUs = 0;      // end of the attempt's write
    qint64 m_settleUs = 0;
    QTimer m_deadline;
    qint64 m_delayUs = 0;     // the routines' extra delay the deadline allows
    QTimer m_poll;
    QTimer m_settle;
    QTimer m_hold;
    QTimer m_confirm;
    quint64 m_generation = 0; // finished() of a cancelled request is not sent

    // Reading ahead (see start()).
    struct Prior
    {
        Request request;
        Done done;
        Timing timing;
        int attempts = 0;
        int askedAgain = 0;
        qint64 startUs = 0;
    };
    std::optional<Following> m_following;  // the caller's next, for the request out
    std::optional<Prior> m_prior;          // written before the request out; undecided
    bool m_ahead = false;                  // the request out was written ahead, not yet started by the caller
    std::optional<Answer> m_aheadAnswer;   // ... and it ended: its answer, for the caller's start()
    Request m_aheadRequest;
    qint64 m_aheadSinceUs = 0;             // when the answer before it was handed out
    bool m_priorPosted = false;            // the prior's finished() is on its way
};

} // namespace kt::link

Q_DECLARE_METATYPE(kt::link::Answer)
