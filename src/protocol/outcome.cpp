#include "protocol/outcome.h"

#include <QCoreApplication>

#include <algorithm>

#include "codec/codec.h"
#include "codec/modbus.h"
#include "protocol/registers.h"
#include "serial/tickcount.h"

namespace kt {

namespace {

// A drop line shows this much of the bytes' hex.
constexpr int kDroppedHexBytes = 64;
// Fraction and floor of the deadline's margin.
constexpr qint64 kMarginDivisor = 10;
constexpr qint64 kMarginFloorMs = 100;

quint8 At(const QByteArray &frame, int i) { return static_cast<quint8>(frame.at(i)); }
quint16 Word(const QByteArray &frame, int i) { return static_cast<quint16>(At(frame, i) << 8 | At(frame, i + 1)); }

bool IsWrite(const QByteArray &request)
{
    return request.size() >= 2 && At(request, 1) == modbus::kWriteSingle;
}

// True when at least `span` ms lie from `from` to `at` (tick arithmetic; a
// moment before `from` counts as not reached).
bool Reached(quint32 from, qint64 span, quint32 at)
{
    const quint32 elapsed = TicksSince(from, at);
    return elapsed < 0x80000000u && static_cast<qint64>(elapsed) >= span;
}

bool Before(quint32 a, quint32 b) { return a != b && TicksSince(a, b) < 0x80000000u; }

bool IsException(const QByteArray &frame)
{
    return frame.size() == modbus::kExceptionBytes && (At(frame, 1) & modbus::kExceptionFlag);
}

bool IsOneRegisterRead(const QByteArray &frame)
{
    return frame.size() == modbus::readAnswerBytes(1) && At(frame, 1) == modbus::kReadHolding
        && At(frame, 2) == 2;
}

enum class Fit { No, Echo, Yes };

// Whether `frame` (CRC valid) can be the answer to `request`.
Fit Fits(const QByteArray &request, const QByteArray &frame)
{
    if (request.size() < 2 || frame.size() < 2)
        return Fit::No;
    // On a shared line only the module addressed answers, with its own
    // station; another's frame (one sending by itself) answers nothing.
    if (At(request, 0) != 0 && At(frame, 0) != At(request, 0))
        return Fit::No;
    const quint8 function = At(request, 1);
    if (frame == request)   // a write's echo, or an adapter's copy of a read
        return function == modbus::kWriteSingle ? Fit::Yes : Fit::Echo;
    if (IsException(frame) && At(frame, 1) == (function | modbus::kExceptionFlag))
        return Fit::Yes;
    if (function == modbus::kReadHolding && At(frame, 1) == modbus::kReadHolding && frame.size() >= 3
        && frame.size() == 5 + At(frame, 2))
        return Fit::Yes;
    if (function == modbus::kWriteSingle && At(frame, 1) == modbus::kWriteSingle
        && frame.size() == modbus::kWriteEchoBytes)
        return Fit::Yes;
    return Fit::No;
}

QString Named(const ReplyTracker::Request &r)
{
    return r.valueText.isEmpty() ? r.group : r.group + QStringLiteral(" = ") + r.valueText;
}

// The list fields a read of `kind` shows; greyed when the read got no answer.
void MarkNotCurrent(qint32 kind, FieldUpdates &f)
{
    switch (kind) {
    case kReplyModuleBaud: f.btCurrent = false; break;
    case kReplyInputType: f.sensorCurrent = false; break;
    case kReplyAutoSendProtocol: f.protocolCurrent = false; break;
    case kReplyAutoSendState: f.autosenden = kAutoSendUnknown; break;
    default: break;
    }
}

} // namespace

void Outcome::append(const Outcome &o)
{
    for (int i : o.receivedLines)
        receivedLines << static_cast<int>(lines.size()) + i;
    meanings += o.meanings;
    for (int i : o.unansweredLines)
        unansweredLines << static_cast<int>(lines.size()) + i;
    lines += o.lines;
    const FieldUpdates &u = o.fields;
    if (u.CH1) fields.CH1 = u.CH1;
    if (u.device) fields.device = u.device;
    if (u.fhGPRSaddr) fields.fhGPRSaddr = u.fhGPRSaddr;
    if (u.just1) fields.just1 = u.just1;
    if (u.SNEDTIME) fields.SNEDTIME = u.SNEDTIME;
    if (u.bt) fields.bt = u.bt;
    if (u.sensor) fields.sensor = u.sensor;
    if (u.Frame3) fields.Frame3 = u.Frame3;
    if (u.protocol) fields.protocol = u.protocol;
    if (u.autosenden) fields.autosenden = u.autosenden;
    if (u.btCurrent) fields.btCurrent = u.btCurrent;
    if (u.sensorCurrent) fields.sensorCurrent = u.sensorCurrent;
    if (u.protocolCurrent) fields.protocolCurrent = u.protocolCurrent;
    if (o.LastValue) LastValue = o.LastValue;
    decoded += o.decoded;
    dropped += o.dropped;
    unanswered += o.unanswered;
    if (o.rateConfirmed) rateConfirmed = o.rateConfirmed;
    if (o.stationConfirmed) stationConfirmed = o.stationConfirmed;
    if (o.rateProof) rateProof = o.rateProof;
}

int LongestAnswerBytes(const QByteArray &request)
{
    return std::max(modbus::kExceptionBytes, modbus::answerBytes(request));
}

qint32 ReplyDeadlineMs(const ReplyTiming &t, const QByteArray &request)
{
    const qint64 bytes = 2 * static_cast<qint64>(request.size()) + LongestAnswerBytes(request);
    const qint64 lineMs = (modbus::lineTimeUs(bytes, t.rate) + 999) / 1000;
    const qint64 sum = lineMs + modbus::kModuleTurnaroundMs + t.frameGapMs + 2 * static_cast<qint64>(t.pollMs)
        + t.replyTimerMs;
    return static_cast<qint32>(sum + std::max(kMarginFloorMs, sum / kMarginDivisor));
}

QString DroppedMonitorLine(const QByteArray &bytes)
{
    QString hex = GetHEXString(bytes.left(kDroppedHexBytes));
    if (bytes.size() > kDroppedHexBytes)
        hex += QStringLiteral(" …");
    return QCoreApplication::translate("protocol", "丢弃: 校验错误 (%1 字节) ").arg(bytes.size()) + hex;
}

QString SeveralAnsweringLine()
{
    return QCoreApplication::translate("protocol", "多个模块在应答站地址 0: 请选定一个站地址, 或巡检总线 (工具 → 总线巡检…)");
}

QVector<TakenFrame> SplitTaken(const QByteArray &bytes, quint32 firstByteTick, const QVector<FrameMark> &marks)
{
    const QVector<TakenFrame> whole{{bytes, firstByteTick}};
    auto valid = [](const QByteArray &b) {
        return b.size() >= 2 && b.size() <= 0xFFFF && CheckCRC(b, static_cast<quint16>(b.size()));
    };
    if (marks.isEmpty() || valid(bytes))
        return whole;
    QVector<TakenFrame> pieces;
    int from = 0;
    quint32 tick = firstByteTick;
    for (const FrameMark &m : marks) {
        if (m.offset <= from || m.offset >= bytes.size())
            return whole;
        pieces.append({bytes.mid(from, m.offset - from), tick});
        from = m.offset;
        tick = m.firstByteTick;
    }
    pieces.append({bytes.mid(from), tick});
    for (const TakenFrame &p : pieces)
        if (!valid(p.bytes))
            return whole;
    return pieces;
}

void ReplyTracker::Sent(const Request &request, quint32 now)
{
    Entry e;
    e.request = request;
    e.sentTick = now;
    m_entries << e;
    m_lastSent = request.frame;
    m_liveMode = request.ReplyKind == kReplyLiveValue;
}

int ReplyTracker::Waiting() const
{
    return static_cast<int>(std::count_if(m_entries.cbegin(), m_entries.cend(),
                                          [](const Entry &e) { return !e.lapsed; }));
}

Outcome ReplyTracker::Lapse(Entry &e)
{
    Outcome o;
    e.lapsed = true;
    // A dropped frame was this request's outcome already; a second line
    // would say the module kept silent, which it did not.
    if (!e.sawDrop) {
        o.unansweredLines << static_cast<int>(o.lines.size());
        o.lines << QCoreApplication::translate("protocol", "无应答: %1 (%2, %3 s)")
                       .arg(e.request.group, e.request.where,
                            QString::number(e.request.deadlineMs / 1000.0, 'f', 1));
        o.unanswered = 1;
    }
    if (!IsWrite(e.request.frame))
        MarkNotCurrent(e.request.ReplyKind, o.fields);
    if (e.request.rateProof)
        o.rateProof = false;
    return o;
}

Outcome ReplyTracker::Expire(quint32 now, bool receiving)
{
    Outcome o;
    for (Entry &e : m_entries) {
        if (e.lapsed || e.request.endedElsewhere || !Reached(e.sentTick, e.request.deadlineMs, now))
            continue;
        if (receiving)
            break;
        o.append(Lapse(e));
    }
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [now](const Entry &e) {
                                       return e.lapsed
                                           && Reached(e.sentTick, 2 * static_cast<qint64>(e.request.deadlineMs), now);
                                   }),
                    m_entries.end());
    return o;
}

Outcome ReplyTracker::Ended(const QByteArray &request)
{
    Outcome o;
    const auto e = std::find_if(m_entries.begin(), m_entries.end(),
                                [&](const Entry &x) { return !x.lapsed && x.request.frame == request; });
    if (e == m_entries.end())
        return o;
    o.append(Lapse(*e));
    m_entries.erase(e);
    if (request == m_lastSent)
        m_liveMode = false;
    return o;
}

Outcome ReplyTracker::LapseAll()
{
    Outcome o;
    for (Entry &e : m_entries)
        if (!e.lapsed)
            o.append(Lapse(e));
    m_entries.clear();
    m_liveMode = false;
    return o;
}

std::optional<quint32> ReplyTracker::NextWakeMs(quint32 now) const
{
    std::optional<quint32> next;
    for (const Entry &e : m_entries) {
        if (e.request.endedElsewhere && !e.lapsed)
            continue;
        const qint64 span = e.lapsed ? 2 * static_cast<qint64>(e.request.deadlineMs) : e.request.deadlineMs;
        const quint32 elapsed = TicksSince(e.sentTick, now);
        const qint64 left = elapsed >= 0x80000000u ? span : std::max<qint64>(0, span - elapsed);
        if (!next || left < *next)
            next = static_cast<quint32>(left);
    }
    return next;
}

Outcome ReplyTracker::Judge(const Entry &e, const QByteArray &frame, const ReplyContext &context)
{
    Outcome o;
    o.decoded = 1;
    const Request &r = e.request;
    const bool write = IsWrite(r.frame);
    const QString failed = write ? QCoreApplication::translate("protocol", "设置失败: ") : QCoreApplication::translate("protocol", "读取失败: ");
    if (IsException(frame)) {
        o.lines << failed + Named(r) + QCoreApplication::translate("protocol", " (异常: ") + ExceptionName(At(frame, 2))
                       + QLatin1Char(')');
        if (!write)
            MarkNotCurrent(r.ReplyKind, o.fields);
        if (r.rateProof)
            o.rateProof = false;
        return o;
    }
    if (write) {
        if (frame != r.frame) {
            o.lines << QCoreApplication::translate("protocol", "设置未确认: 回应与请求不符 (%1)").arg(Named(r));
            return o;
        }
        o.lines << QCoreApplication::translate("protocol", "设置成功: ") + Named(r);
        const quint16 address = Word(r.frame, 2);
        const quint16 value = Word(r.frame, 4);
        if (address == reg::kAutoSend)
            o.fields.autosenden = value == 0 ? kAutoSendOff : kAutoSendOn;
        if (address == reg::kBaud)
            o.rateConfirmed = value;
        if (address == reg::kStation && At(r.frame, 0) != 0)
            o.stationConfirmed = value;
        return o;
    }
    if (!IsOneRegisterRead(frame)) {
        o.lines << failed + Named(r) + QCoreApplication::translate("protocol", " (回应与请求不符)");
        MarkNotCurrent(r.ReplyKind, o.fields);
        if (r.rateProof)
            o.rateProof = false;
        return o;
    }
    const ReplyResult d = DecodeReply(frame, r.ReplyKind, context);
    o.fields = d.fields;
    if (d.LastValue != context.LastValue)
        o.LastValue = d.LastValue;
    if (r.rateProof)
        o.rateProof = true;
    return o;
}

void ReplyTracker::Resent(quint32 now)
{
    for (Entry &e : m_entries) {
        if (!e.lapsed) {
            e.sentTick = now;
            return;
        }
    }
}

Outcome ReplyTracker::Received(const QByteArray &taken, quint32 firstByteTick, const ReplyContext &context,
                               const Credit &credit)
{
    Outcome o;
    // Requests whose deadline had passed when this frame began (allowing one
    // poll for when its first byte was seen) lapse before it is judged.
    for (Entry &e : m_entries)
        if (!e.lapsed && !e.request.endedElsewhere
            && Reached(e.sentTick, static_cast<qint64>(e.request.deadlineMs) + e.request.pollMs, firstByteTick))
            o.append(Lapse(e));

    const QByteArray frame = StripAdapterEcho(taken, m_lastSent);
    // A write's echo from the module is the same bytes as an adapter's copy
    // of the request. When what follows the copy answers nothing that waits,
    // the copy was the module's echo: judge it, then the rest on its own.
    if (frame.size() != taken.size() && IsWrite(m_lastSent)) {
        const auto head = std::find_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return !e.lapsed; });
        const bool restFits = head != m_entries.end() && CheckCRC(frame, static_cast<quint16>(frame.size()))
            && Fits(head->request.frame, frame) == Fit::Yes;
        if (head != m_entries.end() && head->request.frame == m_lastSent && !restFits) {
            o.append(Received(m_lastSent, firstByteTick, context));
            o.append(Received(frame, firstByteTick, context, credit));
            return o;
        }
    }
    const bool valid = frame.size() >= 2 && frame.size() <= 0xFFFF
        && CheckCRC(frame, static_cast<quint16>(frame.size()));
    if (!valid) {
        o.lines << DroppedMonitorLine(frame);
        o.dropped = 1;
        for (Entry &e : m_entries) {
            if (e.lapsed || Before(firstByteTick, e.sentTick))
                continue;
            e.sawDrop = true;
            // Once may be noise on the line; again with nothing good between
            // is how a line of modules all answering station 0 looks.
            if (modbus::looksLikeOverlappingAnswers(e.request.frame, frame)) {
                if (++m_overlapping >= 2)
                    o.lines << SeveralAnsweringLine();
            } else {
                m_overlapping = 0;
            }
            break;
        }
        return o;
    }

    m_overlapping = 0;
    // The classic monitor line (exception replies name their exception),
    // and what the frame means, read as the request it answers reads it.
    o.receivedLines << static_cast<int>(o.lines.size());
    o.lines << DecodeReply(frame, kReplyWriteEcho, context).monitorLine;
    o.meanings << QString();
    auto meaning = [&](qint32 kind) { o.meanings.last() = DescribeReply(frame, kind, context); };

    int taker = -1;
    int refused = -1;
    for (int i = 0; i < m_entries.size() && credit.kind != Credit::Elsewhere; ++i) {
        const Entry &e = m_entries.at(i);
        if (Before(firstByteTick, e.sentTick))
            break;   // the frame began before this request went out
        const Fit fit = Fits(e.request.frame, frame);
        if (fit == Fit::Echo) {
            meaning(kReplyWriteEcho);
            return o;   // an adapter's copy of the read: logged only
        }
        // Known to answer another request: this one is passed over.
        if (credit.kind == Credit::Request && e.request.frame != credit.request)
            continue;
        if (fit == Fit::Yes) {
            if (credit.kind == Credit::Nobody && !e.lapsed) {
                // It would have been taken for this request's answer.
                refused = i;
                break;
            }
            taker = i;
            break;
        }
        if (!e.lapsed)
            break;      // the oldest waiting request cannot have this answer
    }

    if (taker < 0) {
        // Answers nothing. After a live-value read, the module's own frames
        // carry the live value and keep CH1 up to date; after one addressed
        // to a station, only that module's.
        const bool live = m_liveMode && credit.kind != Credit::Elsewhere && IsOneRegisterRead(frame)
                          && (m_lastSent.isEmpty() || At(m_lastSent, 0) == 0 || At(frame, 0) == At(m_lastSent, 0));
        meaning(live ? kReplyLiveValue : kReplyWriteEcho);
        if (refused >= 0)
            o.lines << QCoreApplication::translate("protocol", "未采用: 可能是模块自发的帧, 不作为%1的应答")
                           .arg(Named(m_entries.at(refused).request));
        if (live) {
            const ReplyResult d = DecodeReply(frame, kReplyLiveValue, context);
            o.fields = d.fields;
            if (d.LastValue != context.LastValue)
                o.LastValue = d.LastValue;
        }
        return o;
    }

    const Entry e = m_entries.at(taker);
    // The module answers in order: requests before the one answered will
    // not be answered any more. Where the judge heard it answer a later
    // one, those before it lapse, as they would have at their deadline.
    if (credit.kind == Credit::Request)
        for (int i = 0; i < taker; ++i)
            if (!m_entries[i].lapsed)
                o.append(Lapse(m_entries[i]));
    m_entries.remove(0, taker + 1);
    if (e.lapsed) {
        meaning(kReplyWriteEcho);
        o.lines << QCoreApplication::translate("protocol", "迟到的应答: %1, 未采用").arg(Named(e.request));
        return o;
    }
    meaning(e.request.ReplyKind);
    o.append(Judge(e, frame, context));
    return o;
}

} // namespace kt
