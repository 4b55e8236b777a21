// The judge of answers on a clock the test sets: each row is what happens on
// the line (requests written, bytes read, attempts lapsing, requests ending)
// at given milliseconds, and the trace of what the judge made of it.
#include <QtTest>

#include "codec/codec.h"
#include "link/judge.h"

using namespace kt;
using namespace kt::link;

namespace {

QByteArray WithCrc(const char *text) { return CloseRequest(QString::fromLatin1(text)); }
QByteArray BadCrc(const char *text)
{
    QByteArray f = WithCrc(text);
    f[f.size() - 1] = char(f.at(f.size() - 1) ^ 0x5A);
    return f;
}

struct Op
{
    enum Kind { Send, Recv, Lapse, Finish, Clear, Confirm, Ahead } kind = Recv;
    qint64 atMs = 0;
    Request request;     // Send, Clear
    QByteArray bytes;    // Recv
    bool answered = false;  // Finish
    static Op send(qint64 ms, const Request &r) { return {Send, ms, r, {}, false}; }
    static Op recv(qint64 ms, const QByteArray &b) { return {Recv, ms, {}, b, false}; }
    static Op lapse(qint64 ms) { return {Lapse, ms, {}, {}, false}; }
    static Op finish(qint64 ms, bool answered) { return {Finish, ms, {}, {}, answered}; }
    static Op confirm(qint64 ms) { return {Confirm, ms, {}, {}, false}; }
    // `r` written while the waiting request's answer is held; traces "no
    // ahead" where the judge does not allow it (and then writes nothing).
    static Op ahead(qint64 ms, const Request &r) { return {Ahead, ms, r, {}, false}; }
    // Traces "clear N" where N is the milliseconds from `ms` to when `r`
    // may be written.
    static Op clear(qint64 ms, const Request &r) { return {Clear, ms, r, {}, false}; }
};
using Ops = QVector<Op>;

const char *VerdictName(Judge::Verdict v)
{
    switch (v) {
    case Judge::Verdict::Pending: return "";
    case Judge::Verdict::Answer: return "ANSWER";
    case Judge::Verdict::Exception: return "EXCEPTION";
    case Judge::Verdict::Differs: return "DIFFERS";
    case Judge::Verdict::Corrupt: return "CORRUPT";
    case Judge::Verdict::AskAgain: return "ASK-AGAIN";
    }
    return "?";
}

// What the judge made of the operations, one word each: the events' names
// (the answer's value in hex after "answer"), verdicts in capitals.
QString Trace(Judge &judge, const Ops &ops)
{
    QStringList out;
    auto note = [&](const Judge::Step &s) {
        for (const LineEvent &e : s.events) {
            QString w = QString::fromLatin1(EventName(e.kind));
            if (e.kind == LineEvent::Judged && e.bytes.size() == 7)
                w += QLatin1Char('=') + QString::number(quint8(e.bytes.at(4)), 16).toUpper();
            out << w;
        }
        if (s.prior == Judge::Prior::Taken)
            out << QStringLiteral("PRIOR-TAKEN");
        else if (s.prior == Judge::Prior::AskAgain)
            out << QStringLiteral("PRIOR-ASK-AGAIN");
        if (s.verdict != Judge::Verdict::Pending)
            out << QString::fromLatin1(VerdictName(s.verdict));
    };
    // A frame held for confirmation is confirmed when its time comes, as the
    // owner's timer does, before anything later (and before the request is
    // over, which the owner would only say after it).
    auto due = [&](qint64 us, bool before) {
        const std::optional<qint64> at = judge.confirmAtUs();
        if (at && (*at <= us || before))
            note(judge.confirm(*at));
    };
    for (const Op &op : ops) {
        const qint64 us = op.atMs * 1000;
        if (op.kind != Op::Confirm && op.kind != Op::Ahead)
            due(us, op.kind == Op::Finish);
        switch (op.kind) {
        case Op::Send: note(judge.sent(op.request, us, 9600)); break;
        case Op::Recv: note(judge.received(op.bytes, us)); break;
        case Op::Lapse: note(judge.lapsed(us)); break;
        case Op::Finish: judge.finished(us, op.answered); break;
        case Op::Confirm:
            if (const std::optional<qint64> at = judge.confirmAtUs())
                out << QStringLiteral("held %1").arg((*at - us) / 1000);
            note(judge.confirm(us));
            break;
        case Op::Clear:
            out << QStringLiteral("clear %1").arg((judge.clearAtUs(op.request, us, 9600) - us) / 1000);
            break;
        case Op::Ahead:
            if (judge.canSendAhead(op.request, us, 9600))
                note(judge.sentAhead(op.request, us, 9600));
            else
                out << QStringLiteral("no ahead");
            break;
        }
    }
    due(0, true);
    return out.join(QLatin1Char(' '));
}

// The module sending its live value by itself every 300 ms, at 0, 300, 600.
Ops OwnFrames(const QByteArray &frame)
{
    return {Op::recv(0, frame), Op::recv(300, frame), Op::recv(600, frame)};
}

} // namespace

Q_DECLARE_METATYPE(Ops)

class TestJudge : public QObject
{
    Q_OBJECT
private slots:
    void judges_data()
    {
        QTest::addColumn<Ops>("ops");
        QTest::addColumn<QString>("trace");

        const Request input = Request::read(0x0001, 1);       // input type
        const Request interval = Request::read(0x0005, 1);    // sending interval
        const Request block = Request::read(0x0000, 5);
        const Request live = Request::read(0x0000, 1);
        const Request protocol = Request::read(0x000C, 1);
        const Request atStation7 = Request::read(0x0001, 1, 7);
        const Request setOffset = Request::write(0x0004, 12);
        const QByteArray inputIs1 = WithCrc("00 03 02 00 01");
        const QByteArray intervalIs7 = WithCrc("00 03 02 00 07");
        const QByteArray live0 = WithCrc("00 03 02 00 FD");    // own frame, station 0
        const QByteArray live5 = WithCrc("05 03 02 00 FD");    // own frame, its address
        const QByteArray five = WithCrc("00 03 0A 00 FD 00 01 00 00 00 05 FF 80");

        QTest::newRow("an answer") << Ops{Op::send(0, input), Op::recv(20, inputIs1)} << "answer=1 ANSWER";
        QTest::newRow("an answer in pieces")
            << Ops{Op::send(0, input), Op::recv(15, inputIs1.left(3)), Op::recv(20, inputIs1.mid(3))}
            << "answer=1 ANSWER";

        // A late answer after a lapse, then the next request: the answer is
        // logged as late, and the next request whose answer would look the
        // same waits for it (or for the shadow's end).
        QTest::newRow("late answer, then the next request")
            << Ops{Op::send(0, input), Op::lapse(112), Op::finish(112, false), Op::clear(120, interval),
                   Op::recv(650, inputIs1), Op::clear(660, interval), Op::send(660, interval),
                   Op::recv(690, intervalIs7)}
            << "clear 880 late clear 0 answer=7 ANSWER";
        // Both attempts lapsed: the first one's late answer does not clear
        // the way, the retry's answer is still on its way behind it.
        QTest::newRow("late answers of a request and of its retry, then the next request")
            << Ops{Op::send(0, input),        Op::lapse(112),          Op::send(112, input),
                   Op::lapse(224),            Op::finish(224, false),  Op::recv(660, inputIs1),
                   Op::clear(670, interval),  Op::recv(772, inputIs1), Op::clear(780, interval)}
            << "late clear 442 late clear 0";
        QTest::newRow("late answer while the retry waits is the retry's")
            << Ops{Op::send(0, input), Op::lapse(112), Op::send(112, input), Op::recv(130, inputIs1)}
            << "answer=1 ANSWER";
        QTest::newRow("a lapsed request does not hold back another kind of answer")
            << Ops{Op::send(0, input), Op::lapse(112), Op::finish(112, false), Op::clear(120, block),
                   Op::clear(120, setOffset)}
            << "clear 0 clear 0";
        QTest::newRow("shadow ends by itself")
            << Ops{Op::send(0, input), Op::lapse(112), Op::finish(112, false), Op::clear(1000, interval),
                   Op::clear(1001, interval)}
            << "clear 0 clear 0";
        QTest::newRow("answer sent twice")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::finish(20, true), Op::clear(21, interval),
                   Op::recv(25, inputIs1), Op::clear(26, interval), Op::send(26, interval),
                   Op::recv(46, intervalIs7), Op::confirm(60)}
            << "answer=1 ANSWER clear 0 late clear 0 held -8 answer=7 ANSWER";
        // The next read goes out at once; the last answer again is told by
        // its bytes and its time.
        QTest::newRow("answer sent twice 5 ms apart, the next read out at once")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::finish(20, true), Op::clear(26, interval),
                   Op::send(26, interval), Op::recv(31, inputIs1.left(1)), Op::recv(38, inputIs1.mid(1)),
                   Op::recv(46, intervalIs7)}
            << "answer=1 ANSWER clear 0 late answer=7 ANSWER";
        QTest::newRow("the next answer saying the same as the last, at the usual delay")
            << Ops{Op::send(0, input), Op::recv(10, inputIs1), Op::finish(10, true), Op::send(16, protocol),
                   Op::recv(26, inputIs1)}
            << "answer=1 ANSWER answer=1 ANSWER";
        // Two frames where one could be the last answer again and the other
        // the module's own: asked again; where the module's own frames are
        // known to look otherwise, the second is the answer.
        QTest::newRow("the last answer again at the usual delay, another frame right behind it")
            << Ops{Op::send(0, input), Op::recv(10, inputIs1), Op::finish(10, true), Op::send(16, interval),
                   Op::recv(26, inputIs1), Op::recv(27, intervalIs7.left(1)), Op::recv(34, intervalIs7.mid(1))}
            << "answer=1 ANSWER unasked ASK-AGAIN";
        QTest::newRow("the last answer again at the usual delay, the answer right behind it")
            << Ops{Op::send(0, block), Op::recv(12, five), Op::finish(12, true), Op::recv(100, live5),
                   Op::send(200, input), Op::recv(212, inputIs1), Op::finish(212, true), Op::send(218, interval),
                   Op::recv(230, inputIs1), Op::recv(231, intervalIs7.left(1)), Op::recv(238, intervalIs7.mid(1))}
            << "answer ANSWER unasked answer=1 ANSWER late answer=7 ANSWER";
        QTest::newRow("the last answer again early in the usual delay, the answer at its usual time")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::finish(20, true), Op::send(26, interval),
                   Op::recv(42, inputIs1), Op::recv(49, intervalIs7.left(1)), Op::recv(56, intervalIs7.mid(1))}
            << "answer=1 ANSWER unasked ASK-AGAIN";
        // A copy of an answer is not an own frame: it must neither make the
        // module's real own frames (its address) look otherwise nor make the
        // judge forget the station answers carry.
        QTest::newRow("a copy of the answer, then an own frame with the module's address")
            << Ops{Op::send(0, input), Op::recv(12, inputIs1), Op::finish(12, true), Op::send(18, interval),
                   Op::recv(19, inputIs1), Op::recv(31, live5), Op::recv(33, intervalIs7)}
            << "answer=1 ANSWER late unasked answer=7 ANSWER";
        QTest::newRow("the last answer again at another delay, nothing behind it, is asked again")
            << Ops{Op::send(0, input), Op::recv(10, inputIs1), Op::finish(10, true), Op::send(16, interval),
                   Op::recv(33, inputIs1)}
            << "answer=1 ANSWER late ASK-AGAIN";
        QTest::newRow("a write's echo is waited out before the next write")
            << Ops{Op::send(0, setOffset), Op::recv(20, setOffset.frame()), Op::finish(20, true),
                   Op::clear(21, setOffset)}
            << "answer ANSWER clear 19";

        // Nothing learnt yet: a one-register answer is taken only when no
        // other frame begins right behind it.
        QTest::newRow("first request: own frame, the answer right behind it, station 0")
            << Ops{Op::send(0, input), Op::recv(5, live0), Op::recv(6, inputIs1.left(1)), Op::recv(13, inputIs1.mid(1))}
            << "unasked ASK-AGAIN";
        QTest::newRow("first request: own frame, the answer right behind it, own address")
            << Ops{Op::send(0, input), Op::recv(5, live5), Op::recv(6, inputIs1.left(1)), Op::recv(13, inputIs1.mid(1))}
            << "unasked ASK-AGAIN";
        QTest::newRow("first request: the answer, an own frame right behind it")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::recv(21, live0.left(1)), Op::recv(28, live0.mid(1))}
            << "unasked ASK-AGAIN";
        QTest::newRow("first request: noise right behind the answer")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1 + QByteArray("\x11\x22", 2))} << "dropped ASK-AGAIN";
        QTest::newRow("first request: the answer, the line quiet behind it")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::confirm(20)} << "held 5 answer=1 ANSWER";
        QTest::newRow("a frame sooner than the module answers waits for its answer's time")
            << Ops{Op::send(0, block), Op::recv(12, five), Op::finish(12, true), Op::send(100, input),
                   Op::recv(105, inputIs1), Op::confirm(105)}
            << "answer ANSWER held 13 answer=1 ANSWER";
        QTest::newRow("the live value read again takes the same bytes at once")
            << Ops{Op::send(0, live), Op::recv(10, live0), Op::finish(10, true), Op::send(11, live), Op::recv(21, live0)}
            << "answer=FD ANSWER answer=FD ANSWER";
        QTest::newRow("first request for the live value takes either frame at once")
            << Ops{Op::send(0, live), Op::recv(5, live5)} << "answer=FD ANSWER";
        QTest::newRow("a five-register answer is never an own frame")
            << Ops{Op::send(0, block), Op::recv(20, five)} << "answer ANSWER";
        // A frame that was on its way when the request went out is not its
        // answer, even where it looks like one.
        QTest::newRow("own frame in flight at the write")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::finish(20, true), Op::recv(100, live0),
                   Op::recv(298, live0.left(3)), Op::send(300, input), Op::recv(305, live0.mid(3)),
                   Op::recv(320, inputIs1), Op::confirm(340)}
            << "answer=1 ANSWER unasked unasked held -4 answer=1 ANSWER";
        QTest::newRow("answer sent twice in one take")
            << Ops{Op::send(0, input), Op::recv(30, inputIs1 + inputIs1)} << "answer=1 late ANSWER";

        // Frames the module sends by itself, with its own address: the
        // station tells them from answers to station 0 once one was seen.
        Ops ownAddressBefore = OwnFrames(live5);
        ownAddressBefore << Op::send(700, input) << Op::recv(720, inputIs1) << Op::finish(720, true)
                         << Op::send(880, input) << Op::recv(899, live5) << Op::recv(905, inputIs1);
        QTest::newRow("own frame just before an answer, own address")
            << ownAddressBefore << "unasked unasked unasked answer=1 ANSWER unasked answer=1 ANSWER";
        Ops ownAddressAfter = OwnFrames(live5);
        ownAddressAfter << Op::send(700, input) << Op::recv(720, inputIs1) << Op::finish(720, true)
                        << Op::send(870, input) << Op::recv(890, inputIs1) << Op::finish(890, true)
                        << Op::recv(900, live5);
        QTest::newRow("own frame just after an answer, own address")
            << ownAddressAfter << "unasked unasked unasked answer=1 ANSWER answer=1 ANSWER unasked";

        // With station 0, exactly like an answer: only the time tells. A
        // frame where the next own frame is due could be either: asked again.
        Ops station0Before = OwnFrames(live0);
        station0Before << Op::send(880, input) << Op::recv(899, live0);
        QTest::newRow("own frame just before an answer, station 0")
            << station0Before << "unasked unasked unasked unasked ASK-AGAIN";
        Ops station0After = OwnFrames(live0);
        station0After << Op::send(700, input) << Op::recv(720, inputIs1) << Op::finish(720, true)
                      << Op::recv(900, live0);
        QTest::newRow("own frame after an answer, station 0")
            << station0After << "unasked unasked unasked answer=1 ANSWER unasked";
        // Requests are kept out of the window where the next own frame is
        // due: at 850 the window (119 ms) would cover 900, so the write waits
        // until the frame (7.3 ms) and the tolerance (30 ms) have passed: 937 ms.
        Ops window = OwnFrames(live0);
        window << Op::clear(850, input) << Op::clear(700, input);
        QTest::newRow("requests kept clear of the next own frame") << window << "unasked unasked unasked clear 87 clear 0";
        Ops random{Op::recv(0, live0), Op::recv(170, live0), Op::recv(410, live0)};
        random << Op::clear(420, input);
        QTest::newRow("own frames at random times teach no period") << random << "unasked unasked unasked clear 0";
        // Frames at random times: an answer at the module's usual delay is
        // taken, a frame at another delay is asked again.
        // taken once no second such frame follows within an answer's time
        // (3.6 + 7.3 + 5 ms), a frame at another delay is asked again.
        Ops randomTimes{Op::send(0, input), Op::recv(20, inputIs1), Op::finish(20, true), Op::recv(100, live0),
                        Op::recv(270, live0), Op::recv(510, live0), Op::send(600, input), Op::recv(620, inputIs1),
                        Op::confirm(620), Op::send(700, input), Op::recv(760, live0)};
        QTest::newRow("own frames at random times, station 0")
            << randomTimes << "answer=1 ANSWER unasked unasked unasked held 15 answer=1 ANSWER unasked ASK-AGAIN";
        Ops ownThenAnswer{Op::send(0, input), Op::recv(20, inputIs1), Op::finish(20, true), Op::recv(100, live0),
                          Op::recv(270, live0), Op::recv(510, live0), Op::send(600, input), Op::recv(619, live0),
                          Op::recv(628, inputIs1)};
        Ops sameTwice{Op::send(0, input), Op::recv(20, inputIs1), Op::finish(20, true), Op::recv(100, live0),
                       Op::recv(270, live0), Op::recv(510, live0), Op::send(600, input), Op::recv(620, inputIs1),
                       Op::recv(630, inputIs1)};
        QTest::newRow("the same frame twice where the module sends by itself is taken")
            << sameTwice << "answer=1 ANSWER unasked unasked unasked answer=1 late ANSWER";
        QTest::newRow("own frame at the answer's time, the answer behind it, station 0")
            << ownThenAnswer << "answer=1 ANSWER unasked unasked unasked unasked ASK-AGAIN";

        // The module's first own frame, on its way when the request went out:
        // whole before the module's answers usually begin, so not the answer.
        QTest::newRow("first own frame, whole sooner than answers come")
            << Ops{Op::send(0, input), Op::recv(11, inputIs1.left(1)), Op::recv(18, inputIs1.mid(1)), Op::finish(18, true),
                   Op::send(50, input), Op::recv(52, live0.left(1)), Op::recv(59, live0.mid(1)),
                   Op::recv(61, inputIs1.left(1)), Op::recv(68, inputIs1.mid(1)), Op::confirm(90)}
            << "answer=1 ANSWER unasked held -6 answer=1 ANSWER";
        QTest::newRow("wrong station is not the answer")
            << Ops{Op::send(0, atStation7), Op::recv(20, WithCrc("05 03 02 00 01")), Op::recv(40, WithCrc("07 03 02 00 01"))}
            << "unasked answer=1 ANSWER";
        QTest::newRow("station 0 answered with the module's address is learnt")
            << Ops{Op::send(0, input), Op::recv(20, WithCrc("05 03 02 00 01")), Op::finish(20, true),
                   Op::send(100, input), Op::recv(110, WithCrc("09 03 02 00 02")), Op::recv(120, WithCrc("05 03 02 00 01"))}
            << "answer=1 ANSWER unasked answer=1 ANSWER";
        QTest::newRow("merged take: own frame and answer")
            << Ops{Op::send(0, block), Op::recv(40, live5 + five)} << "unasked answer ANSWER";
        QTest::newRow("merged take: answer then noise")
            << Ops{Op::send(0, block), Op::recv(20, five + QByteArray("\x11\x22", 2))} << "answer dropped ANSWER";
        QTest::newRow("noise is corrupt")
            << Ops{Op::send(0, input), Op::recv(20, BadCrc("00 03 02 00 01"))} << "dropped CORRUPT";
        QTest::newRow("cut short is corrupt at the deadline")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1.left(4)), Op::lapse(119)} << "dropped CORRUPT";
        QTest::newRow("echoing adapter, read")
            << Ops{Op::send(0, input), Op::recv(9, input.frame()), Op::recv(30, inputIs1)} << "answer=1 ANSWER";
        QTest::newRow("echoing adapter, write after a read taught it")
            << Ops{Op::send(0, input), Op::recv(30, input.frame() + inputIs1), Op::finish(30, true),
                   Op::send(100, setOffset), Op::recv(109, setOffset.frame()), Op::recv(130, setOffset.frame())}
            << "answer=1 ANSWER answer ANSWER";
        QTest::newRow("write echo with another value is refused")
            << Ops{Op::send(0, setOffset), Op::recv(20, Request::write(0x0004, 13).frame())} << "answer DIFFERS";
        QTest::newRow("exception")
            << Ops{Op::send(0, input), Op::recv(20, WithCrc("00 83 02"))} << "answer EXCEPTION";

        // The next read written while a one-register answer is held for the
        // wait behind it (9600 baud: held until 25.7 ms). The held one is
        // taken once the next read is answered or refused; a frame that
        // could be its answer, or no sign that the module heard the next
        // read, makes it asked again. The next read's answer is its own.
        const Request group = Request::read(0x000A, 3);
        const QByteArray groupIs = WithCrc("00 03 06 00 00 00 05 00 00");
        const QByteArray refused = WithCrc("00 83 01");
        QTest::newRow("ahead: nothing behind the held answer, both taken in order")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::recv(42, groupIs)}
            << "answer=1 answer PRIOR-TAKEN ANSWER";
        QTest::newRow("ahead: an own frame right behind the held one, asked again; the next read's answer its own")
            << Ops{Op::send(0, input), Op::recv(20, live0), Op::ahead(20, group), Op::recv(24, inputIs1),
                   Op::recv(42, groupIs)}
            << "unasked PRIOR-ASK-AGAIN answer ANSWER";
        QTest::newRow("ahead: the answer right behind an own frame with the module's address")
            << Ops{Op::send(0, input), Op::recv(20, live5), Op::ahead(20, group), Op::recv(24, inputIs1),
                   Op::recv(42, groupIs)}
            << "unasked PRIOR-ASK-AGAIN answer ANSWER";
        QTest::newRow("ahead: a one-register frame later, before the next read's answer, asked again")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::recv(33, live0),
                   Op::recv(42, groupIs)}
            << "unasked PRIOR-ASK-AGAIN answer ANSWER";
        QTest::newRow("ahead: the next read's answer early, inside the wait behind the held one")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::recv(24, groupIs)}
            << "answer=1 answer PRIOR-TAKEN ANSWER";
        QTest::newRow("ahead: the held answer again behind it says the same")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::recv(24, inputIs1),
                   Op::recv(42, groupIs)}
            << "late answer=1 answer PRIOR-TAKEN ANSWER";
        QTest::newRow("ahead: the next read refused, which it heard: the held one taken")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::recv(40, refused)}
            << "answer=1 answer PRIOR-TAKEN EXCEPTION";
        QTest::newRow("ahead: an exception before the next read could be heard is the held one's business")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::recv(24, refused),
                   Op::recv(42, groupIs)}
            << "unasked PRIOR-ASK-AGAIN answer ANSWER";
        QTest::newRow("ahead: the next read unanswered, the held one asked again")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::lapse(140)}
            << "PRIOR-ASK-AGAIN";
        QTest::newRow("ahead: noise instead of the next read's answer, the held one asked again")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group),
                   Op::recv(40, BadCrc("00 03 06 00 00 00 05 00 00"))}
            << "dropped PRIOR-ASK-AGAIN CORRUPT";
        QTest::newRow("ahead: the request given up, the held one not taken")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, group), Op::finish(30, false),
                   Op::recv(42, groupIs)}
            << "late";
        // Only where nothing else could pass for either answer.
        QTest::newRow("no ahead: nothing held")
            << Ops{Op::send(0, input), Op::ahead(5, group), Op::recv(20, inputIs1)}
            << "no ahead answer=1 ANSWER";
        QTest::newRow("no ahead: a one-register read next")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, interval)} << "no ahead answer=1 ANSWER";
        QTest::newRow("no ahead: a write next")
            << Ops{Op::send(0, input), Op::recv(20, inputIs1), Op::ahead(20, setOffset)} << "no ahead answer=1 ANSWER";
        QTest::newRow("no ahead: the adapter echoes")
            << Ops{Op::send(0, input), Op::recv(9, input.frame()), Op::recv(20, inputIs1), Op::ahead(20, group)}
            << "no ahead answer=1 ANSWER";
        QTest::newRow("no ahead: the module known to send by itself")
            << Ops{Op::recv(0, live5), Op::send(10, input), Op::recv(30, WithCrc("05 03 02 00 01")),
                   Op::ahead(30, group)}
            << "unasked no ahead answer=1 ANSWER";
        QTest::newRow("no ahead: the next read held back by a lapsed one like it")
            << Ops{Op::send(0, group), Op::lapse(120), Op::finish(120, false), Op::send(130, input),
                   Op::recv(150, inputIs1), Op::ahead(150, group)}
            << "no ahead answer=1 ANSWER";
        QTest::newRow("bytes before the request are dropped")
            << Ops{Op::recv(0, inputIs1.left(3)), Op::send(10, input), Op::recv(30, inputIs1)} << "dropped answer=1 ANSWER";
    }
    void judges()
    {
        QFETCH(Ops, ops);
        QFETCH(QString, trace);
        Judge judge;
        QCOMPARE(Trace(judge, ops), trace);
    }

    void learnsThePeriodThroughMissedFrames()
    {
        Judge judge;
        const QByteArray live = WithCrc("00 03 02 00 FD");
        // 300 ms frames, one of them hidden in a request's window.
        for (qint64 ms : {0, 300, 900, 1200})
            judge.received(live, ms * 1000);
        QVERIFY(judge.unaskedPeriodUs());
        QCOMPARE(*judge.unaskedPeriodUs(), qint64(300000));
        QVERIFY(judge.sendsByItself(1300000));
        QVERIFY(!judge.sendsByItself(12000000));
    }

    void resetForgetsTheLine()
    {
        Judge judge;
        judge.sent(Request::read(1, 1), 0, 9600);
        judge.received(WithCrc("05 03 02 00 01"), 20000);
        // One register, and nothing known yet of frames sent by itself: held.
        QVERIFY(judge.confirmAtUs());
        judge.confirm(*judge.confirmAtUs());
        QCOMPARE(judge.answerStation(), std::optional<quint8>(5));
        judge.reset(false);
        QCOMPARE(judge.answerStation(), std::optional<quint8>(5));
        QCOMPARE(judge.clearAtUs(Request::read(2, 1), 21000, 9600), qint64(21000));
        judge.reset(true);
        QVERIFY(!judge.answerStation());
    }

    // The live value's answer may have been the module's own frame, so it
    // teaches neither the answering station nor the module's delay.
    void anUnheldLiveAnswerTeachesNothing()
    {
        Judge judge;
        judge.sent(Request::read(0x0000, 1), 0, 9600);
        const Judge::Step step = judge.received(WithCrc("05 03 02 00 FD"), 5000);
        QCOMPARE(step.verdict, Judge::Verdict::Answer);
        QVERIFY(!judge.answerStation());
        QVERIFY(!judge.turnaroundUs());
    }
};

QTEST_GUILESS_MAIN(TestJudge)
#include "tst_judge.moc"
