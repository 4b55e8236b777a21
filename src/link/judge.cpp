#include "link/judge.h"

#include <algorithm>
#include <cstdlib>

#include "codec/codec.h"
#include "protocol/registers.h"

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

// The module's own frames report its live value as the answer to a read of
// that one register would: function 03, two data bytes.
bool OwnShaped(const QByteArray &frame)
{
    return frame.size() == modbus::readAnswerBytes(1) && At(frame, 1) == modbus::kReadHolding && At(frame, 2) == 2;
}

// A read that the module's own frames answer as truly as its answer does.
bool ReadsLiveValue(const Request &request)
{
    return request.isRead() && request.address == reg::kLive && request.word == 1;
}

} // namespace

int FrameLength(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return 0;
    const quint8 function = At(bytes, 1);
    if (function & modbus::kExceptionFlag)
        return modbus::kExceptionBytes;
    if (function != modbus::kReadHolding)
        return function == modbus::kWriteSingle ? modbus::answerBytes(function, 0) : -1;
    if (bytes.size() < 3)
        return 0;
    // A read's answer says its length in its byte count: two bytes a
    // register, one to 125 of them. Any other count begins no frame.
    const int count = At(bytes, 2);
    const int length = count % 2 == 0 ? modbus::answerBytes(function, count / 2) : 0;
    return length > 0 ? length : -1;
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
    case LineEvent::Lapsed: return "lapsed";
    case LineEvent::RateChanged: return "rate";
    case LineEvent::Lost: return "lost";
    }
    return "";
}

Judge::Step Judge::sent(const Request &request, qint64 atUs, qint32 rate)
{
    Step step;
    // A frame begun before the write and still arriving (the module's own,
    // in flight) is kept and judged when whole: it cannot be the answer.
    // Anything else held is noise.
    const int length = FrameLength(m_held);
    const qint32 r = rate > 0 ? rate : 300;
    if (length > 0 && m_held.size() < length && atUs - m_heldLastUs <= modbus::interFrameUs(r))
        m_heldBeforeSent = true;
    else
        dropHeld(atUs, QStringLiteral("before a request"), step);
    if (m_prior)
        askPriorAgain(atUs, false, step);
    m_waiting = true;
    m_request = request;
    m_sentUs = atUs;
    m_rate = rate > 0 ? rate : 300;
    m_echoCut = false;
    m_candidate.clear();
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
    m_heldBeforeSent = false;
}

Judge::Step Judge::received(const QByteArray &bytes, qint64 atUs)
{
    Step step = take(bytes, atUs);
    // Bytes that made the next read's attempt fail leave nothing that shows
    // the module heard it.
    if (m_prior && (step.verdict == Verdict::Corrupt || step.verdict == Verdict::AskAgain))
        askPriorAgain(atUs, false, step);
    return step;
}

Judge::Step Judge::take(const QByteArray &bytes, qint64 atUs)
{
    Step step;
    if (bytes.isEmpty())
        return step;
    if (m_held.isEmpty())
        m_heldFirstUs = atUs;
    m_heldLastUs = atUs;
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
            if (m_waiting && !m_candidate.isEmpty()) {
                // Right behind a frame held for confirmation: that frame
                // and the spoilt one may each have been the answer.
                m_candidate.clear();
                step.verdict = Verdict::AskAgain;
            } else if (m_waiting) {
                step.verdict = Verdict::Corrupt;
                step.answer = noise;
            }
            return step;
        }
        m_held.remove(0, length);
        // A frame begun before the write is stamped before it.
        const qint64 firstUs = m_heldBeforeSent ? std::min(m_heldFirstUs, m_sentUs - 1) : m_heldFirstUs;
        m_heldBeforeSent = false;
        judgeFrame(frame, firstUs, atUs, step);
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

qint64 Judge::turnaroundToleranceUs() const
{
    return std::max(m_settings.toleranceUs, m_turnaroundUs ? *m_turnaroundUs / 4 : 0);
}

qint64 Judge::behindUs() const
{
    // 9600 baud: 3.65 + 1.04 + 1 = 5.7 ms; 115200: 1.75 + 0.09 + 1 = 2.8 ms.
    return modbus::interFrameUs(m_rate) + modbus::lineTimeUs(1, m_rate) + m_settings.behindSlackUs;
}

Judge::Own Judge::couldBeOwn(const QByteArray &frame, qint64 firstUs) const
{
    if (!sendsByItself(firstUs))
        return OwnShaped(frame) ? Own::Unknown : Own::No;
    const Unasked &u = m_unasked.last();
    if (At(frame, 0) != u.station || At(frame, 1) != u.function || At(frame, 2) != u.count)
        return Own::No;   // the module's own frames look otherwise
    if (m_periodUs && *m_periodUs >= kShortestPeriodUs) {
        const qint64 tol = periodToleranceUs();
        const std::optional<qint64> due = nextOwnUs(firstUs - tol);
        return due && std::llabs(firstUs - *due) <= tol ? Own::Likely : Own::No;
    }
    // No period to go by: an answer comes at the module's usual delay.
    if (m_turnaroundUs) {
        const qint64 delay = firstUs - m_sentUs;
        if (std::llabs(delay - *m_turnaroundUs) > turnaroundToleranceUs())
            return Own::Likely;
    }
    return Own::Maybe;
}

std::optional<qint64> Judge::confirmAtUs() const
{
    if (m_candidate.isEmpty())
        return std::nullopt;
    return m_candidateUntilUs;
}

Judge::Step Judge::confirm(qint64 atUs)
{
    Step step = confirmHeld(atUs);
    if (m_prior && step.verdict == Verdict::AskAgain)
        askPriorAgain(atUs, false, step);
    return step;
}

Judge::Step Judge::confirmHeld(qint64 atUs)
{
    Step step;
    if (m_candidate.isEmpty() || !m_waiting)
        return step;
    if (!m_held.isEmpty()) {
        // A frame has begun behind it: that frame decides, once whole.
        m_candidateUntilUs = std::max(m_candidateUntilUs, atUs + modbus::lineTimeUs(m_request.answerBytes(), m_rate)
                                                              + behindUs());
        return step;
    }
    const QByteArray frame = m_candidate;
    m_candidate.clear();
    if (m_candidateKind == Held::OddRepeat) {
        // Nothing behind it, at no delay the module answers with: it may
        // be the answer or the last one again.
        LineEvent e;
        e.kind = LineEvent::Late;
        e.atUs = m_candidateFirstUs;
        e.bytes = frame;
        e.request = m_request;
        e.note = QStringLiteral("could be the last answer again: asked again");
        step.events << e;
        step.verdict = Verdict::AskAgain;
        return step;
    }
    answer(frame, m_candidateFirstUs, Fit::Yes, step);
    finished(atUs, true);
    return step;
}

void Judge::hold(const QByteArray &frame, qint64 firstUs, qint64 untilUs, Held kind)
{
    m_candidate = frame;
    m_candidateFirstUs = firstUs;
    m_candidateUntilUs = untilUs;
    m_candidateKind = kind;
    m_candidateBehind = false;
}

int Judge::repeatOf(const QByteArray &frame, qint64 firstUs) const
{
    // The same request again is answered alike by its answer and by the
    // last one sent twice: whichever it is, it says what the register holds.
    for (int i = 0; i < m_shadows.size(); ++i) {
        const Shadow &s = m_shadows.at(i);
        if (s.answered && s.untilUs >= firstUs && s.answer == frame && !(s.request == m_request))
            return i;
    }
    return -1;
}

void Judge::repeated(int shadow, const QByteArray &frame, qint64 firstUs, Step &step)
{
    LineEvent e;
    e.kind = LineEvent::Late;
    e.atUs = firstUs;
    e.bytes = frame;
    e.request = m_shadows.at(shadow).request;
    e.note = QStringLiteral("the answer again");
    step.events << e;
    m_shadows.remove(shadow);   // its copy came: nothing more to wait for
}

void Judge::answer(const QByteArray &frame, qint64 firstUs, Fit fit, Step &step, bool learn)
{
    // The module answered the read written ahead: it heard that read whole,
    // so nothing of its own was on the line behind the held answer.
    if (m_prior)
        takePrior(firstUs, step);
    LineEvent e;
    e.kind = LineEvent::Judged;
    e.atUs = firstUs;
    e.bytes = frame;
    e.request = m_request;
    step.events << e;
    step.answer = frame;
    step.verdict = fit == Fit::Yes ? Verdict::Answer : fit == Fit::Exception ? Verdict::Exception : Verdict::Differs;
    m_lastAnswer = frame;
    if (m_request.isRead())
        m_lineEchoes = m_echoCut;
    if (!learn)
        return;
    if (m_request.station == 0 && !m_answerStation)
        m_answerStation = At(frame, 0);
    if (fit == Fit::Yes && !m_retried) {
        const qint64 delay = firstUs - m_sentUs;
        m_turnaroundUs = m_turnaroundUs ? (3 * *m_turnaroundUs + delay) / 4 : delay;
    }
    m_answered = true;
}

void Judge::askAgainFor(LineEvent e, Step &step)
{
    m_candidate.clear();
    e.kind = LineEvent::Unasked;
    e.note = QStringLiteral("could be the answer: asked again");
    step.events << e;
    step.verdict = Verdict::AskAgain;
}

void Judge::judgeFrame(const QByteArray &frame, qint64 firstUs, qint64 atUs, Step &step)
{
    if (m_prior && judgeForPrior(frame, firstUs, step))
        return;
    LineEvent e;
    e.atUs = firstUs;
    e.bytes = frame;
    // The answer cannot begin before the request was written, nor be whole
    // before the module could have heard the request end (3.5 characters)
    // and sent it (its own time on the line): where the module sends by
    // itself, a frame whole sooner was already on its way. On a line whose
    // answers have come well after 3.5 characters (a real line, a serial
    // server; not routines that answer at once), a frame begun sooner than
    // that was on its way too (9600: an own frame begun 2 ms after the
    // write, where the module cannot begin before 3.6 ms).
    const qint64 wholeAfter = atUs - m_sentUs;
    const qint64 gap = modbus::interFrameUs(m_rate);
    const bool tooEarly = firstUs < m_sentUs
        || (sendsByItself(firstUs) && wholeAfter < gap + modbus::lineTimeUs(frame.size(), m_rate))
        || (m_turnaroundUs && *m_turnaroundUs >= 2 * gap && firstUs - m_sentUs < gap);
    if (m_waiting && !tooEarly) {
        const Fit fit = fits(m_request, frame);
        if (fit == Fit::Yes && !m_candidate.isEmpty() && frame != m_candidate && m_candidateKind != Held::Own) {
            if (m_request.isRead() && couldBeOwn(frame, firstUs) != Own::No) {
                // The last answer again and this one the answer, or the
                // answer and this one the module's own: no telling.
                askAgainFor(e, step);
                return;
            }
            // The frame held was the last answer again after all: it goes
            // to its own request, and this one is judged on its own.
            const int shadow = repeatOf(m_candidate, m_candidateFirstUs);
            if (shadow >= 0)
                repeated(shadow, m_candidate, m_candidateFirstUs, step);
            m_candidate.clear();
        }
        if (fit == Fit::Yes && m_request.isRead() && m_candidate.isEmpty()) {
            const int shadow = repeatOf(frame, firstUs);
            if (shadow >= 0) {
                // The last answer again, or this one saying the same: the
                // module's usual delay tells, and a frame right behind it.
                const qint64 delay = firstUs - m_sentUs;
                const qint64 tol = turnaroundToleranceUs();
                if (m_turnaroundUs && delay < *m_turnaroundUs - tol) {
                    repeated(shadow, frame, firstUs, step);
                    return;
                }
                const bool usual = m_turnaroundUs && delay <= *m_turnaroundUs + tol;
                // If it was the last answer again, this one's answer still
                // begins at the module's usual time: held until then.
                qint64 until = atUs + behindUs();
                if (m_turnaroundUs)
                    until = std::max(until, m_sentUs + *m_turnaroundUs + tol + modbus::lineTimeUs(1, m_rate));
                hold(frame, firstUs, until, usual ? Held::Repeat : Held::OddRepeat);
                return;
            }
        }
        const Own own = fit == Fit::Yes && m_request.isRead() ? couldBeOwn(frame, firstUs) : Own::No;
        if (fit == Fit::Yes && !m_candidate.isEmpty() && frame == m_candidate) {
            // The same bytes twice (the answer sent again, or the module's
            // own frame saying the same): whichever was the answer, it says
            // this.
            const QByteArray candidate = m_candidate;
            m_candidate.clear();
            answer(candidate, m_candidateFirstUs, Fit::Yes, step);
            e.kind = LineEvent::Late;
            e.request = m_request;
            step.events << e;
            return;
        }
        if (own == Own::Unknown && ReadsLiveValue(m_request)) {
            // Either frame carries the live value; neither teaches anything.
            answer(frame, firstUs, fit, step, false);
            return;
        }
        if (own == Own::Likely || ((own == Own::Maybe || own == Own::Unknown) && !m_candidate.isEmpty())) {
            // Two frames that could each be the answer, or one where the
            // module's own was due: asking again is safer than a guess.
            askAgainFor(e, step);
            return;
        }
        if (own == Own::Maybe) {
            // Another frame right behind it would begin within 3.5
            // characters and be whole after its own time on the line.
            hold(frame, firstUs,
                 atUs + modbus::interFrameUs(m_rate) + modbus::lineTimeUs(frame.size(), m_rate) + m_settings.toleranceUs,
                 Held::Own);
            return;
        }
        if (own == Own::Unknown) {
            qint64 until = atUs + behindUs();
            // Sooner than the module answers: if this was its own frame,
            // its answer is still to begin.
            const qint64 tol = turnaroundToleranceUs();
            if (m_turnaroundUs && firstUs - m_sentUs < *m_turnaroundUs - tol)
                until = std::max(until, m_sentUs + *m_turnaroundUs + tol + modbus::lineTimeUs(1, m_rate));
            hold(frame, firstUs, until, Held::Own);
            m_candidateBehind = true;
            return;
        }
        if (fit != Fit::No) {
            answer(frame, firstUs, fit, step);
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
        // An answered request's answer again, byte for byte, is a copy and
        // teaches nothing; another frame of its shape is the module's own.
        // (Taking a copy for an own frame would make the module's real own
        // frames look otherwise, and forget the station answers carry.)
        if (m_shadows.at(i).answered && frame != m_shadows.at(i).answer)
            noteUnasked(frame, firstUs);
        // Its answer came; another attempt's may still be on the way.
        if (--m_shadows[i].pending <= 0)
            m_shadows.remove(i);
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
    // The station answers were learnt to carry came on a frame nobody asked
    // for: the answer it was learnt from may have been one of these.
    if (m_answerStation && *m_answerStation == u.station)
        m_answerStation.reset();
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
    Step step = lapse(atUs);
    // The read written ahead went unanswered (or its answer was asked
    // again): the module may have been busy behind the held answer.
    if (m_prior)
        askPriorAgain(atUs, false, step);
    return step;
}

Judge::Step Judge::lapse(qint64 atUs)
{
    Step step;
    if (!m_candidate.isEmpty()) {
        if (m_held.isEmpty())
            return confirmHeld(atUs);
        // What began behind the frame held never became a frame.
        m_candidate.clear();
        step.verdict = Verdict::AskAgain;
        dropHeld(atUs, QStringLiteral("asked again"), step);
        return step;
    }
    m_retried = true;
    if (!m_held.isEmpty() && m_waiting) {
        step.verdict = Verdict::Corrupt;
        step.answer = m_held;
        dropHeld(atUs, QStringLiteral("cut short"), step);
    }
    // Its answer may still come: until it does, the request casts a shadow.
    // One shadow a request, counting its attempts still unanswered: the
    // first's late answer does not clear the way for the retry's.
    Shadow s;
    s.request = m_request;
    s.untilUs = m_sentUs + m_settings.lateUs;
    for (const Shadow &o : std::as_const(m_shadows))
        if (o.request == s.request && !o.answered && o.untilUs > atUs)
            s.pending += o.pending;
    m_shadows.erase(std::remove_if(m_shadows.begin(), m_shadows.end(),
                                   [&](const Shadow &o) { return o.request == s.request; }),
                    m_shadows.end());
    m_shadows << s;
    return step;
}

void Judge::finished(qint64 atUs, bool answered)
{
    if (m_prior) {
        // Given up before the read written ahead was answered.
        Step ignored;
        askPriorAgain(atUs, false, ignored);
    }
    if (!m_waiting)
        return;
    m_waiting = false;
    m_answered = false;
    m_retried = false;
    m_candidate.clear();
    // A lapsed attempt's shadow stays as lapsed() set it; an answered
    // request is watched a moment longer for the same answer twice.
    const bool shadowed = std::any_of(m_shadows.cbegin(), m_shadows.cend(),
                                      [&](const Shadow &s) { return s.request == m_request; });
    if (!shadowed) {
        Shadow s;
        s.request = m_request;
        s.untilUs = answered ? atUs + m_settings.repeatUs : m_sentUs + m_settings.lateUs;
        s.answered = answered;
        if (answered)
            s.answer = m_lastAnswer;
        m_shadows << s;
    }
    m_lastAnswer.clear();
    m_shadows.erase(std::remove_if(m_shadows.begin(), m_shadows.end(),
                                   [atUs](const Shadow &s) { return s.untilUs <= atUs; }),
                    m_shadows.end());
}

qint64 Judge::shadowedUntilUs(const Request &request, qint64 nowUs,
                              const std::function<bool(const Request &)> &counts) const
{
    qint64 at = nowUs;
    // An answered read's shadow holds nothing back: its answer sent again
    // is told by its bytes and its time (see judgeFrame).
    for (const Shadow &s : m_shadows)
        if (s.untilUs > at && s.request.answeredAlike(request) && !(s.answered && request.isRead())
            && (!counts || counts(s.request)))
            at = s.untilUs;
    return at;
}

qint64 Judge::clearAtUs(const Request &request, qint64 nowUs, qint32 rate) const
{
    qint64 at = shadowedUntilUs(request, nowUs);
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
    m_retried = false;
    m_candidate.clear();
    m_prior.reset();
    if (otherLine) {
        m_answerStation.reset();
        m_lineEchoes = false;
    }
}

bool Judge::canSendAhead(const Request &next, qint64 nowUs, qint32 rate) const
{
    return m_waiting && !m_prior && m_request.isRead() && !m_candidate.isEmpty() && m_candidateKind == Held::Own
        && m_candidateBehind && m_held.isEmpty() && !m_echoCut && !m_lineEchoes && !sendsByItself(nowUs)
        && next.isRead() && !next.answeredAlike(m_request) && next.answerBytes() != modbus::readAnswerBytes(1)
        && clearAtUs(next, nowUs, rate) <= nowUs;
}

Judge::Step Judge::sentAhead(const Request &next, qint64 atUs, qint32 rate)
{
    if (!canSendAhead(next, atUs, rate)) {
        // Not a case for it: the waiting request is given up, as the owner
        // would before any other write.
        finished(atUs, false);
        return sent(next, atUs, rate);
    }
    m_prior = PriorHeld{m_request, m_candidate, m_candidateFirstUs, m_sentUs, m_rate, m_retried};
    m_candidate.clear();
    m_candidateBehind = false;
    m_request = next;
    m_sentUs = atUs;
    m_rate = rate > 0 ? rate : 300;
    m_echoCut = false;
    m_answered = false;
    m_retried = false;
    m_lastAnswer.clear();
    m_waiting = true;
    return {};
}

std::optional<Request> Judge::prior() const
{
    if (!m_prior)
        return std::nullopt;
    return m_prior->request;
}

bool Judge::judgeForPrior(const QByteArray &frame, qint64 firstUs, Step &step)
{
    const Fit fit = fits(m_prior->request, frame);
    if (fit == Fit::No)
        return false;
    LineEvent e;
    e.atUs = firstUs;
    e.bytes = frame;
    e.request = m_prior->request;
    if (fit == Fit::Yes && frame == m_prior->frame) {
        // The same bytes again: whichever of the two was the answer, it
        // says this; the next read's answer still decides.
        e.kind = LineEvent::Late;
        e.note = QStringLiteral("the held answer again");
        step.events << e;
        return true;
    }
    // An exception can be the next read's refusal only once the module could
    // have heard that read: 9600 baud, 8.3 ms on the line and 3.6 ms of
    // silence after the write.
    if (fit == Fit::Exception
        && firstUs >= m_sentUs + modbus::lineTimeUs(modbus::kRequestBytes, m_rate) + modbus::interFrameUs(m_rate))
        return false;
    // Behind the held answer, a frame that could as well be the answer: the
    // held one may have been the module's own.
    e.kind = LineEvent::Unasked;
    e.note = QStringLiteral("could be the answer: asked again");
    step.events << e;
    askPriorAgain(firstUs, true, step);
    return true;
}

void Judge::takePrior(qint64 atUs, Step &step)
{
    const PriorHeld p = *m_prior;
    m_prior.reset();
    LineEvent e;
    e.kind = LineEvent::Judged;
    e.atUs = p.firstUs;
    e.bytes = p.frame;
    e.request = p.request;
    step.events << e;
    step.prior = Prior::Taken;
    step.priorAnswer = p.frame;
    // What answer() learns from an answer, from this one's own times.
    m_lineEchoes = false;
    if (p.request.station == 0 && !m_answerStation)
        m_answerStation = At(p.frame, 0);
    if (!p.retried) {
        const qint64 delay = p.firstUs - p.sentUs;
        m_turnaroundUs = m_turnaroundUs ? (3 * *m_turnaroundUs + delay) / 4 : delay;
    }
    addShadow(p.request, atUs + m_settings.repeatUs, true, p.frame);
}

void Judge::askPriorAgain(qint64 atUs, bool lapsedShadow, Step &step)
{
    const PriorHeld p = *m_prior;
    m_prior.reset();
    step.prior = Prior::AskAgain;
    if (lapsedShadow)
        addShadow(p.request, p.sentUs + m_settings.lateUs, false, {});
    else
        addShadow(p.request, atUs + m_settings.repeatUs, true, p.frame);
}

void Judge::addShadow(const Request &request, qint64 untilUs, bool answered, const QByteArray &answer)
{
    Shadow s;
    s.request = request;
    s.untilUs = untilUs;
    s.answered = answered;
    s.answer = answer;
    for (const Shadow &o : std::as_const(m_shadows))
        if (!answered && o.request == request && !o.answered && o.untilUs > untilUs - m_settings.lateUs)
            s.pending += o.pending;
    m_shadows.erase(std::remove_if(m_shadows.begin(), m_shadows.end(),
                                   [&](const Shadow &o) { return o.request == request; }),
                    m_shadows.end());
    m_shadows << s;
}

} // namespace kt::link
