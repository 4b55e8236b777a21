#include "link/link.h"

#include <QMetaObject>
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

Request Request::read(quint16 address, quint16 count)
{
    return Request{0x00, modbus::kReadHolding, address, count};
}

Request Request::write(quint16 address, quint16 value)
{
    return Request{0x00, modbus::kWriteSingle, address, value};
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

QString ExceptionNameEnglish(quint8 code)
{
    switch (code) {
    case modbus::kIllegalFunction: return QStringLiteral("illegal function");
    case modbus::kIllegalAddress: return QStringLiteral("illegal data address");
    case modbus::kIllegalValue: return QStringLiteral("illegal data value");
    case modbus::kDeviceFailure: return QStringLiteral("server device failure");
    default: return QStringLiteral("exception code %1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    }
}

QString DescribeFailure(const Answer &answer)
{
    switch (answer.outcome) {
    case Outcome::Done:
        return QStringLiteral("done");
    case Outcome::Exception:
        return QStringLiteral("the module refused: exception %1 (%2)")
            .arg(answer.exceptionCode, 2, 16, QLatin1Char('0'))
            .arg(ExceptionNameEnglish(answer.exceptionCode));
    case Outcome::NoAnswer:
        return QStringLiteral("no answer (%1 %2)")
            .arg(answer.attempts)
            .arg(answer.attempts == 1 ? QStringLiteral("attempt") : QStringLiteral("attempts"));
    case Outcome::Corrupt:
        return QStringLiteral("corrupt answer: %1").arg(GetHEXString(answer.frame));
    case Outcome::PortError:
        return QStringLiteral("port error: %1").arg(answer.error);
    }
    return {};
}

Link::Link(SerialIo *io, int port, QObject *parent) : QObject(parent), m_io(io), m_port(port)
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
}

Link::~Link()
{
    if (m_notified)
        m_io->sio_notify(m_port, {});
}

void Link::setPort(int port)
{
    if (busy() || port == m_port)
        return;
    if (m_notified)
        m_io->sio_notify(m_port, {});
    m_notified = false;
    m_port = port;
}

qint32 Link::rate() const
{
    // A port whose rate cannot be read is timed as the slowest rate the
    // module knows, so its answer is never cut off.
    const int r = m_io->sio_getbaud(m_port);
    return r > 0 ? r : 300;
}

bool Link::start(const Request &request)
{
    if (busy())
        return false;
    ++m_generation;
    m_request = request;
    m_frame = request.frame();
    m_attempts = 0;
    m_clock.start();
    // The notice is asked for at every request: the port may have been
    // closed and opened again since the last one, which ends a notice.
    m_notified = m_io->sio_notify(m_port, [this] { onReadable(); }) == sio::kOk;
    m_state = State::Waiting;
    attempt();
    return true;
}

void Link::cancel()
{
    if (!busy())
        return;
    ++m_generation;
    m_deadline.stop();
    m_poll.stop();
    m_settle.stop();
    m_state = State::Idle;
}

void Link::attempt()
{
    // Whatever is pending now cannot be the answer to a request not yet sent.
    readPending(false);
    if (m_state != State::Waiting && m_state != State::Settling)
        return;   // the port failed while draining
    m_state = State::Waiting;
    m_buf.clear();
    ++m_attempts;
    m_inIo = true;
    const int written = m_io->sio_write(m_port, m_frame.constData(), int(m_frame.size()));
    m_inIo = false;
    m_sentAt.start();
    if (written < 0) {
        Answer a;
        a.outcome = Outcome::PortError;
        a.error = m_io->sio_lasterror(m_port);
        finish(a);
        return;
    }
    emit sent(m_frame);
    armDeadline(FirstByteDeadlineUs(m_request, rate(), m_timing));
    if (!m_notified)
        m_poll.start();
    if (m_readAgain)
        onReadable();
}

void Link::armDeadline(qint64 us)
{
    m_deadline.start(int(std::max<qint64>(0, MsCeil(us))));
}

int Link::readPending(bool keep)
{
    char chunk[kReadChunk];
    QByteArray got;
    for (;;) {
        m_inIo = true;
        const int n = m_io->sio_read(m_port, chunk, kReadChunk);
        m_inIo = false;
        if (n < 0) {
            Answer a;
            a.outcome = Outcome::PortError;
            a.error = m_io->sio_lasterror(m_port);
            finish(a);
            return -1;
        }
        if (n == 0)
            break;
        got.append(chunk, n);
    }
    if (got.isEmpty())
        return 0;
    if (keep) {
        m_buf += got;
        emit received(got);
    } else {
        emit drained(got);
    }
    return int(got.size());
}

void Link::onReadable()
{
    if (m_inIo) {
        m_readAgain = true;  // called back from inside a routine: read after it
        return;
    }
    m_readAgain = false;
    if (m_state == State::Settling) {
        // Bytes while settling restart the wait for quiet, up to one
        // deadline in all.
        const qint64 cap = MsCeil(AnswerDeadlineUs(m_request, rate(), m_timing));
        if (readPending(false) > 0 && m_settleClock.elapsed() < cap)
            m_settle.start();
        return;
    }
    if (m_state != State::Waiting)
        return;   // nobody asked: the bytes wait for the next drain
    const bool first = m_buf.isEmpty();
    readPending(true);
    if (m_state != State::Waiting || m_buf.isEmpty())
        return;
    if (first) {
        // The answer has begun: it is given its own time on the line.
        const qint64 left = AnswerDeadlineUs(m_request, rate(), m_timing) - m_sentAt.nsecsElapsed() / 1000;
        armDeadline(left);
    }
    const Judged j = JudgeAnswer(m_request, m_buf, m_lineEchoes);
    // A read's answer tells whether the line hands back what it sends.
    if (m_request.isRead() && (j.judgement == Judgement::Done || j.judgement == Judgement::Exception))
        m_lineEchoes = j.echoCut;
    switch (j.judgement) {
    case Judgement::Incomplete:
        return;
    case Judgement::Done: {
        Answer a;
        a.outcome = Outcome::Done;
        a.frame = j.answer;
        if (m_request.isRead()) {
            for (int i = 0; i < m_request.word; ++i)
                a.values << WordAt(j.answer, 3 + 2 * i);
        } else {
            a.values << WordAt(j.answer, 4);
        }
        finish(a);
        return;
    }
    case Judgement::Exception: {
        Answer a;
        a.outcome = Outcome::Exception;
        a.frame = j.answer;
        a.exceptionCode = At(j.answer, 2);
        finish(a);
        return;
    }
    case Judgement::Corrupt:
        failAttempt(Outcome::Corrupt);
        return;
    }
}

void Link::onDeadline()
{
    if (m_state != State::Waiting)
        return;
    // Bytes may be waiting that no notice has announced yet.
    onReadable();
    if (m_state != State::Waiting)
        return;
    failAttempt(m_buf.isEmpty() ? Outcome::NoAnswer : Outcome::Corrupt);
}

void Link::failAttempt(Outcome outcome)
{
    m_deadline.stop();
    m_poll.stop();
    if (m_attempts > m_timing.retries) {
        Answer a;
        a.outcome = outcome;
        a.frame = m_buf;
        finish(a);
        return;
    }
    if (outcome == Outcome::NoAnswer) {
        attempt();   // the line is quiet already
        return;
    }
    // Let the rest of the bad answer arrive before asking again.
    m_state = State::Settling;
    m_settleClock.start();
    if (!m_notified)
        m_poll.start();
    m_settle.start(int(MsCeil(modbus::interFrameUs(rate()))) + kSettleExtraMs);
}

void Link::onSettled()
{
    if (m_state != State::Settling)
        return;
    // Bytes no notice has announced yet count as noise too.
    const qint64 cap = MsCeil(AnswerDeadlineUs(m_request, rate(), m_timing));
    const int n = readPending(false);
    if (n < 0)
        return;
    if (n > 0 && m_settleClock.elapsed() < cap) {
        m_settle.start();
        return;
    }
    m_poll.stop();
    attempt();
}

void Link::finish(Answer answer)
{
    m_deadline.stop();
    m_poll.stop();
    m_settle.stop();
    answer.attempts = m_attempts;
    answer.elapsedUs = m_clock.nsecsElapsed() / 1000;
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
            emit finished(answer);
        },
        Qt::QueuedConnection);
}

} // namespace kt::link
