// The Telnet side of a serial device server: negotiation, escaping, and the
// COM port control messages, fed in pieces as a socket delivers them.
#include <QtTest>

#include "serial/telnetcodec.h"

using namespace kt::telnet;

namespace {
// fromHex skips characters that are not hex digits instead of reporting them, so a mistyped digit
// shows up only in the comparison.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Feeds `pieces` one by one and gathers everything the codec made of them.
TelnetCodec::Decoded feedAll(TelnetCodec &codec, const QList<QByteArray> &pieces)
{
    // The codec carries the state from one piece to the next. Joined in feeding order, its output
    // can be compared with one expected result wherever the cuts fell.
    TelnetCodec::Decoded all;
    for (const QByteArray &p : pieces) {
        const TelnetCodec::Decoded d = codec.feed(p);
        all.data += d.data;
        all.reply += d.reply;
        all.answers += d.answers;
    }
    return all;
}

// Every way of cutting `whole` in two.
QList<QList<QByteArray>> allSplits(const QByteArray &whole)
{
    QList<QList<QByteArray>> out;
    // The index runs up to and including the size, so the first and last pairs have an empty half
    // and the codec is fed empty input too. For ff fd 2c there are four pairs: nothing and all, ff
    // and fd 2c, ff fd and 2c, all and nothing.
    for (qsizetype i = 0; i <= whole.size(); ++i)
        out.append({whole.left(i), whole.mid(i)});
    return out;
}
} // namespace

// addColumn and QFETCH need the type known to the meta-type system. The macro specialises a
// template at global scope, so it can't move into the unnamed namespace above.
Q_DECLARE_METATYPE(QList<ComPortAnswer>)

class TestTelnetCodec : public QObject
{
    Q_OBJECT
private slots:
    void encoders_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("data without FF passes as it is") << TelnetCodec::escape(hex("0003000000018408")) << hex("0003000000018408");
        QTest::newRow("each FF of the data doubled") << TelnetCodec::escape(hex("01ffff02")) << hex("01ffffffff02");
        // 9600 is 0x2580, sent as 00 00 25 80 between the opening ff fa 2c 01 and the closing ff
        // f0.
        QTest::newRow("9600 baud, big-endian") << TelnetCodec::setBaudRate(9600) << hex("fffa2c0100002580fff0");
        QTest::newRow("rate 0 asks for the current one") << TelnetCodec::setBaudRate(0) << hex("fffa2c0100000000fff0");
        // The rate's bytes are 00 01 ff 00, and the ff goes out twice, so the value takes five
        // bytes on the wire. A single ff would be read as the start of a Telnet command in the
        // middle of the value.
        QTest::newRow("an FF inside a rate is doubled") << TelnetCodec::setBaudRate(0x0001ff00) << hex("fffa2c010001ffff00fff0");
        QTest::newRow("8 data bits") << TelnetCodec::setDataSize(8) << hex("fffa2c0208fff0");
        QTest::newRow("no parity") << TelnetCodec::setParity(cpc::kParityNone) << hex("fffa2c0301fff0");
        QTest::newRow("one stop bit") << TelnetCodec::setStopSize(cpc::kStop1) << hex("fffa2c0401fff0");
        QTest::newRow("purge both buffers") << TelnetCodec::purgeData(cpc::kPurgeBoth) << hex("fffa2c0c03fff0");
    }
    void encoders()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, expected);
        QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
    }

    // What the server sends, cut at every possible place, always decodes
    // to the same data, replies and answers.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("fromServer");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<ComPortAnswer>>("answers");
        using A = QList<ComPortAnswer>;
        QTest::newRow("plain data") << hex("000302") << hex("000302") << A{};
        QTest::newRow("doubled FF is one data byte") << hex("00ffff01") << hex("00ff01") << A{};
        // A server answers under the command's number plus 100: 0x65 is 101, the answer to command
        // 1. The test expects it under the client's own constant, with the framing gone from the
        // value; 0x4b00 is 19200.
        QTest::newRow("answer to SET-BAUDRATE") << hex("fffa2c6500004b00fff0") << QByteArray()
                                               << A{{cpc::kSetBaudRate, hex("00004b00")}};
        QTest::newRow("answer with a doubled FF in its value")
            << hex("fffa2c650001ffff00fff0") << QByteArray() << A{{cpc::kSetBaudRate, hex("0001ff00")}};
        // Data and answers come out separately: 01, 02 and 03 close up to one run, and the two
        // answers keep their order.
        QTest::newRow("data around two answers")
            << hex("01fffa2c6608fff002fffa2c6701fff003") << hex("010203")
            << A{{cpc::kSetDataSize, hex("08")}, {cpc::kSetParity, hex("01")}};
        QTest::newRow("line state notification") << hex("fffa2c6a10fff0") << QByteArray()
                                                << A{{cpc::kNotifyLineState, hex("10")}};
        QTest::newRow("client-side command echoed back is no answer") << hex("fffa2c0100002580fff0")
                                                                   << QByteArray() << A{};
        QTest::newRow("another option's subnegotiation is dropped") << hex("41fffa1800fff042") << hex("4142") << A{};
        QTest::newRow("NOP and GA are dropped") << hex("41fff1fff942") << hex("4142") << A{};
    }
    void decode()
    {
        QFETCH(QByteArray, fromServer);
        QFETCH(QByteArray, data);
        QFETCH(QList<ComPortAnswer>, answers);
        for (const QList<QByteArray> &pieces : allSplits(fromServer)) {
            // A codec remembers where it stopped, so each cut needs a fresh one. These streams
            // hold no negotiation, hence the empty reply expected once start() has made the
            // offers.
            TelnetCodec codec;
            codec.start();
            const TelnetCodec::Decoded d = feedAll(codec, pieces);
            QCOMPARE(d.data.toHex(' '), data.toHex(' '));
            QCOMPARE(d.answers, answers);
            QVERIFY(d.reply.isEmpty());
        }
        // One byte at a time.
        TelnetCodec codec;
        codec.start();
        QList<QByteArray> bytes;
        for (const char c : fromServer)
            bytes.append(QByteArray(1, c));
        QCOMPARE(feedAll(codec, bytes).answers, answers);
    }

    void answerNumber_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<uint>("number");
        QTest::newRow("19200") << hex("00004b00") << 19200u;
        QTest::newRow("115200") << hex("0001c200") << 115200u;
        // The value's length is not fixed: its bytes are read big-endian, so 08 gives 8 and no
        // bytes at all give 0.
        QTest::newRow("one byte") << hex("08") << 8u;
        QTest::newRow("empty") << QByteArray() << 0u;
    }
    void answerNumber()
    {
        QFETCH(QByteArray, value);
        QFETCH(uint, number);
        const ComPortAnswer answer{cpc::kSetBaudRate, value};
        QCOMPARE(answer.number(), number);
    }

    // The client's side of the negotiation: what it answers to each of the
    // server's requests after it made its own offers.
    void negotiation_data()
    {
        QTest::addColumn<QByteArray>("fromServer");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("agreed");
        QTest::addColumn<bool>("refused");
        // start() has already offered option 2c, so the server's DO only completes the exchange.
        // Answering an agreement with another could keep both sides acknowledging each other
        // without end.
        QTest::newRow("server agrees to COM port control: no reply") << hex("fffd2c") << QByteArray() << true << false;
        QTest::newRow("server refuses COM port control") << hex("fffe2c") << QByteArray() << false << true;
        QTest::newRow("agreement repeated: still no reply") << hex("fffd2cfffd2c") << QByteArray() << true << false;
        QTest::newRow("binary confirmed both ways: no reply") << hex("fffd00fffb00") << QByteArray() << false << false;
        QTest::newRow("echo offered: declined") << hex("fffb01") << hex("fffe01") << false << false;
        QTest::newRow("terminal type asked: refused") << hex("fffd18") << hex("fffc18") << false << false;
        // After the DONT, agreed falls back to false and refused becomes true: the flags show the
        // latest state, not the first answer.
        QTest::newRow("agreed, then withdrawn: the client says it stops")
            << hex("fffd2cfffe2c") << hex("fffc2c") << false << true;
        QTest::newRow("binary switched off after agreement: acknowledged")
            << hex("fffb00fffc00") << hex("fffe00") << false << false;
        QTest::newRow("IAC cut between reads still negotiates") << hex("ff") + hex("fd2c") << QByteArray() << true << false;
    }
    void negotiation()
    {
        QFETCH(QByteArray, fromServer);
        QFETCH(QByteArray, reply);
        QFETCH(bool, agreed);
        QFETCH(bool, refused);
        for (const QList<QByteArray> &pieces : allSplits(fromServer)) {
            TelnetCodec codec;
            // The offers are WILL 2c, WILL and DO 00, WILL and DO 03, in this order. Because they
            // are out, the confirmations in the rows need no reply.
            QCOMPARE(codec.start().toHex(' '), hex("fffb2cfffb00fffd00fffb03fffd03").toHex(' '));
            const TelnetCodec::Decoded d = feedAll(codec, pieces);
            QCOMPARE(d.reply.toHex(' '), reply.toHex(' '));
            QCOMPARE(codec.comPortAgreed(), agreed);
            QCOMPARE(codec.comPortRefused(), refused);
            QVERIFY(d.data.isEmpty());
        }
    }

    // A server that asks first, before the client made its offers, is
    // answered with the client's own agreement.
    void serverAsksFirst()
    {
        TelnetCodec codec;
        // Without start() before this feed, the DO and the WILL are news to the codec and each
        // gets its answer: WILL 2c and DO 00. After start() the same DO gets none, as the first
        // negotiation row shows.
        const TelnetCodec::Decoded d = codec.feed(hex("fffd2cfffb00"));
        QCOMPARE(d.reply.toHex(' '), hex("fffb2cfffd00").toHex(' '));
        QVERIFY(codec.comPortAgreed());
    }

    // A subnegotiation that never ends is bounded, and the stream recovers
    // at its end.
    void endlessSubnegotiationIsBounded()
    {
        TelnetCodec codec;
        codec.start();
        // The filler holds no ff, so the subnegotiation stays open for the whole feed, and none of
        // the excess may leak out as data.
        TelnetCodec::Decoded d = codec.feed(hex("fffa2c65") + QByteArray(100000, 'x'));
        QVERIFY(d.data.isEmpty());
        // ff f0 ends it and 41 is plain data again. The overlong answer is still reported once,
        // with its command.
        d = codec.feed(hex("fff041"));
        QCOMPARE(d.data, QByteArray("A"));
        QCOMPARE(d.answers.size(), 1);
        QCOMPARE(d.answers.at(0).command, cpc::kSetBaudRate);
    }
};

QTEST_GUILESS_MAIN(TestTelnetCodec)
#include "tst_telnetcodec.moc"
