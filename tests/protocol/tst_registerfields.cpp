// Register values shown as the classic read buttons show them, for answers
// that carry several registers.
#include <QtTest>

#include "codec/codec.h"
#include "protocol/registerfields.h"
#include "protocol/replies.h"

using namespace kt;

Q_DECLARE_METATYPE(QVector<kt::RegisterValue16>)

namespace {
// Takes the frame as hex text without its checksum; CloseRequest adds the two CRC bytes, so a
// refusal in these tests can be put down to the frame's content.
QByteArray Closed(const QString &text) { return CloseRequest(text); }
} // namespace

class TestRegisterFields : public QObject
{
    Q_OBJECT
private slots:
    // Each register's value, decoded as its own read button's reply.
    void sameAsTheReadButton_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("sensor");
        // The first row spells out std::tuple so that the element type can be deduced; the bare
        // braced rows then convert to it.
        for (const auto &[address, value, name] :
             {std::tuple{0x0000, 0xFF06, "live -25.0"}, {0x0000, 0xF800, "live error mark"},
              {0x0001, 0x012C, "station 300"}, {0x0003, 8, "baud 43000 shown as 9600"},
              {0x0003, 11, "baud outside the list"}, {0x0004, 0xFF80, "offset -12.8"},
              {0x0005, 0x00FD, "temperature 25.3"}, {0x0007, 9, "input -1~+1V"},
              {0x000A, 1, "autosend on"}, {0x000B, 0x012C, "interval"}, {0x000C, 1, "protocol 2"}}) {
            QTest::newRow(name) << address << value << 8;
        }
    }
    void sameAsTheReadButton()
    {
        QFETCH(int, address);
        QFETCH(int, value);
        QFETCH(int, sensor);
        ReplyContext context;
        context.sensor = sensor;
        // A seed that is neither zero nor a value from the table: a decoder that leaves LastValue
        // alone carries 7 through, so the last comparison also catches one side setting it when
        // the other does not.
        context.LastValue = 7.0f;
        // Padding to two hex digits keeps the frame's length fixed: 8 becomes "00 08" and 0xFF06
        // becomes "ff 06".
        const QByteArray reply = Closed(QStringLiteral("00 03 02 %1 %2")
                                            .arg(value >> 8, 2, 16, QLatin1Char('0'))
                                            .arg(value & 0xFF, 2, 16, QLatin1Char('0')));
        const ReplyResult classic = DecodeReply(reply, ReadKindOfRegister(quint16(address)), context);
        const DecodedFields d = DecodeRegisters({{quint16(address), quint16(value)}}, context);
        QCOMPARE(d.fields.CH1, classic.fields.CH1);
        QCOMPARE(d.fields.device, classic.fields.device);
        QCOMPARE(d.fields.fhGPRSaddr, classic.fields.fhGPRSaddr);
        QCOMPARE(d.fields.just1, classic.fields.just1);
        QCOMPARE(d.fields.SNEDTIME, classic.fields.SNEDTIME);
        QCOMPARE(d.fields.bt, classic.fields.bt);
        QCOMPARE(d.fields.sensor, classic.fields.sensor);
        QCOMPARE(d.fields.Frame3, classic.fields.Frame3);
        QCOMPARE(d.fields.protocol, classic.fields.protocol);
        // Only whether a state was reported is compared here, not which one.
        QCOMPARE(d.fields.autosenden.has_value(), classic.fields.autosenden.has_value());
        QCOMPARE(d.LastValue, classic.LastValue);
    }

    // The five-register block: the live value is scaled by the input type
    // shown, or by the one the same read reports.
    void block_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("withInput");
        QTest::addColumn<QString>("CH1");
        // Byte count 0A is ten bytes, five registers from address 0: 253 live, 17 station, 0, baud
        // position 5 and offset FFF1, which is -15 or -1.5.
        QTest::newRow("thermocouple shown") << Closed("00 03 0A 00 FD 00 11 00 00 00 05 FF F1") << false << "25.3";
        // The same 253 counts thousandths under this input type, so 25.3 turns into 0.253.
        QTest::newRow("input read as +4~+20MA") << Closed("00 03 0A 00 FD 00 11 00 00 00 05 FF F1") << true << "0.253";
    }
    void block()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, withInput);
        QFETCH(QString, CH1);
        QVector<RegisterValue16> values = ReadAnswerValues(answer, 0x0000, 5);
        QCOMPARE(values.size(), 5);
        // The input type comes after the live value in the list, so the decoder has to find it
        // before it scales register 0, whatever the order.
        if (withInput)
            values.append({0x0007, 11});
        const DecodedFields d = DecodeRegisters(values, ReplyContext{});
        QCOMPARE(d.fields.CH1, std::optional<QString>(CH1));
        QCOMPARE(d.fields.fhGPRSaddr, std::optional<QString>("17"));
        QCOMPARE(d.fields.bt, std::optional<int>(5));
        QCOMPARE(d.fields.just1, std::optional<QString>("-1.5"));
        QCOMPARE(d.LastValue, -15.0f);  // the last signed value decoded: the offset
        QCOMPARE(d.fields.sensor.has_value(), withInput);
    }

    void notAReadAnswer_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("bad CRC") << QByteArray::fromHex("00030a00fd001100000005fff10000");
        QTest::newRow("one register") << Closed("00 03 02 00 FD");
        // Function 83 is 03 with its high bit set, the Modbus mark of an exception answer.
        QTest::newRow("exception") << Closed("00 83 02");
        // The count says eight bytes, nine follow, and five registers need ten; the CRC is right,
        // so only the length checks can refuse it.
        QTest::newRow("wrong byte count") << Closed("00 03 08 00 FD 00 11 00 00 00 05 FF");
        QTest::newRow("empty") << QByteArray();
    }
    void notAReadAnswer()
    {
        QFETCH(QByteArray, frame);
        QVERIFY(ReadAnswerValues(frame, 0x0000, 5).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestRegisterFields)
#include "tst_registerfields.moc"
