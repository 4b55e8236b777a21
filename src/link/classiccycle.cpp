#include "link/classiccycle.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

#include "codec/codec.h"
#include "codec/modbus.h"
#include "link/line.h"
#include "link/link.h"
#include "link/arrivalstamped.h"
#include "serial/cComm.h"

namespace kt::link {

namespace {

// Frames the judge heard that no take has asked about yet. A take asks
// about every frame within a second or so; only bytes nobody takes (a
// search's, a flood's) pile up, and the oldest go.
constexpr int kHeardKept = 64;
// Requests remembered as sent by this cycle, for telling its own late
// answers from another exchange's.
constexpr int kRecentKept = 8;

// The request a classic frame asks, when it is one of the module's two
// functions: the judge hears only those.
std::optional<Request> Asking(const QByteArray &frame)
{
    if (frame.size() != modbus::kRequestBytes || !CheckCRC(frame, static_cast<quint16>(frame.size())))
        return std::nullopt;
    const auto at = [&](int i) { return static_cast<quint8>(frame.at(i)); };
    const auto word = static_cast<quint16>(at(4) << 8 | at(5));
    const auto address = static_cast<quint16>(at(2) << 8 | at(3));
    if (at(1) == modbus::kReadHolding)
        return Request::read(address, word, at(0));
    if (at(1) == modbus::kWriteSingle)
        return Request::write(address, word, at(0));
    return std::nullopt;
}

} // namespace

ClassicCycle::ClassicCycle(Line *line, ArrivalStampedIo *io, TickSource clock)
    : QObject(line), m_line(line), m_comm(line->comm()), m_link(line->link()), m_io(io), m_clock(std::move(clock))
{
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kReplyTimerMs);
    // Connected before any detector exists, so each tick reaches this
    // cycle's handler first and a detector's after it.
    connect(m_timer1, &QTimer::timeout, this, &ClassicCycle::onTimer1);
    m_deadline = new QTimer(this);
    m_deadline->setObjectName(QStringLiteral("replyDeadline"));
    m_deadline->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the deadline is checked
    // against the clock anyway, but an early wake only costs a re-arm.
    m_deadline->setTimerType(Qt::PreciseTimer);
    connect(m_deadline, &QTimer::timeout, this, &ClassicCycle::onDeadline);
    m_confirm = new QTimer(this);
    m_confirm->setSingleShot(true);
    m_confirm->setTimerType(Qt::PreciseTimer);
    connect(m_confirm, &QTimer::timeout, this, &ClassicCycle::onConfirm);
    m_reask = new QTimer(this);
    m_reask->setSingleShot(true);
    m_reask->setTimerType(Qt::PreciseTimer);
    connect(m_reask, &QTimer::timeout, this, &ClassicCycle::askAgain);
    // From the event loop: a press is never written from inside the
    // judging of another's answer.
    m_release = new QTimer(this);
    m_release->setSingleShot(true);
    m_release->setInterval(0);
    connect(m_release, &QTimer::timeout, this, &ClassicCycle::releasePressed);
    m_clear = new QTimer(this);
    m_clear->setSingleShot(true);
    m_clear->setTimerType(Qt::PreciseTimer);
    connect(m_clear, &QTimer::timeout, this, &ClassicCycle::releasePressed);
    connect(m_comm, &cComm::OnComm, this, &ClassicCycle::onComm);
}

ClassicCycle::~ClassicCycle() = default;

quint32 ClassicCycle::now() const { return m_clock ? m_clock() : GetTickCount(); }

qint64 ClassicCycle::nowUs() const { return m_link->nowUs(); }

qint32 ClassicCycle::rate() const { return m_line->rate(); }

void ClassicCycle::emitOutcome(const kt::Outcome &o, qint64 ageMs) { emit outcome(o, ageMs); }

ReplyTracker::Request ClassicCycle::tracked(const QByteArray &frame, qint32 replyKind, const QString &group,
                                            const QString &valueText, const QString &where, bool rateProof) const
{
    ReplyTracker::Request r;
    r.frame = frame;
    r.ReplyKind = replyKind;
    r.group = group;
    r.valueText = valueText;
    r.where = where;
    ReplyTiming timing;
    timing.rate = rate();
    timing.frameGapMs = m_comm->FrameGapMs();
    timing.pollMs = static_cast<qint32>(kPollInterval.count());
    timing.replyTimerMs = m_timer1->interval();
    r.deadlineMs = ReplyDeadlineMs(timing, frame);
    r.pollMs = timing.pollMs;
    r.rateProof = rateProof;
    return r;
}

ClassicCycle::SendResult ClassicCycle::send(const ReplyTracker::Request &request)
{
    // The module answers one request at a time, in order. Where it also
    // sends by itself and the judge has not yet told which frame answers
    // the press before (a few milliseconds after its answer came, or at its
    // deadline), a second request's answer, the first's and the module's
    // own frames could each be taken for another: the second waits. On a
    // line without such frames presses go out at once, as they always have.
    // Likewise while another exchange's request that went unanswered (a
    // tool's, the trend's) may still see its answer come, and this one's
    // would look the same: the press goes out once that answer came or can
    // no longer come (a second at most), as the layer's own requests wait.
    if (judging()
        && (!m_pressed.isEmpty() || (m_waiting && m_link->judge().sendsByItself(nowUs()))
            || othersLateUntilUs(request.frame) > nowUs())) {
        m_pressed.append(request);
        m_release->start();
        return {Sending::Waits, 0};
    }
    return write(request);
}

qint64 ClassicCycle::othersLateUntilUs(const QByteArray &frame) const
{
    const std::optional<Request> r = Asking(frame);
    if (!r)
        return nowUs();
    return m_link->judge().shadowedUntilUs(*r, nowUs(), [this](const Request &s) { return !sentHere(s); });
}

void ClassicCycle::releasePressed()
{
    m_clear->stop();
    while (!m_pressed.isEmpty() && !(judging() && m_waiting && m_link->judge().sendsByItself(nowUs()))) {
        if (judging() && m_comm->PortOpen()) {
            const qint64 until = othersLateUntilUs(m_pressed.first().frame);
            if (until > nowUs()) {
                // Sooner if that answer comes (apply() looks again).
                m_clear->start(static_cast<int>((until - nowUs() + 999) / 1000));
                return;
            }
        }
        const ReplyTracker::Request r = m_pressed.takeFirst();
        const QString named = r.valueText.isEmpty() ? r.group : r.group + QStringLiteral(" = ") + r.valueText;
        kt::Outcome o;
        if (!m_comm->PortOpen()) {
            o.lines << QCoreApplication::translate("kt::link::ClassicCycle", "未发送: %1 (串口已关闭)").arg(named);
            emitOutcome(o);
            continue;
        }
        const SendResult sent = write(r);
        if (sent.result == Sending::Sent)
            o.lines << SentMonitorLine(r.frame);
        else if (sent.result == Sending::Lost)
            o.lines << QCoreApplication::translate("kt::link::ClassicCycle", "未发送: %1 (串口已断开)").arg(named);
        else
            o.lines << QCoreApplication::translate("kt::link::ClassicCycle", "未发送: %1 (%2)")
                           .arg(named, sent.written < 0 ? m_comm->LastSendError()
                                                        : QCoreApplication::translate("kt::link::ClassicCycle", "只写出 %1 字节").arg(sent.written));
        emitOutcome(o);
    }
}

ClassicCycle::SendResult ClassicCycle::write(const ReplyTracker::Request &request)
{
    takeBeforeRequest();
    if (!m_comm->PortOpen())   // the device went while its bytes were read
        return {Sending::Lost, 0};
    m_lastSent = request.frame;
    const qint32 written = m_comm->SendData(request.frame);
    if (written != request.frame.size())
        return {Sending::Failed, written};
    m_tracker.Sent(request, now());
    asked(request.frame);
    armDeadline();
    return {Sending::Sent, written};
}

void ClassicCycle::takeBeforeRequest()
{
    // While a search drives the line its bytes are the search's.
    if (m_hooks.searching && m_hooks.searching())
        return;
    // What the system holds now belongs to what came before this request.
    m_comm->PollTick();
    if (!m_comm->PortOpen() || m_comm->DataLen() == 0)
        return;
    m_timer1->stop();
    takeWaiting();
}

void ClassicCycle::quickReadSent(ReplyTracker::Request request)
{
    // Not timed by the reply cycle: the layer may hold the read back behind
    // another's late answer for longer than the cycle's deadline.
    request.endedElsewhere = true;
    m_lastSent = request.frame;
    m_tracker.Sent(request, now());
}

void ClassicCycle::quickReadEnded(const QByteArray &request, const Answer &a)
{
    const bool answered =
        (a.outcome == Outcome::Done || a.outcome == Outcome::Exception || a.outcome == Outcome::Differs)
        && !a.frame.isEmpty();
    if (answered) {
        // The layer's own judge has said already that this answers that
        // read, and no other: a request before it that went unanswered
        // must not take it for its late answer, nor pass its own on.
        takeFrame(a.frame, now(), Credit{Credit::Request, request});
        return;
    }
    // The bytes of a corrupt attempt are shown dropped, as the classic cycle
    // shows them. A whole frame alone there was another exchange's late
    // answer or the module's own, which the layer has judged already: it is
    // no answer to be given to anyone here. Either way the read is over.
    const bool whole = a.frame.size() <= 0xFFFF && CheckCRC(a.frame, static_cast<quint16>(a.frame.size()));
    if (a.outcome == Outcome::Corrupt && !a.frame.isEmpty() && !whole)
        takeFrame(a.frame, now(), Credit{Credit::Nobody, {}});
    emitOutcome(m_tracker.Ended(request));
    armDeadline();
}

void ClassicCycle::portClosed()
{
    m_deadline->stop();
    m_marks.clear();
    m_completedLen = 0;
    const kt::Outcome o = m_tracker.LapseAll();
    followLapses();
    emitOutcome(o);
}

bool ClassicCycle::busy() const
{
    // Bytes the connection holds that no classic request awaits (a frame
    // the module sent by itself) keep no one off the line: a module that
    // sends every 0.3 s would otherwise never leave it free. Only a frame
    // still arriving is let finish, so it is not cut in two.
    if (m_tracker.Waiting() > 0 || m_tracker.NextWakeMs(now()) || !m_pressed.isEmpty())
        return true;
    if (m_comm->FrameDone())
        return false;
    // The longest frame of this module (a five-register answer, 15 bytes)
    // and 3.5 characters at the open rate: 20 ms at 9600.
    const qint64 r = std::max<qint64>(rate(), 300);
    const qint64 frameUs = modbus::lineTimeUs(modbus::answerBytes(modbus::kReadHolding, 5), r)
                         + modbus::interFrameUs(r);
    return qint64(TicksSince(m_comm->LastRxTick(), now())) * 1000 <= frameUs;
}

void ClassicCycle::onComm()
{
    if (m_hooks.awaits && !m_hooks.awaits())
        return;
    // Where this frame began among the bytes waiting, for taking them apart
    // again should the reply timer gather several.
    const qint32 waiting = m_comm->DataLen();
    if (m_completedLen > 0 && waiting > m_completedLen)
        m_marks.append({m_completedLen, m_comm->FrameStartTick()});
    m_completedLen = waiting;
    m_timer1->stop();
    m_timer1->start();
}

void ClassicCycle::onTimer1()
{
    m_timer1->stop();
    if (m_hooks.awaits && !m_hooks.awaits())
        return;
    // Bytes already taken in front of a request leave nothing to decode.
    if (m_comm->DataLen() == 0)
        return;
    takeWaiting();
}

void ClassicCycle::takeWaiting()
{
    const quint32 first = m_comm->FirstRxTick();
    const QByteArray bytes = m_comm->GetData();
    const QVector<FrameMark> marks = m_marks;
    m_marks.clear();
    m_completedLen = 0;
    const QVector<TakenFrame> frames = SplitTaken(bytes, first, marks);
    // Each frame's verdict is looked up before any is applied: applying one
    // may send the next request (a rate change's read-back).
    QVector<Credit> credits;
    for (const TakenFrame &f : frames)
        credits << creditOf(f.bytes);
    for (int i = 0; i < frames.size(); ++i)
        takeFrame(frames.at(i).bytes, frames.at(i).firstByteTick, credits.at(i));
}

void ClassicCycle::takeFrame(const QByteArray &frame, quint32 firstByteTick, const Credit &credit)
{
    const ReplyContext context = m_hooks.context ? m_hooks.context() : ReplyContext();
    // Stamped with the time the frame began to arrive, not this decode's.
    const qint64 age = TicksSince(firstByteTick, now());
    const kt::Outcome o = m_tracker.Received(frame, firstByteTick, context, credit);
    followLapses();
    emitOutcome(o, age);
    armDeadline();
}

void ClassicCycle::armDeadline()
{
    const std::optional<quint32> next = m_tracker.NextWakeMs(now());
    if (!next) {
        m_deadline->stop();
        if (m_tracker.Waiting() == 0 && m_pressed.isEmpty())
            emit idle();
        return;
    }
    m_deadline->start(static_cast<int>(std::max<quint32>(*next, 1)));
}

void ClassicCycle::onDeadline()
{
    // Bytes that reached the system by the deadline count as an answer
    // begun in time: read them now, and judge them when the frame is taken.
    bool receiving = false;
    const bool others = (m_hooks.searching && m_hooks.searching()) || (m_hooks.lent && m_hooks.lent());
    if (m_comm->PortOpen() && !others) {
        m_comm->PollTick();
        receiving = m_comm->DataLen() > 0;
    }
    const kt::Outcome o = m_tracker.Expire(now(), receiving);
    followLapses();
    emitOutcome(o);
    if (receiving)
        m_deadline->start(static_cast<int>(kPollInterval.count()));
    else
        armDeadline();
}

// ---- The judge's side ----

bool ClassicCycle::judging() const
{
    if (!m_io->stamping() || m_line->held())
        return false;
    if (m_hooks.searching && m_hooks.searching())
        return false;
    return !m_hooks.awaits || m_hooks.awaits();
}

void ClassicCycle::lineReset()
{
    m_heard.clear();
    m_asked.clear();
    m_waiting = false;
    m_confirm->stop();
    m_reask->stop();
    // Presses that waited go out now, on the line as it is.
    if (!m_pressed.isEmpty())
        m_release->start();
}

bool ClassicCycle::sentHere(const Request &request) const { return m_recent.contains(request); }

void ClassicCycle::asked(const QByteArray &frame)
{
    if (!judging())
        return;
    const std::optional<Request> r = Asking(frame);
    if (!r)
        return;
    m_recent.append(*r);
    if (m_recent.size() > kRecentKept)
        m_recent.removeFirst();
    const Judge &judge = m_link->judge();
    const bool shadowed = judge.clearAtUs(*r, nowUs(), rate()) > nowUs() && !judge.unaskedPeriodUs();
    m_asked.append({*r, nowUs(), rate(), 0, shadowed});
    judgeNext();
}

void ClassicCycle::judgeNext()
{
    if (m_waiting || m_asked.isEmpty())
        return;
    const Asked &a = m_asked.first();
    m_waiting = true;
    apply(m_link->judge().sent(a.request, a.sentUs, a.rate));
}

void ClassicCycle::heard(const QByteArray &bytes, qint64 atUs)
{
    if (!judging())
        return;
    apply(m_link->judge().received(bytes, atUs));
}

void ClassicCycle::verdictOn(const QByteArray &bytes, const Credit &credit)
{
    for (Heard &h : m_heard) {
        if (!h.decided && h.bytes == bytes) {
            h.decided = true;
            h.credit = credit;
            return;
        }
    }
    m_heard.append({bytes, true, credit});
}

void ClassicCycle::apply(const Judge::Step &step)
{
    const Judge &judge = m_link->judge();
    // With another classic request sent behind the one the judge waits
    // for, an answer may be either's: the tracker's order decides, as it
    // always has.
    const bool alone = m_asked.size() <= 1;
    // Only the judge's own timing tells an answer from a lapsed request's
    // late one that looks alike: the tracker keeps its word there.
    const bool sure = alone && !(m_asked.size() == 1 && m_asked.first().shadowed);
    for (const LineEvent &e : step.events) {
        if (e.bytes.isEmpty())
            continue;
        Credit c;
        switch (e.kind) {
        case LineEvent::Judged:
            if (sure) {
                c.kind = Credit::Request;
                c.request = e.request.frame();
            }
            break;
        case LineEvent::Late:
            if (sentHere(e.request)) {
                c.kind = Credit::Request;
                c.request = e.request.frame();
            } else {
                c.kind = Credit::Elsewhere;   // another exchange's late answer
            }
            break;
        case LineEvent::Unasked:
        case LineEvent::Dropped:
            c.kind = alone ? Credit::Nobody : Credit::AsTracked;
            break;
        default:
            continue;
        }
        verdictOn(e.bytes, c);
    }
    // A frame held to see what follows it is undecided until the judge says.
    const QByteArray &held = judge.candidate();
    bool known = held.isEmpty();
    for (Heard &h : m_heard) {
        if (h.decided)
            continue;
        if (h.bytes == held && !known) {
            known = true;
            continue;
        }
        // Let go without a word: it was not taken for the answer.
        h.decided = true;
        h.credit.kind = alone ? Credit::Nobody : Credit::AsTracked;
    }
    if (!known)
        m_heard.append({held, false, {}});
    while (m_heard.size() > kHeardKept)
        m_heard.removeFirst();

    switch (step.verdict) {
    case Judge::Verdict::Answer:
    case Judge::Verdict::Exception:
    case Judge::Verdict::Differs:
        // The judge is done with it; the next request sent is its to hear.
        m_waiting = false;
        if (!m_asked.isEmpty())
            m_asked.removeFirst();
        m_reask->stop();
        judgeNext();
        if (!m_pressed.isEmpty())
            m_release->start();
        break;
    case Judge::Verdict::AskAgain:
        if (!m_asked.isEmpty() && m_asked.first().askedAgain < kAskAgainTimes) {
            const Asked &a = m_asked.first();
            const qint64 at = judge.clearAtUs(a.request, nowUs(), a.rate);
            m_reask->start(static_cast<int>(std::max<qint64>(0, (at - nowUs() + 999) / 1000)));
        }
        break;
    case Judge::Verdict::Pending:
    case Judge::Verdict::Corrupt:
        break;
    }
    // A late answer that came may have freed a press waiting for it.
    if (m_clear->isActive() && !m_waiting)
        m_release->start();
    armConfirm();
}

void ClassicCycle::armConfirm()
{
    const std::optional<qint64> at = m_link->judge().confirmAtUs();
    if (!at || !m_waiting) {
        m_confirm->stop();
        return;
    }
    m_confirm->start(static_cast<int>(std::max<qint64>(0, (*at - nowUs() + 999) / 1000)));
}

void ClassicCycle::onConfirm()
{
    if (!judging())
        return;
    // What came meanwhile is heard first: it may be the frame behind.
    m_io->catchUp();
    const std::optional<qint64> at = m_link->judge().confirmAtUs();
    if (!at)
        return;
    if (*at > nowUs()) {
        armConfirm();
        return;
    }
    apply(m_link->judge().confirm(nowUs()));
}

void ClassicCycle::askAgain()
{
    if (!judging() || !m_waiting || m_asked.isEmpty() || !m_comm->PortOpen())
        return;
    const Request asking = m_asked.first().request;
    // What came is taken first, as before any request: the answer to this
    // one then starts a take of its own.
    takeBeforeRequest();
    if (!m_comm->PortOpen() || !m_waiting || m_asked.isEmpty() || !(m_asked.first().request == asking)
        || m_tracker.Waiting() == 0)
        return;
    Asked &a = m_asked.first();
    ++a.askedAgain;
    const QByteArray frame = a.request.frame();
    kt::Outcome o;
    o.lines << QCoreApplication::translate("kt::link::ClassicCycle", "应答与模块自发的帧无法区分, 再次发送请求");
    m_lastSent = frame;
    const qint32 written = m_comm->SendData(frame);
    if (written != frame.size()) {
        emitOutcome(o);
        return;
    }
    o.lines << SentMonitorLine(frame);
    m_tracker.Resent(now());
    a.sentUs = nowUs();
    const qint32 r = a.rate;
    apply(m_link->judge().sent(asking, nowUs(), r));
    emitOutcome(o);
    armDeadline();
}

void ClassicCycle::followLapses()
{
    // Requests the tracker gave up are given up by the judge too: their
    // answers may still come, as late ones, and go to no one else.
    const int waiting = m_tracker.Waiting();
    while (m_asked.size() > waiting) {
        if (m_waiting) {
            Judge &judge = m_link->judge();
            Judge::Step step = judge.lapsed(nowUs());
            // A frame held until now may be taken by it still (then the
            // judge is done with it); otherwise it is given up.
            if (step.verdict != Judge::Verdict::Answer && step.verdict != Judge::Verdict::Exception
                && step.verdict != Judge::Verdict::Differs)
                judge.abandoned(nowUs());
            step.verdict = Judge::Verdict::Pending;
            m_waiting = false;
            m_asked.removeFirst();
            apply(step);
        } else {
            m_asked.removeFirst();
        }
    }
    if (m_asked.isEmpty())
        m_reask->stop();
    judgeNext();
    if (!m_pressed.isEmpty() && !m_waiting)
        m_release->start();
}

Credit ClassicCycle::creditOf(const QByteArray &frame)
{
    // The take holds the frames in the order they came, as the judge heard
    // them (a frame with an adapter's copy of the request in front was
    // heard without it). The first frame heard that the take holds begins
    // what it holds; frames heard before it went to no take.
    // (A scrap of a few bytes would be found anywhere: it begins nothing.)
    constexpr int kShortestFrame = 4;
    int first = -1;
    for (int i = 0; i < m_heard.size() && first < 0; ++i)
        if (m_heard.at(i).bytes.size() >= kShortestFrame && frame.contains(m_heard.at(i).bytes))
            first = i;
    if (first < 0)
        return {};
    int end = first;
    qsizetype at = 0;
    while (end < m_heard.size()) {
        const qsizetype found = frame.indexOf(m_heard.at(end).bytes, at);
        if (found < 0)
            break;
        at = found + m_heard.at(end).bytes.size();
        ++end;
    }
    const Heard h = m_heard.at(first);
    m_heard.remove(0, end);
    // One frame, as heard: the judge's verdict. Several glued into one
    // take are one frame to the tracker (which cannot read it): no verdict.
    const bool whole = frame == h.bytes || (frame.startsWith(m_lastSent) && frame.mid(m_lastSent.size()) == h.bytes);
    if (end - first != 1 || !whole || !h.decided)
        return {};
    return h.credit;
}

} // namespace kt::link
