// The simulated line's parts that need no pty: finding requests in what a
// client writes, and pacing what the module sends.
#include <QtTest>

#include "codec/codec.h"
#include "ktsim/framer.h"
#include "ktsim/pacedqueue.h"

using namespace kt;
using namespace kt::sim;
using Piece = RequestFramer::Piece;
using std::chrono::microseconds;

namespace {

const QByteArray kRead = CloseRequest(QStringLiteral("00 03 00 00 00 01"));
const QByteArray kWrite = CloseRequest(QStringLiteral("00 06 00 0A 00 01"));
// Function 04 is not the module's: a whole frame, handed over at the silence.
const QByteArray kOtherFunction = CloseRequest(QStringLiteral("00 04 00 00 00 01"));

// "R:<hex>" request, "F:<hex>" frame, "D:<hex>" dropped.
QString describe(const Piece &p)
{
    const char *kind = p.kind == Piece::Request ? "R" : p.kind == Piece::Frame ? "F" : "D";
    return QStringLiteral("%1:%2").arg(QLatin1String(kind), QString::fromLatin1(p.bytes.toHex()));
}
QString hexOf(const QByteArray &b) { return QString::fromLatin1(b.toHex()); }

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestLineParts : public QObject
{
    Q_OBJECT
private slots:
    // Bursts as the pty hands them over, and what the framer makes of them;
    // "|silence" is the line going quiet after the last burst.
    void framer_data()
    {
        QTest::addColumn<QList<QByteArray>>("bursts");
        QTest::addColumn<bool>("thenSilence");
        QTest::addColumn<QStringList>("pieces");

        const QString r = "R:" + hexOf(kRead);
        const QString w = "R:" + hexOf(kWrite);
        QTest::newRow("one request in one burst") << QList<QByteArray>{kRead} << false << QStringList{r};
        QTest::newRow("one request split over bursts")
            << QList<QByteArray>{kRead.left(3), kRead.mid(3, 4), kRead.mid(7)} << false << QStringList{r};
        QTest::newRow("two requests glued") << QList<QByteArray>{kRead + kWrite} << false << QStringList{r, w};
        QTest::newRow("noise in front is dropped")
            << QList<QByteArray>{QByteArray::fromHex("5aa5") + kRead} << false << QStringList{"D:5aa5", r};
        QTest::newRow("an adapter's echo of a reply ahead of a request")
            << QList<QByteArray>{QByteArray::fromHex("0003020001") + kWrite} << false
            << QStringList{"D:0003020001", w};
        QTest::newRow("a fragment waits for the rest") << QList<QByteArray>{kRead.left(7)} << false << QStringList{};
        QTest::newRow("a fragment is dropped at the silence")
            << QList<QByteArray>{kRead.left(7)} << true << QStringList{"D:" + hexOf(kRead.left(7))};
        QTest::newRow("a bad CRC is dropped at the silence")
            << QList<QByteArray>{kRead.left(7) + QByteArray(1, char(kRead.at(7) ^ 1))} << true
            << QStringList{"D:" + hexOf(kRead.left(7) + QByteArray(1, char(kRead.at(7) ^ 1)))};
        QTest::newRow("another function is a frame at the silence")
            << QList<QByteArray>{kOtherFunction} << true << QStringList{"F:" + hexOf(kOtherFunction)};
        QTest::newRow("silence with nothing held") << QList<QByteArray>{} << true << QStringList{};
        QTest::newRow("runaway garbage keeps only what may start a request")
            << QList<QByteArray>{QByteArray(257, '\x11')} << false
            << QStringList{"D:" + hexOf(QByteArray(250, '\x11'))};
    }
    void framer()
    {
        QFETCH(QList<QByteArray>, bursts);
        QFETCH(bool, thenSilence);
        QFETCH(QStringList, pieces);
        RequestFramer f;
        QStringList got;
        for (const QByteArray &b : bursts)
            for (const Piece &p : f.feed(b))
                got << describe(p);
        if (thenSilence) {
            if (const auto p = f.silence())
                got << describe(*p);
            QVERIFY(!f.holdsBytes());
        }
        QCOMPARE(got, pieces);
    }

    // When each byte of what the module sends is through the line.
    void pacedQueue_data()
    {
        QTest::addColumn<int>("secondStartUs");   // -1: one frame only
        QTest::addColumn<QList<int>>("dueUs");    // per byte, from time 0
        // 9600 baud: one byte every 1042 us.
        QTest::newRow("three bytes one byte time apart") << -1 << QList<int>{1042, 2084, 3126};
        QTest::newRow("a second frame queued meanwhile waits for the first")
            << 1000 << QList<int>{1042, 2084, 3126, 4168, 5210};
        QTest::newRow("a second frame starting later keeps its own start")
            << 10000 << QList<int>{1042, 2084, 3126, 11042, 12084};
    }
    void pacedQueue()
    {
        QFETCH(int, secondStartUs);
        QFETCH(QList<int>, dueUs);
        using Clock = PacedQueue::Clock;
        const Clock::time_point t0{};
        const microseconds step{1042};
        PacedQueue q;
        const auto end = q.enqueue(QByteArray("abc"), t0, step, PacedQueue::Tag::ReplyEnd);
        QCOMPARE(end, t0 + microseconds(3126));
        if (secondStartUs >= 0)
            q.enqueue(QByteArray("de"), t0 + microseconds(secondStartUs), step, PacedQueue::Tag::AutoSendEnd);
        QList<int> got;
        while (const auto due = q.nextDue()) {
            got << int(std::chrono::duration_cast<microseconds>(*due - t0).count());
            QCOMPARE(q.due(*due - microseconds(1)).size(), 0);
            QCOMPARE(q.due(*due).size(), 1);
            q.written(1);
        }
        QCOMPARE(got, dueUs);
    }

    // A write that takes only part of what is due leaves the rest queued,
    // and a frame's tag is reported with its last byte.
    void partialWriteKeepsTheRest()
    {
        using Clock = PacedQueue::Clock;
        const Clock::time_point t0{};
        const microseconds step{87}; // 115200 baud
        PacedQueue q;
        q.enqueue(QByteArray("0123"), t0, step, PacedQueue::Tag::ReplyEnd);
        q.enqueue(QByteArray("xy"), t0, step, PacedQueue::Tag::AutoSendEnd);
        const Clock::time_point later = t0 + std::chrono::milliseconds(10);
        QCOMPARE(q.due(later), QByteArray("0123xy"));
        QVERIFY(q.written(3).empty());
        QCOMPARE(q.due(later), QByteArray("3xy"));
        QCOMPARE(q.written(2), (std::vector<PacedQueue::Mark>{{PacedQueue::Tag::ReplyEnd, 0}}));
        QCOMPARE(q.written(5), (std::vector<PacedQueue::Mark>{{PacedQueue::Tag::AutoSendEnd, 0}}));
        QVERIFY(q.empty());
        QVERIFY(!q.nextDue());
    }
};

QTEST_GUILESS_MAIN(TestLineParts)
#include "tst_lineparts.moc"
