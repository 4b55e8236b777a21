#include "link/judge.h"

#include <algorithm>
#include <cstdlib>

#include "codec/codec.h"

namespace kt::link {

namespace {

// Unasked frames kept for learning their period.
constexpr int kUnaskedKept = 6;
// Ask-again verdicts are not given for a period shorter than this: the
// frames would come too thick to keep a request clear of them anyway.
constexpr qint64 kShortestPeriodUs = 20000;

quint8 At(const QByteArray &b, int i) { return static_cast<quint8>(b.at(i)); }

quint16 WordAt(const QByteArray &b, int i) { return static_cast<quint16>(At(b, i) << 8 | At(b, i + 1)); }

bool Valid(const QByteArray &frame)
{
    return frame.size() >= 4 && CheckCRC(frame, static_cast<quint16>(frame.size()));
}

} // namespace

int FrameLength(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return 0;
    const quint8 function = At(bytes, 1);
    if (function & modbus::kExceptionFlag)
        return modbus::kExceptionBytes;
    if (function == modbus::kWriteSingle)
        return modbus::kWriteEchoBytes;
    if (function == modbus::kReadHolding) {
        if (bytes.size() < 3)
            return 0;
        return 5 + At(bytes, 2);
    }
    return -1;
}

const char *EventName(LineEvent::Kind kind)
{
    switch (kind) {
    case LineEvent::Sent: return "sent";
    case LineEvent::Received: return "received";
    case LineEvent::Judged: return "answer";
    case LineEvent::Dropped: return "dropped";
    case LineEvent::Late: return "late";
    case LineEvent::Unasked: return "unasked";
    case LineEvent::RateChanged: return "rate";
    case LineEvent::Lost: return "lost";
    }
    return "";
}

Judge::Step Judge::sent(const Request &request, qint64 atUs, qint32 rate)
{
    Step step;
    dropHeld(atUs, QStringLiteral("before a request"), step);
    m_waiting = true;
    m_request = request;
    m_sentUs = atUs;
    m_rate = rate > 0 ? rate : 300;
    m_echoCut = false;
    return step;
}

void Judge::dropHeld(qint64 atUs, const QString &why, Step &step)
{
    if (m_held.isEmpty())
        return;
    LineEvent e;
    e.kind = LineEvent::Dropped;
    e.atUs = atUs;
    e.bytes = m_held;
    e.note = why;
    step.events << e;
    m_held.clear();
}

Judge::Step Judge::received(const QByteArray &bytes, qint64 atUs)
{
    Step step;
    if (bytes.isEmpty())
        return step;
    if (m_held.isEmpty())
        m_heldFirstUs = atUs;
    m_held += bytes;
    while (!m_held.isEmpty() && step.verdict != Verdict::AskAgain) {
        const QByteArray copy = m_request.frame();
        if (m_waiting && !m_echoCut && (m_request.isRead() || m_lineEchoes)) {
            // What could still be the adapter's copy of the request is
            // waited out; a whole copy is cut. (A read's answer never begins
            // like the read: its third byte is the count, the request's the
            // address's high byte, and 5 + that count is never 8 here.)
            if (m_held.size() < copy.size() && copy.startsWith(m_held))
                return step;
            if (m_held.startsWith(copy)) {
                m_held.remove(0, int(copy.size()));
                m_echoCut = true;
                continue;
            }
        }
        const int length = FrameLength(m_held);
        if (length == 0 || (length > 0 && m_held.size() < length))
            return step;   // the rest of the frame is still on its way
        const QByteArray frame = length > 0 ? m_held.left(length) : QByteArray();
        if (length < 0 || !Valid(frame)) {
            // Noise, or a frame spoilt on the line: everything held goes,
            // for no frame boundary can be trusted after it.
            const QByteArray noise = m_held;
            dropHeld(atUs, QStringLiteral("no frame"), step);
            if (m_waiting) {
                step.verdict = Verdict::Corrupt;
                step.answer = noise;
            }
            return step;
        }
        m_held.remove(0, length);
        judgeFrame(frame, m_heldFirstUs, atUs, step);
        m_heldFirstUs = atUs;
        if (step.verdict != Verdict::Pending && step.verdict != Verdict::AskAgain) {
            // Answered: what follows in the same take (the answer sent
            // twice, the module's own frame) is judged as coming after it.
            finished(atUs, true);
        }
    }
    if (step.verdict == Verdict::AskAgain)
        dropHeld(atUs, QStringLiteral("asked again"), step);
    return step;
}

Judge::Fit Judge::fits(const Request &request, const QByteArray &frame) const
{
    const quint8 station = At(frame, 0);
    if (request.station != 0 && station != request.station)
        return Fit::No;
    if (request.station == 0 && m_answerStation && station != *m_answerStation)
        return Fit::No;
    const quint8 function = At(frame, 1);
    if (function == (request.function | modbus::kExceptionFlag))
        return Fit::Exception;
    if (function != request.function)
        return Fit::No;
    if (request.isRead())
        return At(frame, 2) == 2 * request.word ? Fit::Yes : Fit::No;
    if (WordAt(frame, 2) != request.address)
        return Fit::No;
    return WordAt(frame, 4) == request.word ? Fit::Yes : Fit::Differs;
}

qint64 Judge::periodToleranceUs() const
{
    return std::max(m_settings.toleranceUs, m_periodUs ? *m_periodUs / 10 : 0);
}

std::optional<qint64> Judge::nextOwnUs(qint64 fromUs) const
{
    if (!m_periodUs || m_unasked.isEmpty())
        return std::nullopt;
    const qint64 last = m_unasked.last().atUs;
    if (fromUs <= last)
        return last + *m_periodUs;
    const qint64 k = (fromUs - last + *m_periodUs - 1) / *m_periodUs;
    return last + k * *m_periodUs;
}

bool Judge::sendsByItself(qint64 nowUs) const
{
    return !m_unasked.isEmpty() && nowUs - m_unasked.last().atUs < m_settings.forgetUnaskedUs;
}

bool Judge::couldBeOwn(const QByteArray &frame, qint64 firstUs) const
{
    if (!sendsByItself(firstUs))
        return false;
    const Unasked &u = m_unasked.last();
    if (At(frame, 0) != u.station || At(frame, 1) != u.function || At(frame, 2) != u.count)
        return false;   // the module's own frames look otherwise
    if (m_periodUs && *m_periodUs >= kShortestPeriodUs) {
        const qint64 tol = periodToleranceUs();
        const std::optional<qint64> due = nextOwnUs(firstUs - tol);
        return due && std::llabs(firstUs - *due) <= tol;
    }
    // No period to go by: an answer comes at the module's usual delay. Until
    // that delay is known the frame is taken for the answer (and teaches it).
    if (!m_turnaroundUs)
        return false;
    const qint64 delay = firstUs - m_sentUs;
    const qint64 tol = std::max(m_settings.toleranceUs, *m_turnaroundUs / 4);
    return std::llabs(delay - *m_turnaroundUs) > tol;
}

void Judge::judgeFrame(const QByteArray &frame, qint64 firstUs, qint64 atUs, Step &step)
{
    LineEvent e;
    e.atUs = firstUs;
    e.bytes = frame;
    if (m_waiting) {
        const Fit fit = fits(m_request, frame);
        if (fit == Fit::Yes && m_request.isRead() && couldBeOwn(frame, firstUs)) {
            e.kind = LineEvent::Unasked;
            e.note = QStringLiteral("could be the answer: asked again");
            step.events << e;
            step.verdict = Verdict::AskAgain;
            return;
        }
        if (fit != Fit::No) {
            e.kind = LineEvent::Judged;
            e.request = m_request;
            step.events << e;
            step.answer = frame;
            step.verdict = fit == Fit::Yes ? Verdict::Answer
                         : fit == Fit::Exception ? Verdict::Exception : Verdict::Differs;
            if (m_request.isRead())
                m_lineEchoes = m_echoCut;
            if (m_request.station == 0 && !m_answerStation)
                m_answerStation = At(frame, 0);
            if (fit == Fit::Yes) {
                const qint64 delay = firstUs - m_sentUs;
                m_turnaroundUs = m_turnaroundUs ? (3 * *m_turnaroundUs + delay) / 4 : delay;
            }
            m_answered = true;
            (void)atUs;
            return;
        }
    }
    m_shadows.erase(std::remove_if(m_shadows.begin(), m_shadows.end(),
                                   [firstUs](const Shadow &s) { return s.untilUs < firstUs; }),
                    m_shadows.end());
    for (int i = 0; i < m_shadows.size(); ++i) {
        if (fits(m_shadows.at(i).request, frame) == Fit::No)
            continue;
        e.kind = LineEvent::Late;
        e.request = m_shadows.at(i).request;
        step.events << e;
        m_shadows.remove(i);   // its answer came: nothing more to wait for
        return;
    }
    e.kind = LineEvent::Unasked;
    step.events << e;
    noteUnasked(frame, firstUs);
}

void Judge::noteUnasked(const QByteArray &frame, qint64 firstUs)
{
    Unasked u;
    u.atUs = firstUs;
    u.station = At(frame, 0);
    u.function = At(frame, 1);
    u.count = frame.size() > 2 ? At(frame, 2) : 0;
    if (!m_unasked.isEmpty()) {
        const Unasked &p = m_unasked.last();
        if (p.station != u.station || p.function != u.function || p.count != u.count) {
            m_unasked.clear();   // another kind of frame: learn afresh
            m_periodUs.reset();
        }
    }
    m_unasked << u;
    if (m_unasked.size() > kUnaskedKept)
        m_unasked.removeFirst();
    // The period is the shortest gap between successive frames when every
    // gap is a whole number of it (frames that fell into a request's window
    // were not seen as the module's own and leave a double gap).
    if (m_unasked.size() < 3)
        return;
    qint64 shortest = 0;
    for (int i = 1; i < m_unasked.size(); ++i) {
        const qint64 gap = m_unasked.at(i).atUs - m_unasked.at(i - 1).atUs;
        if (shortest == 0 || gap < shortest)
            shortest = gap;
    }
    if (shortest <= 0) {
        m_periodUs.reset();
        return;
    }
    const qint64 tol = std::max(m_settings.toleranceUs, shortest / 10);
    for (int i = 1; i < m_unasked.size(); ++i) {
        const qint64 gap = m_unasked.at(i).atUs - m_unasked.at(i - 1).atUs;
        const qint64 k = (gap + shortest / 2) / shortest;
        if (std::llabs(gap - k * shortest) > tol * k) {
            m_periodUs.reset();   // no steady period: the frames come at random
            return;
        }
    }
    m_periodUs = shortest;
}

Judge::Step Judge::lapsed(qint64 atUs)
{
    Step step;
    if (!m_held.isEmpty() && m_waiting) {
        step.verdict = Verdict::Corrupt;
        step.answer = m_held;
        dropHeld(atUs, QStringLiteral("cut short"), step);
    }
    // Its answer may still come: until it does, the request casts a shadow.
    Shadow s;
    s.request = m_request;
    s.untilUs = m_sentUs + m_settings.lateUs;
    m_shadows.erase(std::remove_if(m_shadows.begin(), m_shadows.end(),
                                   [&](const Shadow &o) { return o.request == s.request; }),
                    m_shadows.end());
    m_shadows << s;
    return step;
}

void Judge::finished(qint64 atUs, bool answered)
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_answered = false;
    // A lapsed attempt's shadow stays as lapsed() set it; an answered
    // request is watched a moment longer for the same answer twice.
    const bool shadowed = std::any_of(m_shadows.cbegin(), m_shadows.cend(),
                                      [&](const Shadow &s) { return s.request == m_request; });
    if (!shadowed) {
        Shadow s;
        s.request = m_request;
        s.untilUs = answered ? atUs + m_settings.repeatUs : m_sentUs + m_settings.lateUs;
        m_shadows << s;
    }
    m_shadows.erase(std::remove_if(m_shadows.begin(), m_shadows.end(),
                                   [atUs](const Shadow &s) { return s.untilUs <= atUs; }),
                    m_shadows.end());
}

qint64 Judge::clearAtUs(const Request &request, qint64 nowUs, qint32 rate) const
{
    qint64 at = nowUs;
    for (const Shadow &s : m_shadows)
        if (s.untilUs > at && s.request.answeredAlike(request))
            at = s.untilUs;
    if (!m_periodUs || *m_periodUs < kShortestPeriodUs || !sendsByItself(at))
        return at;
    // Keep the request's window (its write, the module's turnaround and the
    // answer) clear of the module's next own frame. 9600 baud, one
    // register: 8.3 + 100 + 3.6 + 7.3 = 119 ms of a 300 ms period.
    const qint32 r = rate > 0 ? rate : 300;
    const qint64 window = modbus::lineTimeUs(modbus::kRequestBytes, r) + modbus::kModuleTurnaroundMs * 1000
                        + modbus::interFrameUs(r) + modbus::lineTimeUs(request.answerBytes(), r);
    const qint64 tol = periodToleranceUs();
    const qint64 own = modbus::lineTimeUs(5 + m_unasked.last().count, r);
    if (window + 2 * tol + own >= *m_periodUs)
        return at;   // no gap wide enough: the judge tells them apart
    const std::optional<qint64> due = nextOwnUs(at - own - tol);
    if (due && *due - tol < at + window)
        at = *due + own + tol;
    return at;
}

void Judge::reset(bool otherLine)
{
    m_held.clear();
    m_shadows.clear();
    m_unasked.clear();
    m_periodUs.reset();
    m_turnaroundUs.reset();
    m_waiting = false;
    m_answered = false;
    if (otherLine) {
        m_answerStation.reset();
        m_lineEchoes = false;
    }
}

} // namespace kt::link
