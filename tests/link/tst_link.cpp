// The request/answer layer: judging received bytes, deadlines from the
// rate, exchanges over scripted routines (whole, in pieces, echoed, refused,
// corrupt, silent, late), and exchanges with the simulated module over a pty.
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "codec/codec.h"
#include "commission/readall.h"
#include "commission/runner.h"
#include "fakeserial.h"
#include "ktsim/simthread.h"
#include "link/link.h"
#include "link/stationstats.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"

using namespace kt;
using namespace kt::link;
using kt::test::FakeSerialIo;

// Exercises the request layer by feeding bytes to the judge, rates to the deadline sums, events to
// the station figures, and whole exchanges to a Link. In the scripted tests a write on port 1
// fires FakeLine's hook, which picks the script numbered by that write and delivers its pieces
// from timers; the Link reads them and ends with an Answer, through finished or the submitter's
// callback. The pty tests put cComm and a simulated module in the fake's place. The Link is given
// a raw pointer to the serial routines, so their owner is declared before it and outlives it.
// Bytes and deadlines need the event loop, so a test has to wait through a spy, QTRY or qWait
// before anything can arrive.
Q_DECLARE_METATYPE(kt::link::Outcome)
Q_DECLARE_METATYPE(kt::link::Judgement)

namespace {

// Turns the text into bytes as they stand, with no CRC added; used for stray tails and padding,
// where WithCrc would make a valid frame.
QByteArray Hex(const char *text) { return GetByteArrForHexString(QString::fromLatin1(text)); }
QByteArray WithCrc(const char *text) { return CloseRequest(QString::fromLatin1(text)); }
// Builds a frame whose only flaw is its checksum. The XOR mask is not zero, so the last byte
// surely changes, while length, station, function and data stay those of a good answer; a
// rejection can then come only from the CRC check.
QByteArray BadCrc(const char *text)
{
    QByteArray f = WithCrc(text);
    f[f.size() - 1] = char(f.at(f.size() - 1) ^ 0x5A);
    return f;
}

// What the line brings after one write: pieces, each after a delay (ms)
// counted from the write.
struct Piece {
    int afterMs;
    QByteArray bytes;
};
using Script = QVector<Piece>;       // one attempt's answer
using Scripts = QVector<Script>;     // per attempt; attempts beyond it get silence

// A port that answers from a script. The write hook holds this object's address, so a FakeLine
// must stay where it was built for as long as something can write to its port. Scripts may be set
// or extended after construction, since they are looked up at the time of the write.
struct FakeLine {
    std::shared_ptr<FakeSerialIo> io = std::make_shared<FakeSerialIo>();
    Scripts scripts;
    int writes = 0;
    explicit FakeLine(int rate = 9600, bool notifies = true)
    {
        // The port is marked open directly, without an open call, so a Link can write to it at
        // once.
        FakeSerialIo::Port &p = io->port(1);
        p.open = true;
        p.baud = rate;
        p.notifies = notifies;
        p.onWrite = [this](const QByteArray &) {
            // The write is counted even when no script is left for it, so a retry into silence
            // still moves the index on. With two scripts, the third write finds n = 2 and returns
            // without an answer.
            const int n = writes++;
            if (n >= scripts.size())
                return;
            for (const Piece &piece : scripts[n]) {
                // All pieces are timed from the same write, and even a delay of 0 goes through the
                // event loop instead of arriving inside the write. The timer holds its own share
                // of the fake port, so a piece that falls due after the test has ended still has a
                // port to land in.
                QTimer::singleShot(piece.afterMs, io.get() ? qApp : qApp, [io = io, bytes = piece.bytes] {
                    io->deliver(1, bytes);
                });
            }
        };
    }
};

// Runs one request to its end and returns the Answer. A refused start or a wait that runs out
// gives a default Answer, so callers compare the outcome or the values rather than assume success.
Answer Exchange(Link &link, const Request &r, int waitMs = 3000)
{
    // The spy is in place before start(), so no emission is missed. The wait below counts only
    // emissions made while it runs, which works because finished does not come from inside
    // start(), as exchange() checks.
    QSignalSpy spy(&link, &Link::finished);
    if (!link.start(r))
        return {};
    if (!spy.wait(waitMs))
        return {};
    return spy.takeFirst().at(0).value<Answer>();
}

} // namespace

// QtTest runs a slot once per row of the slot with the same name and _data at its end. Tests build
// their own line and Link, so no bytes, timing or queue carry over from one row to the next.
class TestLink : public QObject
{
    Q_OBJECT
private slots:
    // Rows for the pure judge: a request, what has been received so far, and the verdict. The
    // answer column is the exact frame cut out of the bytes, and is empty unless the verdict is
    // Done or Exception.
    void judge_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<Judgement>("judgement");
        QTest::addColumn<QByteArray>("answer");
        // Whether the adapter is known to send back what is written. It matters for writes,
        // because the module confirms a write with the same bytes an echoing adapter returns.
        QTest::addColumn<bool>("lineEchoes");

        const Request read1 = Request::read(0x0000, 1);
        const Request read5 = Request::read(0x0000, 5);
        const Request write = Request::write(0x0004, 0xFF80);
        // Seven bytes: station 00, function 03, byte count 02, the value 00 FD (253) and two of
        // CRC. The rows below cut or pad this frame by these lengths.
        const QByteArray one = WithCrc("00 03 02 00 FD");
        // Byte count 0A is ten data bytes for five registers, which makes 3 + 10 + 2 = 15 bytes in
        // all.
        const QByteArray five = WithCrc("00 03 0A 00 FD 00 01 00 00 00 05 FF 80");
        // An exception carries the function with its top bit set, 03 becoming 83, then a code. It
        // is five bytes long, shorter than the smallest read answer, so the judge must not wait
        // for seven before looking at it.
        const QByteArray exc = WithCrc("00 83 02");
        QTest::newRow("nothing yet") << read1 << QByteArray() << Judgement::Incomplete << QByteArray() << false;
        QTest::newRow("one register, whole") << read1 << one << Judgement::Done << one << false;
        QTest::newRow("one register, one byte short") << read1 << one.left(6) << Judgement::Incomplete << QByteArray() << false;
        QTest::newRow("five registers") << read5 << five << Judgement::Done << five << false;
        // The surplus bytes do not spoil the answer, but they must not be part of the frame
        // returned.
        QTest::newRow("answer with bytes after it") << read1 << one + Hex("00 00") << Judgement::Done << one << false;
        // The request's own bytes also begin with 00 03, but the next byte is 00 where an answer
        // to this read has 02. They must be known as an echo and waited past, or an echoing
        // adapter would make reads fail as corrupt.
        QTest::newRow("adapter echo alone waits") << read1 << read1.frame() << Judgement::Incomplete << QByteArray() << false;
        // Seven bytes of echo are as long as a whole one-register answer, so length alone cannot
        // tell the two apart.
        QTest::newRow("part of the adapter echo waits") << read1 << read1.frame().left(7) << Judgement::Incomplete << QByteArray() << false;
        QTest::newRow("adapter echo then answer") << read1 << read1.frame() + one << Judgement::Done << one << false;
        QTest::newRow("adapter echo then part of the answer") << read1 << read1.frame() + one.left(3) << Judgement::Incomplete << QByteArray() << false;
        QTest::newRow("exception") << read1 << exc << Judgement::Exception << exc << false;
        QTest::newRow("exception after the adapter echo") << read1 << read1.frame() + exc << Judgement::Exception << exc << false;
        // The frame is already at an exception's full length, so it is Corrupt now rather than
        // Incomplete; waiting for more bytes would only use up the deadline.
        QTest::newRow("exception, CRC wrong") << read1 << BadCrc("00 83 02") << Judgement::Corrupt << QByteArray() << false;
        QTest::newRow("CRC wrong") << read1 << BadCrc("00 03 02 00 FD") << Judgement::Corrupt << QByteArray() << false;
        QTest::newRow("wrong function") << read1 << WithCrc("00 04 02 00 FD") << Judgement::Corrupt << QByteArray() << false;
        // The frame claims four data bytes but holds two, with a CRC that is right for what is
        // there. The count must match the registers asked for; a good CRC is not enough.
        QTest::newRow("wrong byte count") << read1 << WithCrc("00 03 04 00 FD") << Judgement::Corrupt << QByteArray() << false;
        // Padded to 7 + 8 = 15 bytes, the length due for five registers. The length now fits, so
        // it is the byte count of 02 instead of 0A that gives it away.
        QTest::newRow("five asked, one given") << read5 << one + Hex("00 00 00 00 00 00 00 00") << Judgement::Corrupt << QByteArray() << false;
        QTest::newRow("write echo") << write << write.frame() << Judgement::Done << write.frame() << false;
        // The same bytes as in the row for line and module further down, here without a known
        // echo. One copy is returned as the answer, not both.
        QTest::newRow("write echo after the adapter's") << write << write.frame() + write.frame() << Judgement::Done << write.frame() << false;
        // A valid frame for the same register with another value does not confirm the write. The
        // judge calls it Corrupt; a Link turns this case into Differs, as
        // differingEchoIsARefusalNotSentTwice shows.
        QTest::newRow("echo of another value") << write << Request::write(0x0004, 0x0001).frame() << Judgement::Corrupt << QByteArray() << false;
        QTest::newRow("write refused") << write << WithCrc("00 86 03") << Judgement::Exception << WithCrc("00 86 03") << false;
        // On a line known to echo, the first copy proves only that the adapter works. Taking it as
        // the answer would report a write as done before the module had said anything.
        QTest::newRow("write's first copy on an echoing line waits") << write << write.frame() << Judgement::Incomplete << QByteArray() << true;
        QTest::newRow("write echoed by line and module") << write << write.frame() + write.frame() << Judgement::Done << write.frame() << true;
        // The case that makes the wait for a second frame worthwhile: the adapter's copy looks
        // like success, and the refusal comes right behind it.
        QTest::newRow("write refused on an echoing line") << write << write.frame() + WithCrc("00 86 03") << Judgement::Exception << WithCrc("00 86 03") << true;
        // The request goes to station 0, yet the module may sign with its own number, so a
        // differing station alone does not reject the frame here.
        QTest::newRow("answer from the module's own station") << read1 << WithCrc("01 03 02 00 FD") << Judgement::Done << WithCrc("01 03 02 00 FD") << false;
    }
    void judge()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, received);
        QFETCH(Judgement, judgement);
        QFETCH(QByteArray, answer);
        QFETCH(bool, lineEchoes);
        // Called directly, with no Link and no timers, so a failing row points at the judging
        // itself rather than at timing.
        const Judged j = JudgeAnswer(request, received, lineEchoes);
        QCOMPARE(j.judgement, judgement);
        QCOMPARE(j.answer, answer);
    }

    // Expected deadlines in microseconds from the write. A character counts as 10 bits and each
    // part is rounded up before adding: 8 bytes at 9600 are 8333.3, so 8334; with 3646 for the gap
    // and 100000 for the turnaround that is 111980.
    void deadlines_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<qint32>("rate");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<qint64>("firstByteUs");
        QTest::addColumn<qint64>("answerUs");
        // 9600: request 8 bytes 8334 us, 3.5 characters 3646 us, turnaround
        // 100 ms; a one-register answer (7 bytes) 7292 us more.
        QTest::newRow("one register at 9600") << Request::read(0, 1) << 9600 << 0 << qint64(111980) << qint64(119272);
        // Five registers: 15 bytes, 15625 us.
        QTest::newRow("five registers at 9600") << Request::read(0, 5) << 9600 << 0 << qint64(111980) << qint64(127605);
        // 115200: 695 us for the request, 1750 us floor for the gap, 608 us answer.
        QTest::newRow("one register at 115200") << Request::read(0, 1) << 115200 << 0 << qint64(102445) << qint64(103053);
        // 300: the request alone is 267 ms on the line.
        QTest::newRow("write at 300") << Request::write(4, 1) << 300 << 0 << qint64(266667 + 100000 + 116667)
                                      << qint64(266667 + 100000 + 116667 + 266667);
        // A timeout other than 0 replaces the whole calculation: 40 ms gives 40000 us for the
        // first byte and for the full answer alike, whatever the rate. The rows with 0 derive both
        // from the rate.
        QTest::newRow("fixed timeout") << Request::read(0, 1) << 9600 << 40 << qint64(40000) << qint64(40000);
    }
    void deadlines()
    {
        QFETCH(Request, request);
        QFETCH(qint32, rate);
        QFETCH(int, timeoutMs);
        QFETCH(qint64, firstByteUs);
        QFETCH(qint64, answerUs);
        Timing t;
        t.timeoutMs = timeoutMs;
        // Both deadlines are absolute from the write, not one after the other, so the second
        // already contains the first.
        QCOMPARE(FirstByteDeadlineUs(request, rate, t), firstByteUs);
        QCOMPARE(AnswerDeadlineUs(request, rate, t), answerUs);
    }

    // Rows for whole exchanges. Attempts counts writes, so a request that fails to the end shows
    // retries + 1, while an answer that settles the matter stops the count earlier.
    void exchange_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<Scripts>("scripts");
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("notifies");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QVector<quint16>>("values");
        QTest::addColumn<int>("attempts");

        const Request read1 = Request::read(0x0000, 1);
        const Request read5 = Request::read(0x0000, 5);
        const Request write = Request::write(0x0004, 0xFF80);
        const QByteArray one = WithCrc("00 03 02 00 FD");
        const QByteArray five = WithCrc("00 03 0A 00 FD 00 01 00 00 00 05 FF 80");
        const QVector<quint16> v253{253};
        const QVector<quint16> none;

        QTest::newRow("whole answer at once") << read1 << Scripts{{{1, one}}} << 1 << true << Outcome::Done << v253 << 1;
        // Pieces of 1, 3 and 3 bytes: the first is too short to show even the function. The
        // exchange must keep collecting over several reads without counting the gaps as failures.
        QTest::newRow("answer in pieces")
            << read1 << Scripts{{{1, one.left(1)}, {3, one.mid(1, 3)}, {6, one.mid(4)}}} << 1 << true << Outcome::Done
            << v253 << 1;
        QTest::newRow("five-register block") << read5 << Scripts{{{1, five}}} << 1 << true << Outcome::Done
                                             << QVector<quint16>{253, 1, 0, 5, 0xFF80} << 1;
        // A confirmed write reports the value written, so a caller can treat reads and writes
        // alike.
        QTest::newRow("write confirmed by its echo") << write << Scripts{{{1, write.frame()}}} << 1 << true
                                                     << Outcome::Done << QVector<quint16>{0xFF80} << 1;
        // The echo itself comes in two parts, 5 and 3 bytes, and the answer only at 12 ms. Neither
        // the partial nor the complete echo may end the attempt or trigger a retry.
        QTest::newRow("adapter echo, then the answer")
            << read1 << Scripts{{{0, read1.frame().left(5)}, {1, read1.frame().mid(5)}, {12, one}}} << 1 << true
            << Outcome::Done << v253 << 1;
        // A refusal is a valid answer, and the same question would be refused again, so one
        // attempt is expected although a retry is allowed.
        QTest::newRow("exception, not retried") << read1 << Scripts{{{1, WithCrc("00 83 02")}}} << 1 << true
                                                << Outcome::Exception << none << 1;
        // The first attempt's failure is not reported; only the attempt count of 2 shows that
        // something went wrong on the way.
        QTest::newRow("corrupt, then good on the retry")
            << read1 << Scripts{{{1, BadCrc("00 03 02 00 FD")}}, {{1, one}}} << 1 << true << Outcome::Done << v253 << 2;
        QTest::newRow("corrupt twice") << read1 << Scripts{{{1, BadCrc("00 03 02 00 FD")}}, {{1, BadCrc("00 03 02 00 FD")}}}
                                       << 1 << true << Outcome::Corrupt << none << 2;
        QTest::newRow("corrupt, no retries") << read1 << Scripts{{{1, BadCrc("00 03 02 00 FD")}}} << 0 << true
                                             << Outcome::Corrupt << none << 1;
        // Four of seven bytes and then nothing. Since something did arrive, the result is Corrupt
        // and not NoAnswer, which tells a bad line from an absent module.
        QTest::newRow("answer cut short") << read1 << Scripts{{{1, one.left(4)}}, {{1, one.left(4)}}} << 1 << true
                                          << Outcome::Corrupt << none << 2;
        // With no scripts at all, the first write and its one retry both meet silence, hence two
        // attempts.
        QTest::newRow("silence") << read1 << Scripts{} << 1 << true << Outcome::NoAnswer << none << 2;
        QTest::newRow("silence, then an answer to the retry") << read1 << Scripts{{}, {{1, one}}} << 1 << true
                                                               << Outcome::Done << v253 << 2;
        // Four attempts at about 112 ms to the first byte's deadline come to roughly 450 ms, well
        // within the 3000 ms that the test waits.
        QTest::newRow("silence, three retries") << read1 << Scripts{} << 3 << true << Outcome::NoAnswer << none << 4;
        // The fake gives no notice when bytes arrive, so the Link has to look for them itself; the
        // pieces at 1 and 4 ms must still be joined into one answer.
        QTest::newRow("routines without notices are polled")
            << read1 << Scripts{{{1, one.left(3)}, {4, one.mid(3)}}} << 1 << false << Outcome::Done << v253 << 1;
    }
    // Runs a row through a Link and checks the rules of start() as well as the result: busy while
    // running, a second start refused, one finished signal awaited, and free again afterwards.
    void exchange()
    {
        QFETCH(Request, request);
        QFETCH(Scripts, scripts);
        QFETCH(int, retries);
        QFETCH(bool, notifies);
        QFETCH(Outcome, outcome);
        QFETCH(QVector<quint16>, values);
        QFETCH(int, attempts);

        FakeLine line(9600, notifies);
        line.scripts = scripts;
        // Takes the raw pointer from the FakeLine declared above it; being declared later, the
        // Link is destroyed first.
        Link link(line.io.get(), 1);
        Timing t;
        t.retries = retries;
        link.setTiming(t);
        QSignalSpy finished(&link, &Link::finished);
        QVERIFY(link.start(request));
        QVERIFY(link.busy());
        // The refused call must also leave the running request alone. Had it written anything, the
        // count of writes and the comparison of frames below would fail.
        QVERIFY(!link.start(request));        // one request at a time
        // No event loop has run since start(), so a count above 0 would mean a synchronous signal,
        // and callers that start first and wait afterwards would miss it.
        QCOMPARE(finished.count(), 0);        // never from inside start()
        QVERIFY(finished.wait(3000));
        const Answer a = finished.takeFirst().at(0).value<Answer>();
        QCOMPARE(a.outcome, outcome);
        QCOMPARE(a.values, values);
        QCOMPARE(a.attempts, attempts);
        // The attempts reported must equal the writes that reached the port, so a retry can be
        // neither hidden nor invented.
        QCOMPARE(line.io->port(1).writes.size(), attempts);
        // A retry repeats the request byte for byte.
        for (const QByteArray &w : line.io->port(1).writes)
            QCOMPARE(w, request.frame());
        QVERIFY(!link.busy());
        // The row with an exception is scripted with code 02.
        if (outcome == Outcome::Exception)
            QCOMPARE(a.exceptionCode, quint8(0x02));
        if (outcome == Outcome::Corrupt)
            QVERIFY(!a.frame.isEmpty());      // the bytes are kept for the message
    }

    // A read answer names no register, so a late answer to one question looks just like the answer
    // to the next. Here the late one carries 0x6F and the right one 0xDE, which makes a mix-up
    // visible in the value.
    void lateAnswerIsNotCreditedToTheNextRequest()
    {
        FakeLine line;
        const Request read1 = Request::read(0x0001, 1);
        const Request read2 = Request::read(0x0004, 1);
        const QByteArray late = WithCrc("00 03 02 00 6F");
        // The first request is answered only after its deadline (119 ms).
        line.scripts = {{{200, late}}, {{1, WithCrc("00 03 02 00 DE")}}};
        Link link(line.io.get(), 1);
        Timing t;
        // Without a retry the first request ends by its deadline and the late frame finds no
        // attempt that could claim it.
        t.retries = 0;
        link.setTiming(t);
        QSignalSpy drained(&link, &Link::drained);
        const Answer first = Exchange(link, read1);
        QCOMPARE(first.outcome, Outcome::NoAnswer);
        // The first request gave up by about 119 ms and the frame comes at 200 ms, so it has been
        // waiting on the port for a good while when the second starts.
        QTest::qWait(250);   // the late answer is now on the line
        const Answer second = Exchange(link, read2);
        QCOMPARE(second.outcome, Outcome::Done);
        QCOMPARE(second.values, QVector<quint16>{0xDE});
        // The stale bytes are dropped in one go and handed out through the signal unchanged, so a
        // log can still show them.
        QCOMPARE(drained.count(), 1);
        QCOMPARE(drained.at(0).at(0).toByteArray(), late);
    }

    // Bytes that reached the system by the first byte's deadline, whose
    // notice has not run yet, begin the answer in time: the deadline reads
    // them and gives the answer the rest of its time on the line instead of
    // cutting it short and asking again.
    void answerBegunByTheDeadline()
    {
        // 1200 baud, one register: the first byte is due 196 ms after the
        // write, the whole answer 254 ms after it.
        FakeLine line(1200);
        // The value is 253; the frame is split after two bytes, before even the byte count is
        // known.
        const QByteArray one = WithCrc("00 03 02 00 FD");
        // The hook is stored inside the fake port, so holding the port strongly from it would be a
        // cycle that keeps the port alive for good.
        const std::weak_ptr<FakeSerialIo> routines = line.io;
        // Replaces FakeLine's own hook, so the scripts and the write counter play no part in this
        // test.
        line.io->port(1).onWrite = [routines, one](const QByteArray &) {
            // At 150 ms, before the 196 ms deadline, two bytes are put straight into the input
            // buffer. No notice is raised, so only a read made at the deadline itself can find
            // them.
            QTimer::singleShot(150, qApp, [routines, one] {
                if (const auto io = routines.lock())
                    io->port(1).incoming += one.left(2);   // its notice is late
            });
            // The other five bytes come at 225 ms, after the first byte's deadline and before the
            // 254 ms allowed for the whole answer.
            QTimer::singleShot(225, qApp, [routines, one] {
                if (const auto io = routines.lock())
                    io->deliver(1, one.mid(2));
            });
        };
        Link link(line.io.get(), 1);
        Timing t;
        // With no retry to fall back on, an answer cut short would show as a failure instead of
        // being covered by a second attempt.
        t.retries = 0;
        link.setTiming(t);
        const Answer a = Exchange(link, Request::read(0x0000, 1));
        QCOMPARE(a.outcome, Outcome::Done);
        QCOMPARE(a.values, QVector<quint16>{253});
        QCOMPARE(a.attempts, 1);
    }

    void bytesOfAnAbandonedAnswerAreDrainedBeforeTheRetry()
    {
        FakeLine line;
        const Request read1 = Request::read(0x0000, 1);
        // A corrupt answer whose tail comes late, then a good answer.
        line.scripts = {{{1, BadCrc("00 03 02 00 FD")}, {15, Hex("AA BB")}}, {{1, WithCrc("00 03 02 00 FD")}}};
        // The default timing is kept on purpose, as it allows the retry this test needs. The tail
        // AA BB belongs to the first attempt; left in the buffer, it would stand in front of the
        // good answer and spoil that one too.
        Link link(line.io.get(), 1);
        const Answer a = Exchange(link, read1);
        QCOMPARE(a.outcome, Outcome::Done);
        QCOMPARE(a.attempts, 2);
    }

    // The bytes are delivered, but reading the port fails. The request must end as PortError
    // rather than wait in silence for a deadline, and the Link must be free afterwards.
    void portFailureEndsTheRequest()
    {
        FakeLine line;
        line.io->port(1).readError = sio::kIoError;
        line.scripts = {{{1, WithCrc("00 03 02 00 FD")}}};
        Link link(line.io.get(), 1);
        const Answer a = Exchange(link, Request::read(0, 1));
        QCOMPARE(a.outcome, Outcome::PortError);
        QVERIFY(!link.busy());
    }

    // Cancelling drops the request but cannot recall what has been written, so its answer still
    // arrives, 5 ms after the write.
    void cancelledRequestReportsNothing()
    {
        FakeLine line;
        line.scripts = {{{5, WithCrc("00 03 02 00 FD")}}};
        Link link(line.io.get(), 1);
        QSignalSpy finished(&link, &Link::finished);
        QVERIFY(link.start(Request::read(0, 1)));
        link.cancel();
        QVERIFY(!link.busy());
        // 150 ms covers both ways a signal could slip out: the stray answer at 5 ms and the lapse
        // of the cancelled request's deadline by about 119 ms.
        QVERIFY(!finished.wait(150));
        // The stray answer is drained by the next request, which gets its own.
        line.scripts << Script{{1, WithCrc("00 03 02 00 0C")}};
        // This is the second write, so it gets the script just appended. The stray frame holds 253
        // and its own answer 12, which shows which of the two was taken.
        const Answer a = Exchange(link, Request::read(0x000C, 1));
        QCOMPARE(a.values, QVector<quint16>{0x0C});
    }

    // The owner's rules over scripted routines: what the module does wrong
    // never lands in another request's answer, and each miss is visible.
    void misbehavingModule_data()
    {
        // Two requests are queued in each row. The first is due the value 1 and the second 7, so
        // the numbers tell whose answer was taken.
        QTest::addColumn<Scripts>("scripts");
        QTest::addColumn<QVector<quint16>>("second");   // the second request's values
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("events");            // of the kinds below, in order

        const QByteArray first = WithCrc("00 03 02 00 01");
        // A frame from station 05 with the live value 253. It has the shape of a one-register
        // answer, so taking it for the second request would give 253 instead of 7.
        const QByteArray own = WithCrc("05 03 02 00 FD");
        const QByteArray secondAnswer = WithCrc("00 03 02 00 07");
        // Answers at a real module's pace: at 9600 the answer cannot be whole
        // before 3.5 characters and its own 7.3 ms have passed.
        QTest::newRow("answer sent twice")
            << Scripts{{{15, first}, {25, first}}, {{15, secondAnswer}}} << QVector<quint16>{7} << 2 << "judged late judged";
        // The late answer is the retry's (the same question); the retry's
        // own answer could still come, so the next request waits for it.
        QTest::newRow("late answer after a lapse, taken by the retry")
            << Scripts{{{200, first}}, {}, {{1, secondAnswer}}} << QVector<quint16>{7} << 3 << "judged judged";
        // The first write lapses at about 112 ms, and the retry's answer comes 300 ms after the
        // retry, past its deadline too. The first request therefore ends without an answer, and
        // the frame is reported as late before the second request's answer is judged.
        QTest::newRow("late answer of the retry")
            << Scripts{{}, {{300, first}}, {{1, secondAnswer}}} << QVector<quint16>{7} << 3 << "late judged";
        // The module's own frame comes at 12 ms, ahead of the answer at 25 ms. It is reported as
        // unasked and the request goes on waiting, so two writes are enough.
        QTest::newRow("own frame before the answer")
            << Scripts{{{15, first}}, {{12, own}, {25, secondAnswer}}} << QVector<quint16>{7} << 2 << "judged unasked judged";
        // Station 09 answers with 8 while the wanted answer holds 7. The foreign frame must
        // neither be taken nor cost the request a retry.
        QTest::newRow("wrong station")
            << Scripts{{{15, first}}, {{12, WithCrc("09 03 02 00 08")}, {25, secondAnswer}}} << QVector<quint16>{7} << 2
            << "judged unasked judged";
    }
    void misbehavingModule()
    {
        QFETCH(Scripts, scripts);
        QFETCH(QVector<quint16>, second);
        QFETCH(int, writes);
        QFETCH(QString, events);
        FakeLine line;
        line.scripts = scripts;
        Link link(line.io.get(), 1);
        // Listening is switched on because the rows expect events for frames that nobody asked
        // for, next to those for the answers.
        link.setListening(true);
        QStringList seen;
        // Keeps only the kinds that the rows name, so sends do not appear in the expected text.
        // EventName calls a judged frame "answer"; the replacement turns that into the word used
        // in the table.
        connect(&link, &Link::lineEvent, this, [&](const LineEvent &e) {
            if (e.kind == LineEvent::Judged || e.kind == LineEvent::Late || e.kind == LineEvent::Unasked)
                seen << QString::fromLatin1(EventName(e.kind)).replace(QLatin1String("answer"), QLatin1String("judged"));
        });
        Timing t;
        t.retries = 1;
        link.setTiming(t);
        QVector<Answer> answers;
        link.submit(Request::read(0x0001, 1), [&](const Answer &a) { answers << a; });
        // Submitted while the first is still under way, so it waits in the queue; the count of 1
        // below leaves out the running request.
        link.submit(Request::read(0x0005, 1), [&](const Answer &a) { answers << a; });
        QCOMPARE(link.queued(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
        QCOMPARE(answers.at(1).values, second);
        // Both results are allowed for the first request, its own value or an open miss. Another
        // request's value is not.
        if (answers.at(0).done())
            QCOMPARE(answers.at(0).values, QVector<quint16>{1});
        else
            QCOMPARE(answers.at(0).outcome, Outcome::NoAnswer);   // a visible miss
        QCOMPARE(line.io->port(1).writes.size(), writes);
        QCOMPARE(seen.join(QLatin1Char(' ')), events);
    }

    // The caller says which read follows: it is written while the first
    // one's one-register answer waits for the line behind it, and the
    // answers still come in order, each its own.
    void readAhead_data()
    {
        QTest::addColumn<Scripts>("scripts");
        QTest::addColumn<QString>("answers");   // outcome and values of the two, in order
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("writtenBeforeFirst");   // writes when the first answer came

        // This frame and the module's own one differ only in value and CRC, both from station 0
        // with one register. A Link cannot tell them apart by content, which is why it matters
        // what follows an answer.
        const QByteArray first = WithCrc("00 03 02 00 01");
        const QByteArray own = WithCrc("00 03 02 00 FD");
        // Byte count 06: three registers holding 0, 7 and 1. Its length sets it apart from a
        // one-register answer.
        const QByteArray group = WithCrc("00 03 06 00 00 00 07 00 01");
        QTest::newRow("nothing behind the first answer: the next already out, both taken")
            << Scripts{{{15, first}}, {{15, group}}} << "done 1 | done 0 7 1" << 2 << 2;
        // The module's own frame first: the answer comes right behind it,
        // while the next read is being written.
        QTest::newRow("an own frame, the answer right behind it: the first asked again after the next")
            << Scripts{{{12, own}}, {{2, first}, {15, group}}, {{15, first}}} << "done 1 | done 0 7 1" << 3 << 3;
        // The silence after the second write leaves the first answer unproven, so the first read
        // goes out again: three writes before anything is reported. The second read then counts as
        // missed without another write, since it has no retries.
        QTest::newRow("the next read unanswered: the first asked again, the next's miss its own")
            << Scripts{{{15, first}}, {}, {{15, first}}} << "done 1 | no answer" << 3 << 3;
        // An exception to the second read shows that the module received it, which serves as well
        // as data for accepting the first answer. No read is repeated, so two writes do.
        QTest::newRow("the next read refused: it was heard, the first taken")
            << Scripts{{{15, first}}, {{15, WithCrc("00 83 01")}}} << "done 1 | exception" << 2 << 2;
    }
    // Plays a caller that keeps its word: it announces the next read with the first and then
    // starts exactly that one from within the first's finished signal.
    void readAhead()
    {
        QFETCH(Scripts, scripts);
        QFETCH(QString, answers);
        QFETCH(int, writes);
        QFETCH(int, writtenBeforeFirst);
        FakeLine line;
        line.scripts = scripts;
        Link link(line.io.get(), 1);
        Timing once;
        once.retries = 0;
        const Request input = Request::read(0x0007, 1);
        const Request rest = Request::read(0x000A, 3);
        QStringList got;
        // Starts at -1, so a first answer that never came cannot pass for one that came with no
        // writes.
        int writtenAtFirst = -1;
        connect(&link, &Link::finished, this, [&](const Answer &a) {
            QString t = a.outcome == Outcome::Done ? QStringLiteral("done")
                      : a.outcome == Outcome::Exception ? QStringLiteral("exception")
                      : a.outcome == Outcome::NoAnswer ? QStringLiteral("no answer") : QStringLiteral("other");
            for (quint16 v : a.values)
                t += QLatin1Char(' ') + QString::number(v);
            got << t;
            // Counting here, before the second start, shows that the next read was already on the
            // line when the first answer was reported.
            if (got.size() == 1) {
                writtenAtFirst = int(line.io->port(1).writes.size());
                // The timing set here is the one announced in Following, so the read written ahead
                // and the one now started agree in it as well as in the request.
                link.setTiming(once);
                // Starting from inside the signal works only if the Link is already free when it
                // emits finished.
                QVERIFY(link.start(rest));   // as the caller said it would
            }
        });
        QVERIFY(link.start(input, Following{rest, once}));
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 2, 5000);
        QCOMPARE(got.join(QStringLiteral(" | ")), answers);
        QCOMPARE(int(line.io->port(1).writes.size()), writes);
        QCOMPARE(writtenAtFirst, writtenBeforeFirst);
        QVERIFY(!link.busy());
        // Nothing held back from the first read may remain once both are answered, or it could
        // affect a later request.
        QVERIFY(!link.judge().prior());
    }

    // Another request than the one said gives the read written ahead up:
    // its answer is no one's.
    void readAheadGivenUp()
    {
        // The third script answers the request really started. The second holds 0, 7, 1 for the
        // read given up, so its values would show at once if they reached the wrong request.
        FakeLine line;
        line.scripts = {{{15, WithCrc("00 03 02 00 01")}}, {{15, WithCrc("00 03 06 00 00 00 07 00 01")}},
                        {{15, WithCrc("00 03 0A 00 FD 00 01 00 00 00 05 FF 80")}}};
        Link link(line.io.get(), 1);
        QVector<Answer> answers;
        // Breaks the announcement: five registers from 0 are started instead of three from 0x000A.
        connect(&link, &Link::finished, this, [&](const Answer &a) {
            answers << a;
            if (answers.size() == 1)
                QVERIFY(link.start(Request::read(0x0000, 5)));
        });
        QVERIFY(link.start(Request::read(0x0007, 1), Following{Request::read(0x000A, 3), {}}));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
        QCOMPARE(answers.at(0).values, QVector<quint16>{1});
        QCOMPARE(answers.at(1).values, (QVector<quint16>{253, 1, 0, 5, 0xFF80}));
        // The write made ahead cannot be taken back and the new request needs its own: first read,
        // abandoned read, new read.
        QCOMPARE(int(line.io->port(1).writes.size()), 3);
    }

    // The read written ahead, started by the caller only long after the
    // answer before it: its kept answer may no longer hold, so it is asked
    // again.
    void readAheadStartedLateIsAskedAgain()
    {
        // The second and third scripts answer the same question differently, 0 7 1 and then 1 8 0,
        // so the result shows whether the kept answer or a fresh one was used.
        FakeLine line;
        line.scripts = {{{15, WithCrc("00 03 02 00 01")}}, {{15, WithCrc("00 03 06 00 00 00 07 00 01")}},
                        {{15, WithCrc("00 03 06 00 01 00 08 00 00")}}};
        Link link(line.io.get(), 1);
        const Request rest = Request::read(0x000A, 3);
        QVector<Answer> answers;
        // The announced read is started 200 ms after the first answer, long after the kept answer
        // came in at about 15 ms from its write.
        connect(&link, &Link::finished, this, [&](const Answer &a) {
            answers << a;
            if (answers.size() == 1)
                QTimer::singleShot(200, this, [&] { QVERIFY(link.start(rest)); });
        });
        QVERIFY(link.start(Request::read(0x0007, 1), Following{rest, {}}));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
        QCOMPARE(answers.at(0).values, QVector<quint16>{1});
        QCOMPARE(answers.at(1).values, (QVector<quint16>{1, 8, 0}));
        QCOMPARE(int(line.io->port(1).writes.size()), 3);
    }

    // The per-station figures from the line's events: a read written ahead
    // leaves the one before it open, so neither counts as a miss and each
    // answer is timed from its own request's write.
    void stationStats_data()
    {
        // The events are made by hand, so the times are exact and no Link is involved.
        QTest::addColumn<QVector<LineEvent>>("events");
        QTest::addColumn<QString>("figures");   // requests answers misses, total answer time in ms
        const Request input = Request::read(0x0007, 1);
        const Request rest = Request::read(0x000A, 3);
        // Times are given in ms and stored in us. The last argument marks a read sent while the
        // one before it is still open.
        const auto sent = [](qint64 ms, const Request &r, bool ahead = false) {
            LineEvent e;
            e.kind = LineEvent::Sent;
            e.atUs = ms * 1000;
            e.request = r;
            e.writtenAhead = ahead;
            return e;
        };
        // The bytes are the same one-register frame for either request; here they serve to mark an
        // answer from station 0, whose figures the test reads.
        const auto judged = [](qint64 ms, const Request &r) {
            LineEvent e;
            e.kind = LineEvent::Judged;
            e.atUs = ms * 1000;
            e.request = r;
            e.bytes = WithCrc("00 03 02 00 01");
            return e;
        };
        QTest::newRow("one request") << QVector<LineEvent>{sent(0, input), judged(20, input)} << "1 1 0 20";
        // The second send at 120 ms turns the first into a miss, and the answer is timed from the
        // retry: 140 - 120 = 20 ms, not 140.
        QTest::newRow("a retry after silence")
            << QVector<LineEvent>{sent(0, input), sent(120, input), judged(140, input)} << "2 1 1 20";
        // The answer stamped 20 ms is listed after the send at 27 ms, since it was held until the
        // line behind it was known. Each answer is matched by its request: (20 - 0) + (47 - 27) =
        // 40 ms.
        QTest::newRow("read written ahead: both answered, each timed from its own write")
            << QVector<LineEvent>{sent(0, input), sent(27, rest, true), judged(20, input), judged(47, rest)}
            << "2 2 0 40";
        // Three sends and two answers leave one miss. The repeat is timed from 80 ms, so the total
        // is (47 - 27) + (100 - 80) = 40 ms.
        QTest::newRow("read written ahead, the held one asked again: its first attempt a miss")
            << QVector<LineEvent>{sent(0, input), sent(27, rest, true), judged(47, rest), sent(80, input),
                                  judged(100, input)}
            << "3 2 1 40";
    }
    void stationStats()
    {
        QFETCH(QVector<LineEvent>, events);
        QFETCH(QString, figures);
        StationStats stats;
        for (const LineEvent &e : events)
            stats.add(e);
        stats.close();
        // The frames carry station 0, so the figures are found under 0.
        const StationFigures f = stats.of(0);
        QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(f.requests).arg(f.answers).arg(f.misses).arg(f.totalUs / 1000),
                 figures);
    }

    // Reading everything from the simulated module over a pty while it sends
    // its live value by itself at random times with station 0, exactly like
    // an answer: every value read is its register's, whatever was written
    // ahead, and a quiet module's single reads have the next read written
    // while they wait for the line behind them.
    void readAheadOnTheSimulatedModule_data()
    {
        // The interval of the module's own frames in ms; 0 gives the quiet module.
        QTest::addColumn<int>("unaskedMs");
        QTest::newRow("quiet module") << 0;
        QTest::newRow("own frames at random times, station 0") << 40;
    }
    void readAheadOnTheSimulatedModule()
    {
        QFETCH(int, unaskedMs);
        sim::Module m;
        m.setStation(5);
        m.setInputType(1);
        m.setInterval(7);
        m.setProtocol(1);
        m.setTemperature(312);
        // The live value 253 is held by no other register here, so a live frame wrongly taken for
        // another register's answer shows as a wrong value.
        m.setLiveValue(253);
        sim::LineOptions o;
        o.faults.unaskedEvery = std::chrono::milliseconds(unaskedMs);
        // With station 0 in them, the module's own frames cannot be told from answers by their
        // sender, which is the hardest case for the Link.
        o.faults.ownFramesAtStation0 = true;
        sim::SimThread sim(m, o);
        QString why;
        QVERIFY2(sim.start(&why), qPrintable(why));
        cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(QStringLiteral("1=") + sim.path())));
        QVERIFY2(comm.OpenComm(1, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        Link link(comm.io(), comm.PortNo());
        link.setListening(true);
        commission::Runner runner(&link, {});
        QStringList order;
        // Records sends and judged answers with the hexadecimal address of the first register, so
        // that their interleaving can be compared as text.
        connect(&link, &Link::lineEvent, this, [&](const LineEvent &e) {
            if (e.kind == LineEvent::Sent || e.kind == LineEvent::Judged)
                order << QStringLiteral("%1 %2").arg(QLatin1String(EventName(e.kind))).arg(e.request.address, 0, 16);
        });
        // What each register should hold. A register not listed would be looked up as 0, so a
        // register added to the full set needs an entry here if its value is something else.
        const QMap<quint16, quint16> truth{{0x0000, 253}, {0x0001, 5},  {0x0002, 0}, {0x0003, 5}, {0x0004, 0},
                                           {0x0005, 312}, {0x0007, 1}, {0x000A, 0}, {0x000B, 7}, {0x000C, 1}};
        int complete = 0;
        // Repeated because the own frames fall at random moments; a single run could miss the
        // unlucky ones. The runner and the Link are reused, so leftovers from one run would show
        // in the next.
        for (int run = 0; run < 8; ++run) {
            // The job lives on the stack and the runner gets only its address; the wait below
            // keeps it alive until the run is over.
            commission::ReadJob job(commission::AllRegisters());
            QSignalSpy done(&runner, &commission::Runner::finished);
            order.clear();
            QVERIFY(runner.run(&job));
            QVERIFY(done.wait(10000));
            for (const Setting &v : job.values()) {
                if (v.reg->address == reg::kLive)
                    continue;   // the module's own frames carry it too
                QVERIFY2(truth.value(v.reg->address) == v.raw,
                         qPrintable(QStringLiteral("%1 = %2").arg(QLatin1String(v.reg->name)).arg(v.raw)));
            }
            // With own frames on the line a run may end with registers missing, which is allowed.
            // A wrong value is not, and the check above fails on the first one.
            complete += job.complete() ? 1 : 0;
            if (unaskedMs == 0) {
                QVERIFY(job.complete());
                // Both single reads, 5 and 7, have the following block sent before their answer is
                // accepted, and the answers still come in the order of the requests.
                QCOMPARE(order, (QStringList{"sent 5", "sent 0", "answer 5", "answer 0", "sent 7", "sent a",
                                             "answer 7", "answer a"}));
            }
        }
        // Guards against passing emptily: if no run were ever complete, the value checks could
        // have had little or nothing to look at.
        QVERIFY(complete > 0);
    }

    // What a runner's user hears of each answer: `answer` before the job
    // has taken it, `taken` after; a stop from `taken` ends the job before
    // its next request goes out (ktctl ends a write there at the first
    // refusal). Writes, so that nothing is written ahead.
    void runnerStopsBeforeTheNextStep_data()
    {
        QTest::addColumn<bool>("stopWhenTaken");
        QTest::addColumn<int>("writes");
        QTest::newRow("not stopped: both writes") << false << 2;
        QTest::newRow("stopped at the first: one write") << true << 1;
    }
    void runnerStopsBeforeTheNextStep()
    {
        QFETCH(bool, stopWhenTaken);
        QFETCH(int, writes);
        // The smallest job with two steps. Its counter rises when the job takes an answer, so the
        // signal handlers can tell whether they run before or after that.
        struct TwoWrites : commission::Job {
            int taken = 0;
            commission::Action start() override { return commission::Action::send(Request::write(0x0004, 12)); }
            commission::Action answered(const Answer &) override
            {
                return ++taken == 1 ? commission::Action::send(Request::write(0x000B, 7)) : commission::Action::finish();
            }
        } job;
        FakeLine line;
        // Both writes are given their echo, so in the stopped case it is the stop and not a silent
        // line that prevents the second one.
        line.scripts = {{{1, Request::write(0x0004, 12).frame()}}, {{1, Request::write(0x000B, 7).frame()}}};
        Link link(line.io.get(), 1);
        commission::Runner runner(&link, {});
        QList<int> before, after;
        // Runs before the job has taken the answer, so it sees 0 for the first and 1 for the
        // second.
        connect(&runner, &commission::Runner::answer, this, [&](const Request &, const Answer &) { before << job.taken; });
        // Runs after the job has taken the answer, so the counter reads 1 and then 2. By then the
        // job has already chosen its next step, and stopping here must still keep that request off
        // the line.
        connect(&runner, &commission::Runner::taken, this, [&](const Request &r, const Answer &a) {
            QVERIFY(a.done());
            QCOMPARE(r.address, after.isEmpty() ? quint16(0x0004) : quint16(0x000B));
            after << job.taken;
            if (stopWhenTaken)
                runner.stop();
        });
        QSignalSpy done(&runner, &commission::Runner::finished);
        QVERIFY(runner.run(&job));
        QVERIFY(done.wait(3000));
        // The signal's argument says whether the run was stopped, and so tells a stopped run from
        // a completed one.
        QCOMPARE(done.first().at(0).toBool(), stopWhenTaken);
        // Time for a second write to show up if the stop had failed to hold it back; without the
        // wait the count could be read too early.
        QTest::qWait(50);
        QCOMPARE(line.io->port(1).writes.size(), writes);
        QCOMPARE(before, stopWhenTaken ? QList<int>{0} : QList<int>({0, 1}));
        QCOMPARE(after, stopWhenTaken ? QList<int>{1} : QList<int>({1, 2}));
    }

    // The module echoes 13 for a write of 12. That is a clear reply about the value, so the Link
    // reports Differs with the 13 and does not write again, although its default timing would
    // allow a retry for a corrupt answer.
    void differingEchoIsARefusalNotSentTwice()
    {
        FakeLine line;
        line.scripts = {{{1, Request::write(0x0004, 13).frame()}}};
        Link link(line.io.get(), 1);
        const Answer a = Exchange(link, Request::write(0x0004, 12));
        QCOMPARE(a.outcome, Outcome::Differs);
        QCOMPARE(a.values, QVector<quint16>{13});
        QCOMPARE(line.io->port(1).writes.size(), 1);
    }

    // Over a pty against the simulated module, with the program's own routines.
    void simulatedModule_data()
    {
        QTest::addColumn<qint32>("rate");
        QTest::addColumn<bool>("adapterEcho");
        QTest::newRow("9600") << 9600 << false;
        QTest::newRow("115200") << 115200 << false;
        QTest::newRow("9600, adapter echoes") << 9600 << true;
    }
    void simulatedModule()
    {
        QFETCH(qint32, rate);
        QFETCH(bool, adapterEcho);
        sim::Module m;
        // The module must be set to the rate at which the port is opened, since one at another
        // rate stays silent, as simulatedModuleFaults shows.
        m.setBaudPosition(sim::Module::positionOfRate(rate));
        // A negative offset checks the sign's way through an unsigned register: -15 is read back
        // as 65521 (0xFFF1).
        m.setOffset(-15);
        sim::LineOptions o;
        o.faults.echoRequests = adapterEcho;
        sim::SimThread sim(m, o);
        QString why;
        QVERIFY2(sim.start(&why), qPrintable(why));
        // The pty's path is mapped to port number 1, so the program opens it by number like a real
        // port.
        cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(QStringLiteral("1=") + sim.path())));
        QVERIFY2(comm.OpenComm(1, rate) == cComm::Opened, qPrintable(comm.LastOpenError()));
        Link link(comm.io(), comm.PortNo());

        Answer a = Exchange(link, Request::read(0x0000, 5));
        QCOMPARE(a.outcome, Outcome::Done);
        QCOMPARE(a.values, (QVector<quint16>{253, 1, 0, quint16(m.baudPosition()), quint16(-15)}));
        QCOMPARE(a.attempts, 1);

        a = Exchange(link, Request::write(0x0004, 12));
        QCOMPARE(a.outcome, Outcome::Done);
        QCOMPARE(a.values, QVector<quint16>{12});
        // An echoing adapter returns the same bytes as the module's confirmation, so reading the
        // register back is what shows that the value was stored.
        a = Exchange(link, Request::read(0x0004, 1));
        QCOMPARE(a.values, QVector<quint16>{12});

        a = Exchange(link, Request::read(0x0006, 1));   // no such register
        QCOMPARE(a.outcome, Outcome::Exception);
        QCOMPARE(a.exceptionCode, modbus::kIllegalAddress);
        // In tenths, 500 would be 50.0. The module itself refuses it; the Link sends the value
        // without checking the range.
        a = Exchange(link, Request::write(0x0004, 500));   // outside -12.8..12.7
        QCOMPARE(a.outcome, Outcome::Exception);
        QCOMPARE(a.exceptionCode, modbus::kIllegalValue);
        QCOMPARE(a.attempts, 1);
    }

    // Takes one Link through corrupt answers, late answers and a wrong rate in turn, so it also
    // shows that the Link recovers from one fault before the next.
    void simulatedModuleFaults()
    {
        sim::SimThread sim;
        QString why;
        QVERIFY2(sim.start(&why), qPrintable(why));
        cComm comm(std::make_shared<QtSerialIo>(PortMap::fromSpec(QStringLiteral("1=") + sim.path())));
        QVERIFY2(comm.OpenComm(1, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        Link link(comm.io(), comm.PortNo());

        sim::LineFaults f;
        // Spoils every answer, so the retry fails as well and the default timing ends after two
        // attempts.
        f.corruptEvery = 1;
        sim.setFaults(f);
        Answer a = Exchange(link, Request::read(0x0001, 1));
        QCOMPARE(a.outcome, Outcome::Corrupt);
        QCOMPARE(a.attempts, 2);

        // Answers later than the deadline: none is taken, and the next
        // request gets its own answer once the module is quick again.
        f = {};
        // 180 ms is past the 119 ms allowed for a one-register read at 9600, so the answer is sure
        // to come after the request has ended.
        f.replyDelay = std::chrono::milliseconds(180);
        sim.setFaults(f);
        QTest::qWait(20);   // the line takes new faults at its next turn
        Timing t;
        t.retries = 0;
        link.setTiming(t);
        a = Exchange(link, Request::read(0x0001, 1));
        QVERIFY2(a.outcome == Outcome::NoAnswer, qPrintable(GetHEXString(a.frame) + QString::number(a.elapsedUs)));
        sim.setFaults({});
        // The late answer is still about 60 ms away when the request gives up. Waiting 150 ms puts
        // it on the line before the next request, which then has to discard it.
        QTest::qWait(150);
        // Another register than before: its 251 shows that the late answer about register 1 was
        // not taken for it.
        a = Exchange(link, Request::read(0x0005, 1));
        QCOMPARE(a.outcome, Outcome::Done);
        QCOMPARE(a.values, QVector<quint16>{251});

        // A module at another rate stays silent.
        comm.CloseComm();
        QVERIFY2(comm.OpenComm(1, 19200) == cComm::Opened, qPrintable(comm.LastOpenError()));
        // The Link made before the port was reopened is used again, still with no retries, so a
        // single unanswered attempt ends the request.
        a = Exchange(link, Request::read(0x0001, 1));
        QCOMPARE(a.outcome, Outcome::NoAnswer);
    }
};

// A core application without a GUI is enough: the tests need only its event loop and qApp as the
// context of the timers.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
