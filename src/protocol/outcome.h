#pragma once
// Which request a received frame answers, and what the user is told about
// every request a register group sends: exactly one outcome each.
//
// The classic reply cycle (link::ClassicCycle) records each request the
// window's buttons send (ReplyTracker::Sent), hands every frame it takes from
// the connection to Received(), with what the line's judge found it to be,
// and calls Expire() when the tracker's next deadline comes (NextWakeMs).
// Each call returns an Outcome: monitor lines, field updates and counter
// steps, applied by the window as they come. The tracker holds no timer and reads no clock: ticks
// come in as values, so the rules below are table-tested without a port.
//
// The rules:
// - Requests are answered in the order they were sent (the module serves
//   one at a time). A frame goes to the oldest request still waiting whose
//   answer it can be: a one-register 03 reply or a 0x83 exception for a read,
//   the write's echo, another 06 frame or a 0x86 exception for a write; for
//   a request addressed to a station (not 0), only a frame carrying that
//   station. A frame that fits no waiting request answers nothing: it is
//   logged only. Where the line's judge heard which request a frame answers
//   (or that it answers none), that decides (Credit).
// - A request's kind is consumed by the frame that answers it; later frames
//   never land in its field.
// - Bytes whose first byte came before a request was sent are not its answer.
// - A request whose answer has not begun by its deadline lapses
//   ("无应答: ..."). It stays on as a shadow for one more deadline's length:
//   a late answer in that time is logged as late and credited to nothing,
//   so it cannot land in the field of a request sent after it.
// - After a live-value read, frames the module sends by itself (one-register
//   03 replies that answer nothing) keep updating CH1, until another request
//   is sent.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "protocol/fields.h"
#include "protocol/replies.h"

namespace kt {

// What the reply cycle's timing depends on, as the window has it now.
struct ReplyTiming
{
    qint32 rate = 0;           // the open port's rate, bits per second
    qint32 frameGapMs = 100;   // silence that ends a received frame
    qint32 pollMs = 50;        // the connection's polling period
    qint32 replyTimerMs = 300; // Timer1: from the frame's end to its decode
};

// The longest answer `request` can get: its answer (modbus::answerBytes, the
// echo of a write or the reply of a read of its register count), at least an
// exception reply, the only answer a read of more than 125 registers can get.
int LongestAnswerBytes(const QByteArray &request);

// How long after sending `request` its answer may take to begin and still
// count. The sum of: the request on the line, an adapter's echo of it and
// the longest answer (9600 baud, 10 bits a byte: 8 + 8 + 7 bytes = 24 ms),
// the module's turnaround (100 ms), the frame gap (100 ms), two polls (one
// that reads the last bytes, one on which the gap is seen: 100 ms) and the
// reply timer (300 ms), plus a margin of a tenth and at least 100 ms for
// coarse timers and a busy event loop. At 9600 baud: 624 + 100 = 724 ms; at
// 300 baud: 767 + 600 = 1367 + 136 = 1503 ms.
qint32 ReplyDeadlineMs(const ReplyTiming &timing, const QByteArray &request);

// What one step of the tracker asks the window to do.
struct Outcome
{
    QStringList lines;               // monitor lines, in order
    // Which of `lines` log a received frame ("接收: ..."), with what that
    // frame means as its request reads it: the monitor stamps them with the
    // time the frame began to arrive and shows the meaning beside them.
    QVector<int> receivedLines;
    QStringList meanings;
    // Which of `lines` say a request got no answer ("无应答: ..."), so the
    // window can add where to look for the module.
    QVector<int> unansweredLines;
    FieldUpdates fields;             // applied after the lines' step
    std::optional<float> LastValue;  // the window's new LastValue
    int decoded = 0;                 // answers credited to a request
    int dropped = 0;                 // frames dropped: bad CRC or cut short
    int unanswered = 0;              // requests that lapsed without an answer
    // A write of the module's rate register confirmed by its echo: the new
    // `bt` position. The connection should follow it.
    std::optional<int> rateConfirmed;
    // A write of the station register, sent to a station (not 0) and
    // confirmed by its echo: the station the module answers at from now on.
    std::optional<int> stationConfirmed;
    // The read-back that follows a rate change: true when it was answered at
    // the new rate, false when it lapsed.
    std::optional<bool> rateProof;

    void append(const Outcome &o);
};

// The monitor line for bytes that are not a valid frame: "丢弃: 校验错误
// (7 字节) 00 03 02 00 FD 44 06". The hex is cut after the first 64 bytes,
// so a flood of noise does not become one enormous line.
QString DroppedMonitorLine(const QByteArray &bytes);

// What follows the drop line when station-0 requests got bytes with the look
// of several modules answering at once (modbus::looksLikeOverlappingAnswers)
// twice with no good frame between: the likely reason, and what to do.
QString SeveralAnsweringLine();

// Where the bytes taken at once were announced as frames of their own: the
// offset at which each later frame began, and the tick its first byte was read.
struct FrameMark
{
    int offset = 0;
    quint32 firstByteTick = 0;
};

// The bytes one reply-timer interval collected, as the frames to judge. The
// connection ends a frame at a silence, but the reply timer may run on over
// several: two answers 200 ms apart arrive in one take. When the whole fails
// the check and every piece between the marks passes it on its own, the
// pieces are judged one by one; otherwise the whole is one frame, as taken.
struct TakenFrame
{
    QByteArray bytes;
    quint32 firstByteTick = 0;
};
QVector<TakenFrame> SplitTaken(const QByteArray &bytes, quint32 firstByteTick, const QVector<FrameMark> &marks);

// What the line's judge found a frame to be, for the tracker that takes it.
struct Credit
{
    enum Kind {
        AsTracked,  // nothing known: the oldest waiting request it fits takes it
        Nobody,     // no answer to a request waiting: the module's own frame,
                    // or one that could not be told from the module's own.
                    // Logged, credited to no waiting request ("未采用" says
                    // so where one would have taken it); a lapsed request
                    // still knows its late answer.
        Request,    // the answer to the request sent as `request`: the
                    // waiting requests sent before it were not answered
        Elsewhere,  // the late answer to another exchange's request: logged,
                    // credited to no one, and not the module's own frame
                    // either (it carries another register's value)
    };
    Kind kind = AsTracked;
    QByteArray request;
};

class ReplyTracker
{
public:
    struct Request
    {
        QByteArray frame;      // as sent, CRC included
        qint32 ReplyKind = kReplyWriteEcho;
        QString group;         // "站地址"
        QString valueText;     // writes: the value as the user chose it
        QString where;         // "COM3 9600", for the no-answer line
        qint32 deadlineMs = 0; // ReplyDeadlineMs
        qint32 pollMs = 50;    // how late a poll may see a first byte
        bool rateProof = false; // the read-back after a rate change
        // The exchange that carries it (a read the layer sends) says when it
        // ends: it has no deadline here, for the layer may hold it back
        // behind another request's late answer and ask again, and only it
        // knows when the module was asked (see Ended).
        bool endedElsewhere = false;
    };

    // A request was sent at `now`.
    void Sent(const Request &request, quint32 now);

    // A frame taken from the connection; its first byte was read at
    // `firstByteTick`. The frame is whole as the connection collected it:
    // one leading copy of the frame last sent (an adapter's echo) is cut
    // when more follows, then the CRC is checked over the rest.
    //
    // `credit` says what the line's judge, which heard every piece as it
    // came, found the frame to be (see Credit); by default the tracker
    // decides alone.
    Outcome Received(const QByteArray &frame, quint32 firstByteTick, const ReplyContext &context,
                     const Credit &credit = {});

    // The oldest waiting request was written again at `now` (its answer
    // could not be told from the module's own frame): its deadline counts
    // from then.
    void Resent(quint32 now);

    // Requests whose deadline has passed by `now` lapse, unless `receiving`
    // (bytes are arriving: they may be the answer, judged when the frame is
    // taken). Shadows whose time is up are forgotten.
    Outcome Expire(quint32 now, bool receiving);

    // Every waiting request lapses now: the port closed or moved to another
    // rate.
    Outcome LapseAll();

    // The exchange that carried `request` ended without an answer it could
    // take: the oldest such request waiting lapses and is forgotten (any
    // late answer to it is that exchange's to judge, not this tracker's).
    Outcome Ended(const QByteArray &request);

    // Milliseconds from `now` to the next deadline or shadow's end; empty
    // when nothing is tracked.
    std::optional<quint32> NextWakeMs(quint32 now) const;

    int Waiting() const;     // requests sent and neither answered nor lapsed
    bool LiveMode() const { return m_liveMode; }

private:
    struct Entry
    {
        Request request;
        quint32 sentTick = 0;
        bool lapsed = false;
        bool sawDrop = false;
    };
    Outcome Lapse(Entry &e);
    Outcome Judge(const Entry &e, const QByteArray &frame, const ReplyContext &context);

    QVector<Entry> m_entries;
    QByteArray m_lastSent;
    bool m_liveMode = false;
    // Station-0 answers in a row that looked like several modules at once.
    int m_overlapping = 0;
};

} // namespace kt
