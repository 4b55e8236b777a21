#pragma once
// The one judge of what arrives on a line: which bytes answer the request
// that waits, and which are a late answer, a frame the module sent by
// itself, an adapter's copy of the request or noise. It reads no clock and
// holds no timer: times come in as microseconds from the owner's clock, so
// every rule below is table-tested without a port.
//
// The rules:
// - Bytes are cut into frames by their own lengths (03 answer: 5 + count,
//   06 echo: 8, exception: 5) and each frame is judged on its own, in order.
//   Bytes that make no frame (bad CRC, unknown function) are dropped; while
//   a request waits they make its attempt corrupt.
// - An answer to a request for station N != 0 carries N. For station 0 the
//   module may answer with 0 or with its own address: the first answer
//   teaches which, and after that only that station answers.
// - A request that ended without its answer (or whose attempts lapsed
//   before one was answered) leaves a shadow for the time its answer could
//   still arrive (lateUs after its last write). A frame fitting a shadow is
//   late: logged, given to no one, and it ends the shadow. A request whose
//   answer would look the same is not written while such a shadow lives
//   (clearAtUs).
// - An answered request leaves a short shadow too, for an answer the module
//   sends twice. The next read is written at once all the same: a frame
//   byte for byte the shadow's answer is that answer again when it begins
//   sooner than the module answers; at the module's usual delay it is taken
//   only if no other frame follows right behind it (then it was the copy
//   and the one behind is the answer), and at another delay it is asked
//   again. A write waits for the shadow: its echo sent twice would read as
//   a refusal of the next value.
// - A frame that arrives while no request waits, or that fits no request,
//   is unasked. The module is then known to send by itself; from successive
//   unasked frames the judge learns their period, and clearAtUs keeps
//   requests out of the window where the next one is due. When a frame
//   that fits the waiting request could as well be the module's own (same
//   station and shape, and either it came when the next own frame was due
//   or, with no period known, it came at another delay than the module's
//   answers do), the verdict is AskAgain: the owner asks again rather than
//   guess. One that comes at the module's usual delay is taken only if no
//   second such frame follows it within an answer's time (confirmAtUs).
// - Before the line has shown whether the module sends by itself, any
//   frame of the shape its own frames have (one register read) may be one,
//   even on the first request, when nothing else is learnt: it is taken
//   only when no other frame begins right behind it (a module busy with its
//   own frame answers straight after it). A read of the live value is
//   spared that wait: the module's own frames carry that value, so either
//   frame tells it; but nothing is learnt from such an answer.
// - While such an answer is held, the owner may already write the next read
//   of the same sequence (sentAhead), where that read's answer looks neither
//   like the held one's nor like the module's own frames. The held answer
//   then counts as the prior one: it is taken only once the next read is
//   answered (an answer or a refusal: the module heard that read whole, so it
//   was not busy with a frame right behind the held one, which on a
//   two-wire line would have collided with the write unseen). A frame of the
//   held one's shape that comes before that (other than its very bytes
//   again), an exception begun before the next read could have been heard,
//   or the next read lapsing, corrupt or asked again, makes the prior one
//   asked again; the next read's own answer is judged as always.
// - An unasked frame carrying the station that answers to station 0 were
//   learnt to carry makes the judge learn that station afresh: the frame
//   it was learnt from may have been the module's own.
// - An adapter that hands back every request: a copy of a read in front of
//   the answer is cut; for a write, the first copy is the module's echo
//   unless the line is known to echo (learnt from reads).
#include <QByteArray>
#include <QVector>
#include <functional>
#include <optional>

#include "link/lineevent.h"
#include "link/request.h"

namespace kt::link {

class Judge
{
public:
    struct Settings
    {
        // How long after its last write a lapsed request's answer may still
        // come. A module of this kind answers within 100 ms; the classic
        // window waits up to about 0.7 s at 9600, so one second covers
        // every module that window would still credit.
        qint64 lateUs = 1000000;
        // How long an answered request's shadow stays: a module that sends
        // its answer twice does so at once, and 20 ms also covers a USB
        // adapter handing the copy over on its 16 ms latency timer.
        qint64 repeatUs = 20000;
        // How far from where it was expected a frame may come and still be
        // taken as the module's own or as an answer (at least this much;
        // for periods, a tenth of the period if that is more).
        qint64 toleranceUs = 5000;
        // Unasked frames older than this no longer make the module count as
        // sending by itself.
        qint64 forgetUnaskedUs = 10000000;
        // Beyond 3.5 characters and a byte, how long the first byte of a
        // frame right behind another may take to reach the reader.
        qint64 behindSlackUs = 1000;
    };

    enum class Verdict {
        Pending,    // nothing decided for the waiting request (or none waits)
        Answer,     // `answer` answers it (values or the write's echo)
        Exception,  // `answer` is the module's exception reply to it
        Differs,    // a write's echo came back with another value: refused
        Corrupt,    // bytes came in its window that make no frame
        AskAgain,   // a frame that could be its answer or the module's own
    };
    // What became of a prior request (see sentAhead).
    enum class Prior {
        None,       // nothing decided for it (or there is none)
        Taken,      // `priorAnswer` answers it
        AskAgain,   // its held answer could have been the module's own
    };
    struct Step
    {
        Verdict verdict = Verdict::Pending;
        QByteArray answer;           // Answer, Exception, Differs: the frame
        QVector<LineEvent> events;   // what the bytes turned out to be
        // Decided before the verdict on the waiting request, and its events
        // come first.
        Prior prior = Prior::None;
        QByteArray priorAnswer;      // Taken: the held frame
    };

    Judge() = default;
    explicit Judge(const Settings &settings) : m_settings(settings) {}
    const Settings &settings() const { return m_settings; }
    void setSettings(const Settings &s) { m_settings = s; }

    // `request`'s write ended at `atUs` on a line at `rate`. Bytes held from
    // before are dropped (events in the step).
    Step sent(const Request &request, qint64 atUs, qint32 rate);
    // Bytes read at `atUs`: the verdict on the waiting request, if any, and
    // the events of every frame they completed.
    Step received(const QByteArray &bytes, qint64 atUs);
    // The waiting attempt's time is up at `atUs`: bytes held that make no
    // whole frame make it Corrupt, otherwise Pending (no answer). The
    // request still waits (the owner may write it again).
    Step lapsed(qint64 atUs);
    // The request is over at `atUs`: `answered` whether one of its attempts
    // was answered. It leaves a shadow.
    void finished(qint64 atUs, bool answered);
    // The request is given up: as finished without an answer.
    void abandoned(qint64 atUs) { finished(atUs, false); }

    // A frame that fits the waiting request but looks like the module's own
    // ones, at no time that tells them apart, is held until this time: if
    // another such frame follows before it, one of the two was the module's
    // own and the request is asked again; if not, confirm() takes it.
    std::optional<qint64> confirmAtUs() const;
    // The frame so held (empty when none is).
    const QByteArray &candidate() const { return m_candidate; }
    Step confirm(qint64 atUs);

    // Whether `next` may be written at `nowUs` while the waiting read's
    // answer is held for confirmation: the hold is the wait for a frame right
    // behind it, on a line not known to echo or to send by itself; `next` is
    // a read whose answer looks like neither the held one's nor the module's
    // own frames, and nothing holds it back (clearAtUs).
    bool canSendAhead(const Request &next, qint64 nowUs, qint32 rate) const;
    // `next` was written at `atUs` while the waiting request's answer is
    // held: that request becomes the prior one, decided in a later step
    // (Step::prior), and `next` is the waiting request.
    Step sentAhead(const Request &next, qint64 atUs, qint32 rate);
    // The request whose answer waits for the next read's, if any.
    std::optional<Request> prior() const;

    // The earliest time from `nowUs` on at which `request` may be written:
    // after every shadow whose answer it could be mistaken for, and out of
    // the window where the module's next own frame is due.
    qint64 clearAtUs(const Request &request, qint64 nowUs, qint32 rate) const;
    // The shadows' part of it: from `nowUs` on, the end of the last shadow
    // of a request answered alike whose answer `request`'s could be taken
    // for; only the shadows `counts` picks, when given.
    qint64 shadowedUntilUs(const Request &request, qint64 nowUs,
                           const std::function<bool(const Request &)> &counts = {}) const;

    // The line was opened again or changed its rate: bytes held, shadows and
    // timings learnt are forgotten (what the module answers with is kept
    // unless `otherLine`).
    void reset(bool otherLine);

    bool waiting() const { return m_waiting; }
    // Bytes of a frame begun but not yet whole.
    int heldBytes() const { return int(m_held.size()); }
    bool lineEchoes() const { return m_lineEchoes; }
    void setLineEchoes(bool echoes) { m_lineEchoes = echoes; }
    // The station station-0 requests are answered with, once learnt.
    std::optional<quint8> answerStation() const { return m_answerStation; }
    bool sendsByItself(qint64 nowUs) const;
    // The learnt period of the module's own frames, in microseconds.
    std::optional<qint64> unaskedPeriodUs() const { return m_periodUs; }
    // The module's usual delay from the end of a request to its answer.
    std::optional<qint64> turnaroundUs() const { return m_turnaroundUs; }

private:
    struct Shadow
    {
        Request request;
        qint64 untilUs = 0;
        // Attempts of it whose answers may still come: a retry written
        // after a lapse has its own answer on the way behind the first's.
        int pending = 1;
        bool answered = false;   // watched for the same answer twice
        QByteArray answer;       // answered: the answer it got
    };
    // A frame that fits the waiting request, held until it is clear that no
    // other frame follows right behind it.
    enum class Held {
        Own,        // could be the module's own frame
        Repeat,     // byte for byte an answered request's answer, at the usual delay
        OddRepeat,  // the same, at another delay: asked again if nothing settles it
    };
    struct Unasked
    {
        qint64 atUs = 0;
        quint8 station = 0;
        quint8 function = 0;
        quint8 count = 0;
    };
    enum class Fit { No, Yes, Exception, Differs };
    struct PriorHeld
    {
        Request request;
        QByteArray frame;
        qint64 firstUs = 0;
        qint64 sentUs = 0;
        qint32 rate = 0;
        bool retried = false;
    };
    // A frame while a prior request waits: true when it was the prior's
    // business (taken as a copy, or the prior asked again).
    bool judgeForPrior(const QByteArray &frame, qint64 firstUs, Step &step);
    void takePrior(qint64 atUs, Step &step);
    Step take(const QByteArray &bytes, qint64 atUs);
    Step lapse(qint64 atUs);
    Step confirmHeld(qint64 atUs);
    // `lapsedShadow`: its answer may still come (a frame of its shape came
    // behind the held one); otherwise the held frame was its answer or the
    // module's own, and only a copy of it is watched for.
    void askPriorAgain(qint64 atUs, bool lapsedShadow, Step &step);
    void addShadow(const Request &request, qint64 untilUs, bool answered, const QByteArray &answer);

    void judgeFrame(const QByteArray &frame, qint64 firstUs, qint64 atUs, Step &step);
    // `frame` (described by `e`) could be the answer as well as another
    // frame could: nothing held is taken, and the request is asked again.
    void askAgainFor(LineEvent e, Step &step);
    int repeatOf(const QByteArray &frame, qint64 firstUs) const;
    void repeated(int shadow, const QByteArray &frame, qint64 firstUs, Step &step);
    void hold(const QByteArray &frame, qint64 firstUs, qint64 untilUs, Held kind);
    qint64 behindUs() const;
    void noteUnasked(const QByteArray &frame, qint64 firstUs);
    Fit fits(const Request &request, const QByteArray &frame) const;
    // Unknown: the line has not shown whether the module sends by itself.
    enum class Own { No, Unknown, Maybe, Likely };
    qint64 turnaroundToleranceUs() const;
    Own couldBeOwn(const QByteArray &frame, qint64 firstUs) const;
    // `learn`: what the module answers with and how soon is learnt from it.
    void answer(const QByteArray &frame, qint64 firstUs, Fit fit, Step &step, bool learn = true);
    std::optional<qint64> nextOwnUs(qint64 fromUs) const;
    qint64 periodToleranceUs() const;
    void dropHeld(qint64 atUs, const QString &why, Step &step);

    Settings m_settings;
    bool m_waiting = false;
    Request m_request;
    qint64 m_sentUs = 0;
    qint32 m_rate = 9600;
    bool m_echoCut = false;      // this attempt's adapter copy is cut already
    bool m_answered = false;     // one of the request's attempts was answered
    bool m_retried = false;      // an attempt of the request lapsed: its answer
                                 // may be the earlier attempt's, late
    QByteArray m_candidate;      // a frame awaiting confirmation (confirmAtUs)
    qint64 m_candidateFirstUs = 0;
    qint64 m_candidateUntilUs = 0;
    Held m_candidateKind = Held::Own;
    bool m_candidateBehind = false;  // held only for a frame right behind it
    std::optional<PriorHeld> m_prior;
    QByteArray m_lastAnswer;     // the answer of the request out, for its shadow
    QByteArray m_held;           // bytes of a frame not yet whole
    bool m_heldBeforeSent = false;  // ... whose first byte came before the write
    qint64 m_heldFirstUs = 0;
    qint64 m_heldLastUs = 0;
    QVector<Shadow> m_shadows;
    QVector<Unasked> m_unasked;  // the last few, oldest first
    std::optional<qint64> m_periodUs;
    std::optional<qint64> m_turnaroundUs;
    std::optional<quint8> m_answerStation;
    bool m_lineEchoes = false;
};

// How many times an owner writes a request again on AskAgain verdicts
// before it gives the request up.
constexpr int kAskAgainTimes = 2;

// The length of the frame that `bytes` begins with, read from its function
// and count: 0 while too few bytes tell, -1 when they begin no frame.
int FrameLength(const QByteArray &bytes);

} // namespace kt::link
