// The line's owner and its open: nothing goes out before the open is over,
// whoever asked (a classic press, an exchange of the layer); a close gives
// an open under way up; a rate change reopens on the same path; and a line
// with no classic cycle lets the layer read it between turns.
#include <QSignalSpy>
#include <QtTest>

#include "codec/codec.h"
#include "fakeserial.h"
#include "link/line.h"
#include "serial/cComm.h"

using namespace kt;
using kt::link::Answer;
using kt::link::Line;
using kt::link::LineEvent;
using kt::link::Request;
using kt::test::FakeSerialIo;

namespace {
// The answer to a one-register read of station 0, with its CRC.
QByteArray OneRegister(quint16 value)
{
    return CloseRequest(QStringLiteral("00 03 02 %1 %2")
                            .arg(value >> 8, 2, 16, QLatin1Char('0'))
                            .arg(value & 0xFF, 2, 16, QLatin1Char('0')));
}

struct Rig {
    std::shared_ptr<FakeSerialIo> io = std::make_shared<FakeSerialIo>();
    std::unique_ptr<Line> line;
    Rig()
    {
        io->port(1).stuckOpen = true;
        // The module answers a moment after the request, as one on a line.
        io->port(1).onWrite = [this](const QByteArray &) {
            QTimer::singleShot(15, qApp, [io = io] { io->deliver(1, OneRegister(42)); });
        };
        line = std::make_unique<Line>(io);
    }
};
} // namespace

class TestLine : public QObject
{
    Q_OBJECT
private slots:
    // Turns asked for while the device is being opened wait for it, in
    // the order asked, and go once it is open; the open's result comes
    // after opened().
    void turnsWaitForTheOpen_data()
    {
        QTest::addColumn<bool>("rateChange");
        QTest::newRow("open") << false;
        QTest::newRow("rate change's reopen") << true;
    }
    void turnsWaitForTheOpen()
    {
        QFETCH(bool, rateChange);
        Rig r;
        QStringList order;
        if (rateChange) {
            r.io->port(1).stuckOpen = false;
            r.line->open(1, 9600);
            QVERIFY(r.line->isOpen());
            r.io->port(1).stuckOpen = true;
            r.line->changeRate(19200, [&](bool open) { order << QStringLiteral("done %1").arg(open); });
        } else {
            connect(r.line.get(), &Line::opened, [&] { order << QStringLiteral("opened"); });
            r.line->open(1, 9600, [&](qint32 result) { order << QStringLiteral("done %1").arg(result == cComm::Opened); });
        }
        QVERIFY(r.line->opening());
        QVERIFY(!r.line->isOpen());
        r.line->take(Line::Policy::Classic, [&] { order << QStringLiteral("classic"); });
        r.line->submit(Request::read(0x0001, 1), [&](const Answer &a) {
            order << QStringLiteral("layer %1").arg(a.done() ? a.values.value(0) : -1);
        });
        QVERIFY(!r.line->hold());
        QTest::qWait(50);
        QVERIFY2(order.isEmpty(), qPrintable(order.join(", ")));
        QVERIFY(r.io->port(1).writes.isEmpty());
        QVERIFY(r.io->answerOpen(1));
        QTRY_COMPARE(order.size(), rateChange ? 3 : 4);
        const QStringList expected = rateChange
            ? QStringList{"done 1", "classic", "layer 42"}
            : QStringList{"opened", "done 1", "classic", "layer 42"};
        QCOMPARE(order, expected);
        QCOMPARE(r.line->rate(), rateChange ? 19200 : 9600);
        QCOMPARE(r.io->port(1).baud, rateChange ? 19200 : 9600);
    }

    // Closed before the device answered: the open tells no one, the port
    // stays closed, and the turns waiting go (and find it closed).
    void closeGivesTheOpenUp()
    {
        Rig r;
        bool told = false;
        r.line->open(1, 9600, [&](qint32) { told = true; });
        Answer answer;
        bool answered = false;
        r.line->submit(Request::read(0x0001, 1), [&](const Answer &a) {
            answer = a;
            answered = true;
        });
        r.line->close();
        QVERIFY(!r.line->opening());
        QVERIFY(!r.io->answerOpen(1));
        QTRY_VERIFY(answered);
        QCOMPARE(int(answer.outcome), int(link::Outcome::PortError));
        QTest::qWait(20);
        QVERIFY(!told);
        QVERIFY(!r.line->isOpen());
        QVERIFY(!r.io->port(1).open);
    }

    // A device that refuses the open when it answers: the result says so
    // and the port is closed.
    void refusedWhenItAnswers()
    {
        Rig r;
        r.io->port(1).openable = false;
        qint32 result = -1;
        QSignalSpy opened(r.line.get(), &Line::opened);
        r.line->open(1, 9600, [&](qint32 code) { result = code; });
        QVERIFY(r.io->answerOpen(1));
        QTRY_COMPARE(result, qint32(cComm::Refused));
        QVERIFY(opened.isEmpty());
        QVERIFY(!r.line->isOpen());
        QVERIFY(r.line->comm()->LastOpenError().contains(QStringLiteral("busy")));
    }

    // With no classic cycle the poll never runs, and a frame that comes
    // between turns is judged by the layer as it comes (unasked), not
    // left to the next request.
    void layerOnlyReadsBetweenTurns()
    {
        Rig r;
        r.io->port(1).stuckOpen = false;
        r.line->setLayerOnly();
        QVector<LineEvent::Kind> kinds;
        connect(r.line.get(), &Line::lineEvent, [&](const LineEvent &e) { kinds << e.kind; });
        r.line->open(1, 9600);
        QVERIFY(r.line->isOpen());
        QVERIFY(!r.line->pollTimer()->isActive());
        r.io->deliver(1, OneRegister(253));
        QTRY_VERIFY(kinds.contains(LineEvent::Unasked));
        QVERIFY(!r.line->pollTimer()->isActive());
        bool answered = false;
        Answer answer;
        r.line->submit(Request::read(0x0001, 1), [&](const Answer &a) {
            answer = a;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QVERIFY2(answer.done(), qPrintable(QStringLiteral("%1 %2 %3").arg(int(answer.outcome)).arg(answer.attempts).arg(GetHEXString(answer.frame))));
        QCOMPARE(answer.values.value(0), quint16(42));
        QVERIFY(!r.line->pollTimer()->isActive());
    }

    // An exchange submitted with what the asker submits next: the next read
    // is written while the one-register answer waits for the line behind
    // it, and both answers come in order, on the tool's line and on the
    // window's (whose classic poll runs between the two turns).
    void submitWithWhatFollows_data()
    {
        QTest::addColumn<bool>("layerOnly");
        QTest::newRow("the tool's line") << true;
        QTest::newRow("the window's line") << false;
    }
    void submitWithWhatFollows()
    {
        QFETCH(bool, layerOnly);
        Rig r;
        r.io->port(1).stuckOpen = false;
        r.io->port(1).onWrite = [&r](const QByteArray &request) {
            const QByteArray answer = static_cast<quint8>(request.at(5)) == 3
                                        ? CloseRequest(QStringLiteral("00 03 06 00 00 00 07 00 01"))
                                        : OneRegister(42);
            QTimer::singleShot(15, qApp, [io = r.io, answer] { io->deliver(1, answer); });
        };
        if (layerOnly)
            r.line->setLayerOnly();
        r.line->open(1, 9600);
        QVERIFY(r.line->isOpen());
        const Request input = Request::read(0x0007, 1);
        const Request rest = Request::read(0x000A, 3);
        QVector<Answer> answers;
        int writtenAtFirst = 0;
        r.line->submit(
            input,
            [&](const Answer &a) {
                answers << a;
                writtenAtFirst = int(r.io->port(1).writes.size());
                r.line->submit(rest, [&](const Answer &b) { answers << b; });
            },
            false, link::Following{rest, r.line->timing()});
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 5000);
        QCOMPARE(answers.at(0).values, QVector<quint16>{42});
        QCOMPARE(answers.at(1).values, (QVector<quint16>{0, 7, 1}));
        QCOMPARE(writtenAtFirst, 2);
        QCOMPARE(int(r.io->port(1).writes.size()), 2);
    }
};

QTEST_GUILESS_MAIN(TestLine)
#include "tst_line.moc"
