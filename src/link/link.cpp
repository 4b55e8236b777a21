#include "link/link.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>

#include "codec/codec.h"
#include "protocol/replies.h"
#include "serial/sio.h"

namespace kt::link {

namespace {

// Scratch size of one read; a read is repeated until nothing is left.
constexpr int kReadChunk = 256;
// Routines without readiness notices are looked at this often while a
// request is out: a millisecond is 1/8 of a one-register answer's time at
// 9600 (7.3 ms) and costs nothing worth noting for the few milliseconds a
// request lasts.
constexpr int kPollMs = 1;
// After a corrupt answer the rest of it (or of whatever else is on the
// line) is let arrive and thrown away before the request goes out again:
// the line must be quiet for 3.5 characters plus this long, which covers a
// USB adapter handing bytes over on its 16 ms latency timer.
constexpr int kSettleExtraMs = 20;

quint8 At(const QByteArray &b, int i) { return static_cast<quint8>(b.at(i)); }

quint16 WordAt(const QByteArray &b, int i)
{
    return static_cast<quint16>(At(b, i) << 8 | At(b, i + 1));
}

qint64 MsCeil(qint64 us) { return (us + 999) / 1000; }

} // namespace

Request Request::read(quint16 address, quint16 count, quint8 station)
{
    return Request{station, modbus::kReadHolding, address, count};
}

Request Request::write(quint16 address, quint16 value, quint8 station)
{
    return Request{station, modbus::kWriteSingle, address, value};
}

bool Request::answeredAlike(const Request &o) const
{
    if (station != o.station || function != o.function)
        return false;
    return isRead() ? word == o.word : address == o.address;
}

QByteArray Request::frame() const
{
    QByteArray f;
    f.reserve(modbus::kRequestBytes);
    f.append(static_cast<char>(station));
    f.append(static_cast<char>(function));
    f.append(static_cast<char>(address >> 8));
    f.append(static_cast<char>(address & 0xFF));
    f.append(static_cast<char>(word >> 8));
    f.append(static_cast<char>(word & 0xFF));
    quint8 lo = 0, hi = 0;
    GetCRC(f, static_cast<quint16>(f.size()), lo, hi);
    f.append(static_cast<char>(lo));
    f.append(static_cast<char>(hi));
    return f;
}

int Request::answerBytes() const
{
    return modbus::answerBytes(function, word);
}

qint64 FirstByteDeadlineUs(const Request &request, qint32 rate, const Timing &timing)
{
    if (timing.timeoutMs > 0)
        return qint64(timing.timeoutMs) * 1000;
    (void)request;
    return modbus::lineTimeUs(modbus::kRequestBytes, rate) + qint64(timing.turnaroundMs) * 1000
         + modbus::interFrameUs(rate);
}

qint64 AnswerDeadlineUs(const Request &request, qint32 rate, const Timing &timing)
{
    if (timing.timeoutMs > 0)
        return qint64(timing.timeoutMs) * 1000;
    return FirstByteDeadlineUs(request, rate, timing)
         + modbus::lineTimeUs(request.answerBytes(), rate);
}

Judged JudgeAnswer(const Request &request, const QByteArray &received, bool lineEchoes)
{
    const QByteArray sent = request.frame();
    // A read's answer never starts like the read itself (its third byte is
    // the byte count, the request's the address's high byte), so what could
    // still be the adapter's copy of the request is waited out. So is a
    // write's first copy on a line known to echo: the module's follows it.
    if ((request.isRead() || lineEchoes) && received.size() <= sent.size() && sent.startsWith(received))
        return {};
    const QByteArray a = StripAdapterEcho(received, sent);
    const bool echoCut = a.size() != received.size();
    if (a.size() < 2)
        return {};
    const quint8 function = At(a, 1);
    if (function == (request.function | modbus::kExceptionFlag)) {
        if (a.size() < modbus::kExceptionBytes)
            return {};
        const QByteArray answer = a.left(modbus::kExceptionBytes);
        if (!CheckCRC(answer, modbus::kExceptionBytes))
            return {Judgement::Corrupt, {}, echoCut};
        return {Judgement::Exception, answer, echoCut};
    }
    if (function != request.function)
        return {Judgement::Corrupt, {}, echoCut};
    const int length = request.answerBytes();
    if (a.size() < length)
        return {};
    const QByteArray answer = a.left(length);
    if (!CheckCRC(answer, static_cast<quint16>(length)))
        return {Judgement::Corrupt, {}, echoCut};
    if (request.isRead() ? At(answer, 2) != 2 * request.word : answer != sent)
        return {Judgement::Corrupt, {}, echoCut};
    return {Judgement::Done, answer, echoCut};
}

namespace {

qint64 SteadyUs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

// A frame that could be the answer or the module's own is asked again this
// many times beyond the retries before the request counts as unanswered.
constexpr int kAskAgainMax = kAskAgainTimes;
// An answer to a request written ahead is handed to the caller's start() of
// it only this soon after the answer before it was handed out (a caller
// starts it from that answer's finished()); later it is asked again, for
// it may no longer say what the module holds.
constexpr qint64 kAheadKeptUs = 50000;

} // namespace

Link::Link(SerialIo *io, int port, QObject *parent) : QObject(parent), m_io(io), m_port(port), m_now(&SteadyUs)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &Link::onDeadline);
    m_poll.setInterval(kPollMs);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &Link::onReadable);
    m_settle.setSingleShot(true);
    m_settle.setTimerType(Qt::PreciseTimer);
    connect(&m_settle, &QTimer::timeout, this, &Link::onSettled);
    m_confirm.setSingleShot(true);
    m_confirm.setTimerType(Qt::PreciseTimer);
    connect(&m_confirm, &QTimer::timeout, this, &Link::onConfirm);
    m_hold.setSingleShot(true);
    m_hold.setTimerType(Qt::PreciseTimer);
    connect(&m_hold, &QTimer::timeout, this, &Link::tryWrite);
}

Link::~Link()
{
    if (m_notified)
        m_io->sio_notify(m_port, {});
}

void Link::setClock(Clock clock)
{
    m_now = clock ? std::move(clock) : Clock(&SteadyUs);
}

void Link::setPort(int port)
{
    // A request whose answer is decided (Finishing) no longer needs the
    // port; the ones queued behind it go to the new one.
    if ((busy() && m_state != State::Finishing) || port == m_port)
        return;
    if (m_notified)
        m_io->sio_notify(m_port, {});
    m_notified = false;
    m_port = port;
    m_aheadAnswer.reset();
    m_judge.reset(true);
    if (m_listening)
        askNotice();
}

void Link::lineChanged(qint32 rate)
{
    m_aheadAnswer.reset();
    m_judge.reset(false);
    LineEvent e;
    e.kind = LineEvent::RateChanged;
    e.atUs = now();
    e.rate = rate > 0 ? rate : this->rate();
    emitEvent(e);
    // A reopened port ended the old notice.
    if (m_listening || busy())
        askNotice();
}

void Link::lineLost(const QString &reason)
{
    LineEvent e;
    e.kind = LineEvent::Lost;
    e.atUs = now();
    e.note = reason;
    emitEvent(e);
    m_judge.reset(true);
    if (m_state == State::Idle || m_state == State::Finishing)
        return;
    Answer a;
    a.outcome = Outcome::PortError;
    a.error = reason;
    finish(a);
}

void Link::setListening(bool listening)
{
    m_listening = listening;
    if (listening)
        askNotice();
}

void Link::askNotice()
{
    m_notified = m_io->sio_notify(m_port, [this] { onReadable(); }) == sio::kOk;
}

qint32 Link::rate() const
{
    // A port whose rate cannot be read is timed as the slowest rate the
    // module knows, so its answer is never cut off.
    const int r = m_io->sio_getbaud(m_port);
    return r > 0 ? r : 300;
}

void Link::emitEvent(const LineEvent &e)
{
    emit lineEvent(e);
    if (e.kind == LineEvent::Dropped || e.kind == LineEvent::Late || e.kind == LineEvent::Unasked)
        emit drained(e.bytes);
}

void Link::apply(const Judge::Step &step)
{
    for (const LineEvent &e : step.events)
        emitEvent(e);
    // A prior request taken is handed out now; one asked again goes out
    // again once the exchange written ahead has ended (aheadEnded), so the
    // answers keep their order.
    if (step.prior == Judge::Prior::Taken && m_prior)
        deliverPrior(step.priorAnswer);
}

bool Link::start(const Request &request)
{
    return start(request, std::nullopt);
}

bool Link::start(const Request &request, const std::optional<Following> &following)
{
    if (m_ahead && !m_prior && !m_priorPosted) {
        if (request == m_request) {
            // Written ahead and still out: the caller's exchange from now on.
            m_ahead = false;
            m_done = {};
            m_following = following;
            return true;
        }
        dropAhead();
    }
    if (busy())
        return false;
    begin(request, {}, following);
    return true;
}

void Link::dropAhead()
{
    m_aheadAnswer.reset();
    if (!m_ahead)
        return;
    m_ahead = false;
    m_deadline.stop();
    m_poll.stop();
    m_settle.stop();
    m_confirm.stop();
    m_judge.abandoned(now());
    m_state = State::Idle;
}

void Link::submit(const Request &request, Done done)
{
    submit(request, std::move(done), std::nullopt);
}

void Link::submit(const Request &request, Done done, const std::optional<Following> &following)
{
    if (m_ahead && !m_prior && !m_priorPosted && m_queue.isEmpty()) {
        if (request == m_request) {
            // Written ahead and still out: the asker's exchange from now on.
            m_ahead = false;
            m_done = std::move(done);
            m_following = following;
            return;
        }
        dropAhead();
    }
    if (!busy() && m_queue.isEmpty()) {
        begin(request, std::move(done), following);
        return;
    }
    m_queue.append({request, std::move(done), following});
}

void Link::begin(const Request &request, Done done, const std::optional<Following> &following)
{
    ++m_generation;
    m_request = request;
    m_done = std::move(done);
    if (m_aheadAnswer && request == m_aheadRequest && now() - m_aheadSinceUs <= kAheadKeptUs) {
        // Written ahead and over: its answer is this request's.
        Answer a = *m_aheadAnswer;
        m_aheadAnswer.reset();
        m_following.reset();
        m_state = State::Finishing;
        post(a);
        return;
    }
    m_aheadAnswer.reset();
    m_following = following;
    m_frame = request.frame();
    m_attempts = 0;
    m_askedAgain = 0;
    m_startUs = now();
    // The notice is asked for at every request: the port may have been
    // closed and opened again since the last one, which ends a notice.
    askNotice();
    m_state = State::Holding;
    tryWrite();
}

void Link::cancel()
{
    m_aheadAnswer.reset();
    m_following.reset();
    if (!busy())
        return;
    ++m_generation;
    m_deadline.stop();
    m_poll.stop();
    m_settle.stop();
    m_hold.stop();
    m_confirm.stop();
    if (m_state != State::Holding)
        m_judge.abandoned(now());
    m_state = State::Idle;
    m_done = {};
    m_prior.reset();
    m_ahead = false;
    m_priorPosted = false;
}

void Link::cancelAll()
{
    m_queue.clear();
    cancel();
}

QByteArray Link::readPending(bool &failed)
{
    failed = false;
    char chunk[kReadChunk];
    QByteArray got;
    for (;;) {
        m_inIo = true;
        const int n = m_io->sio_read(m_port, chunk, kReadChunk);
        m_inIo = false;
        if (n < 0) {
            failed = true;
            if (m_state != State::Idle && m_state != State::Finishing) {
                Answer a;
                a.outcome = Outcome::PortError;
                a.error = m_io->sio_lasterror(m_port);
                finish(a);
            }
            return got;
        }
        if (n == 0)
            break;
        got.append(chunk, n);
    }
    if (!got.isEmpty()) {
        LineEvent e;
        e.kind = LineEvent::Received;
        e.atUs = now();
        e.bytes = got;
        emit lineEvent(e);
    }
    return got;
}

void Link::drain()
{
    if (busy())
        return;
    bool failed = false;
    judgeIdle(readPending(failed));
}

void Link::judgeIdle(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        apply(m_judge.received(bytes, now()));
}

void Link::tryWrite()
{
    if (m_state != State::Holding)
        return;
    // Whatever is pending now cannot be the answer to a request not yet
    // sent: it is judged as late, unasked or noise.
    bool failed = false;
    judgeIdle(readPending(failed));
    if (failed || m_state != State::Holding)
        return;
    const qint64 t = now();
    const qint64 clear = m_judge.clearAtUs(m_request, t, rate());
    if (clear > t) {
        // A shadow or the module's own frame is due: wait for it to pass
        // (bytes that end a shadow early bring the write forward).
        m_hold.start(int(MsCeil(clear - t)));
        if (!m_notified)
            m_poll.start();
        return;
    }
    m_hold.stop();
    m_poll.stop();
    attempt();
}

void Link::attempt()
{
    write(false);
}

void Link::sendAhead()
{
    m_confirm.stop();
    m_deadline.stop();
    m_poll.stop();
    m_prior = Prior{m_request, std::move(m_done), m_timing, m_attempts, m_askedAgain, m_startUs};
    m_done = {};
    const Following f = *m_following;
    m_following.reset();
    m_request = f.request;
    m_frame = m_request.frame();
    m_timing = f.timing;
    m_attempts = 0;
    m_askedAgain = 0;
    m_startUs = now();
    m_ahead = true;
    write(true);
}

void Link::deliverPrior(const QByteArray &frame)
{
    Prior p = std::move(*m_prior);
    m_prior.reset();
    Answer a = answerOf(p.request, Outcome::Done, frame);
    a.attempts = p.attempts;
    a.elapsedUs = now() - p.startUs;
    m_priorPosted = true;
    const quint64 generation = m_generation;
    // From the event loop, as every finished(); the exchange written ahead
    // goes on meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, a, generation, done = std::move(p.done)] {
            if (generation != m_generation || !m_priorPosted)
                return;
            m_priorPosted = false;
            m_aheadSinceUs = now();
            const QPointer<Link> self(this);
            emit finished(a);
            if (done && self)
                done(a);
            if (self && !busy() && !m_queue.isEmpty()) {
                Queued q = m_queue.takeFirst();
                begin(q.request, std::move(q.done), q.following);
            }
        },
        Qt::QueuedConnection);
}

void Link::aheadEnded(const Answer &answer)
{
    m_ahead = false;
    m_aheadAnswer = answer;
    m_aheadRequest = m_request;
    if (!m_prior) {
        m_state = State::Idle;   // the prior's answer is on its way; this one waits for its start()
        if (!m_priorPosted && !m_queue.isEmpty()) {
            // The prior's finished() is out already: the queue goes on.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!busy() && !m_queue.isEmpty()) {
                        Queued q = m_queue.takeFirst();
                        begin(q.request, std::move(q.done), q.following);
                    }
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // Nothing showed that the module heard the request written ahead: the
    // one before it is asked again, and its answer still comes first.
    Prior p = std::move(*m_prior);
    m_prior.reset();
    m_request = p.request;
    m_frame = m_request.frame();
    m_done = std::move(p.done);
    m_timing = p.timing;
    m_attempts = p.attempts;
    m_askedAgain = p.askedAgain + 1;
    m_startUs = p.startUs;
    if (answer.outcome == Outcome::PortError || m_askedAgain > kAskAgainMax) {
        Answer a;
        a.outcome = answer.outcome == Outcome::PortError ? Outcome::PortError : Outcome::NoAnswer;
        a.error = answer.error;
        m_aheadAnswer.reset();
        finish(a);
        return;
    }
    --m_attempts;   // as for any frame asked again: not a retry
    settle();
}

void Link::write(bool ahead)
{
    m_state = State::Waiting;
    m_buf.clear();
    ++m_attempts;
    m_inIo = true;
    const int written = m_io->sio_write(m_port, m_frame.constData(), int(m_frame.size()));
    m_inIo = false;
    m_sentUs = now();
    if (written < 0) {
        Answer a;
        a.outcome = Outcome::PortError;
        a.error = m_io->sio_lasterror(m_port);
        finish(a);
        return;
    }
    apply(ahead ? m_judge.sentAhead(m_request, m_sentUs, rate()) : m_judge.sent(m_request, m_sentUs, rate()));
    LineEvent e;
    e.kind = LineEvent::Sent;
    e.atUs = m_sentUs;
    e.bytes = m_frame;
    e.request = m_request;
    e.writtenAhead = ahead;
    emit lineEvent(e);
    emit sent(m_frame);
    armDeadline(FirstByteDeadlineUs(m_request, rate(), m_timing));
    if (!m_notified)
        m_poll.start();
    if (m_readAgain)
        onReadable();
}

void Link::armDeadline(qint64 us)
{
    // Every deadline counts from the write; behind a network connection the
    // answer also takes the connection's delay (see onDeadline).
    m_delayUs = m_io->sio_delayus(m_port);
    m_deadline.start(int(std::max<qint64>(0, MsCeil(us + m_delayUs))));
}

void Link::onReadable()
{
    if (m_inIo) {
        m_readAgain = true;  // called back from inside a routine: read after it
        return;
    }
    m_readAgain = false;
    switch (m_state) {
    case State::Idle:
    case State::Finishing:
        if (m_listening) {
            bool failed = false;
            judgeIdle(readPending(failed));
        }
        return;   // nobody listens: the bytes wait for the next request
    case State::Holding: {
        bool failed = false;
        judgeIdle(readPending(failed));
        if (!failed && m_state == State::Holding && m_judge.clearAtUs(m_request, now(), rate()) <= now())
            tryWrite();
        return;
    }
    case State::Settling: {
        // Bytes while settling restart the wait for quiet, up to one
        // deadline in all.
        bool failed = false;
        const QByteArray got = readPending(failed);
        if (failed || got.isEmpty())
            return;
        LineEvent e;
        e.kind = LineEvent::Dropped;
        e.atUs = now();
        e.bytes = got;
        e.note = QStringLiteral("after a failed attempt");
        emitEvent(e);
        const qint64 cap = AnswerDeadlineUs(m_request, rate(), m_timing);
        if (now() - m_settleUs < cap)
            m_settle.start();
        return;
    }
    case State::Waiting:
        break;
    }
    const bool first = m_buf.isEmpty();
    const bool frameBegins = m_judge.heldBytes() == 0;
    bool failed = false;
    const QByteArray got = readPending(failed);
    if (failed || m_state != State::Waiting || got.isEmpty())
        return;
    m_buf += got;
    emit received(got);
    if (first) {
        // The answer has begun: it is given its own time on the line.
        armDeadline(AnswerDeadlineUs(m_request, rate(), m_timing) - (now() - m_sentUs));
    } else if (frameBegins && m_timing.timeoutMs <= 0) {
        // Another frame begins after one that was not the answer (a late
        // one, the module's own): this one may be the answer, and is given
        // at least its own time on the line to arrive whole.
        const qint64 left = AnswerDeadlineUs(m_request, rate(), m_timing) - (now() - m_sentUs);
        const qint64 own = modbus::lineTimeUs(m_request.answerBytes(), rate()) + modbus::interFrameUs(rate())
                         + qint64(kSettleExtraMs) * 1000;
        if (own > left)
            armDeadline(own);
    }
    const Judge::Step step = m_judge.received(got, now());
    apply(step);
    conclude(step);
}

void Link::onConfirm()
{
    if (m_state != State::Waiting)
        return;
    const Judge::Step step = m_judge.confirm(now());
    apply(step);
    conclude(step);
}

void Link::conclude(const Judge::Step &step)
{
    switch (step.verdict) {
    case Judge::Verdict::Pending:
        // The wait behind a held answer is spent writing the next request
        // where the caller said which it is.
        if (m_following && !m_prior && !m_ahead && m_judge.canSendAhead(m_following->request, now(), rate())) {
            sendAhead();
            return;
        }
        if (const std::optional<qint64> at = m_judge.confirmAtUs())
            m_confirm.start(int(std::max<qint64>(0, MsCeil(*at - now()))));
        return;
    case Judge::Verdict::Answer:
        finishWithFrame(Outcome::Done, step.answer);
        return;
    case Judge::Verdict::Exception:
        finishWithFrame(Outcome::Exception, step.answer);
        return;
    case Judge::Verdict::Differs:
        // The module answered, with another value: asking again would write
        // the register a second time for nothing.
        finishWithFrame(Outcome::Differs, step.answer);
        return;
    case Judge::Verdict::Corrupt:
        failAttempt(Outcome::Corrupt, m_buf);
        return;
    case Judge::Verdict::AskAgain:
        m_confirm.stop();
        m_deadline.stop();
        m_poll.stop();
        if (++m_askedAgain > kAskAgainMax) {
            Answer a;
            a.outcome = Outcome::NoAnswer;
            finish(a);
            return;
        }
        --m_attempts;   // not the module's fault: it does not count as a retry
        settle();
        return;
    }
}

void Link::finishWithFrame(Outcome outcome, const QByteArray &frame)
{
    finish(answerOf(m_request, outcome, frame));
}

Answer Link::answerOf(const Request &request, Outcome outcome, const QByteArray &frame) const
{
    Answer a;
    a.outcome = outcome;
    a.frame = frame;
    if (outcome == Outcome::Exception) {
        a.exceptionCode = At(frame, 2);
    } else if (outcome == Outcome::Done && request.isRead()) {
        for (int i = 0; i < request.word; ++i)
            a.values << WordAt(frame, 3 + 2 * i);
    } else {
        a.values << WordAt(frame, 4);   // a write's echo: the value the module took
    }
    return a;
}

void Link::onDeadline()
{
    if (m_state != State::Waiting)
        return;
    // A connection's delay can grow after the write (a request held until
    // the connection is made): the deadline moves by as much.
    const qint64 delay = m_io->sio_delayus(m_port);
    if (delay > m_delayUs) {
        m_deadline.start(int(MsCeil(delay - m_delayUs)));
        m_delayUs = delay;
        return;
    }
    // Bytes may be waiting that no notice has announced yet. If they begin
    // the answer, they reached the system by its deadline: the answer begun
    // in time is given the rest of its own time on the line, which
    // onReadable has just armed (9600, one register: 7.3 ms more).
    const bool nothingYet = m_buf.isEmpty();
    onReadable();
    if (m_state != State::Waiting)
        return;
    if (nothingYet && !m_buf.isEmpty() && m_deadline.remainingTime() > 0)
        return;
    const Judge::Step step = m_judge.lapsed(now());
    apply(step);
    if (step.verdict == Judge::Verdict::Answer || step.verdict == Judge::Verdict::AskAgain) {
        conclude(step);   // a frame held for confirmation, and what settled it
        return;
    }
    failAttempt(step.verdict == Judge::Verdict::Corrupt || !m_buf.isEmpty() ? Outcome::Corrupt : Outcome::NoAnswer,
                m_buf);
}

void Link::failAttempt(Outcome outcome, const QByteArray &bytes)
{
    m_deadline.stop();
    m_poll.stop();
    if (m_attempts > m_timing.retries) {
        Answer a;
        a.outcome = outcome;
        a.frame = bytes;
        finish(a);
        return;
    }
    if (outcome == Outcome::NoAnswer) {
        attempt();   // the line is quiet already
        return;
    }
    settle();
}

void Link::settle()
{
    // Let the rest of the bad answer arrive before asking again.
    m_state = State::Settling;
    m_settleUs = now();
    if (!m_notified)
        m_poll.start();
    m_settle.start(int(MsCeil(modbus::interFrameUs(rate()))) + kSettleExtraMs);
}

void Link::onSettled()
{
    if (m_state != State::Settling)
        return;
    // Bytes no notice has announced yet count as noise too.
    bool failed = false;
    const QByteArray got = readPending(failed);
    if (failed)
        return;
    if (!got.isEmpty()) {
        LineEvent e;
        e.kind = LineEvent::Dropped;
        e.atUs = now();
        e.bytes = got;
        e.note = QStringLiteral("after a failed attempt");
        emitEvent(e);
        if (now() - m_settleUs < AnswerDeadlineUs(m_request, rate(), m_timing)) {
            m_settle.start();
            return;
        }
    }
    m_poll.stop();
    // The judge saw this attempt end without an answer it could take (a
    // prior request asked again after the one written ahead has none out).
    if (m_judge.waiting())
        m_judge.lapsed(now());
    attempt();
}

void Link::finish(Answer answer)
{
    m_deadline.stop();
    m_poll.stop();
    m_settle.stop();
    m_hold.stop();
    m_confirm.stop();
    m_judge.finished(now(), answer.outcome == Outcome::Done || answer.outcome == Outcome::Exception
                                || answer.outcome == Outcome::Differs);
    answer.attempts = m_attempts;
    answer.elapsedUs = now() - m_startUs;
    if (answer.outcome == Outcome::NoAnswer) {
        LineEvent e;
        e.kind = LineEvent::Lapsed;
        e.atUs = now();
        e.request = m_request;
        emitEvent(e);
    }
    m_following.reset();
    if (m_ahead) {
        aheadEnded(answer);
        return;
    }
    post(answer);
}

void Link::post(const Answer &answer)
{
    m_state = State::Finishing;
    const quint64 generation = m_generation;
    // From the event loop, never from inside a serial routine's notice: the
    // receiver may close the port or start the next request at once.
    QMetaObject::invokeMethod(
        this,
        [this, answer, generation] {
            if (generation != m_generation || m_state != State::Finishing)
                return;
            m_state = State::Idle;
            Done done = std::move(m_done);
            m_done = {};
            m_aheadSinceUs = now();
            // A receiver may delete the Link, or start the next request.
            const QPointer<Link> self(this);
            emit finished(answer);
            if (done && self)
                done(answer);
            if (self && !busy() && !m_queue.isEmpty()) {
                Queued q = m_queue.takeFirst();
                begin(q.request, std::move(q.done), q.following);
            }
        },
        Qt::QueuedConnection);
}

} // namespace kt::link
