// Request texts built from the window's fields, and the decoding of the
// module's replies into field updates.
#include <QtTest>

#include "codec/codec.h"
#include "protocol/fields.h"
#include "protocol/replies.h"
#include "protocol/replykind.h"
#include "protocol/requests.h"

using namespace kt;

// Checks the request texts that the Command functions build, the decoding of module replies into
// field updates and monitor text, the rate rule, the removal of adapter echoes and the
// readdressing of requests. Most tests are tables: a _data slot fills rows, and the slot of the
// same name fetches one row per run and compares. CloseRequest turns hex text into a frame with
// its CRC, so the same helper closes requests and fakes replies. Describe flattens field updates
// into one string that a row can spell out. Registering Request as a metatype, outside any
// namespace, lets it be a table column.
Q_DECLARE_METATYPE(kt::Request)

namespace {

// One line per field set, in the order the window applies them, so a table
// row states exactly which controls change and to what.
QString Describe(const FieldUpdates &u)
{
    // A field that is not set adds nothing, so an update that changes nothing gives an empty
    // string. A field set to one blank still shows, as "CH1= ", which is how the tables tell
    // blanking from leaving alone.
    QStringList out;
    if (u.CH1) out << QStringLiteral("CH1=") + *u.CH1;
    if (u.device) out << QStringLiteral("device=") + *u.device;
    if (u.fhGPRSaddr) out << QStringLiteral("fhGPRSaddr=") + *u.fhGPRSaddr;
    if (u.just1) out << QStringLiteral("just1=") + *u.just1;
    if (u.SNEDTIME) out << QStringLiteral("SNEDTIME=") + *u.SNEDTIME;
    if (u.bt) out << QStringLiteral("bt=%1").arg(*u.bt);
    if (u.sensor) out << QStringLiteral("sensor=%1").arg(*u.sensor);
    if (u.Frame3) out << QStringLiteral("Frame3=") + *u.Frame3;
    if (u.protocol) out << QStringLiteral("protocol=%1").arg(*u.protocol);
    // toUpper binds to the formatted number only, so the label keeps its lower case. Six
    // zero-padded hex digits make 0xFF read 0000FF, the value the rows call red.
    if (u.autosenden)
        out << QStringLiteral("autosenden=")
                   + QStringLiteral("%1").arg(u.autosenden->value, 6, 16, QLatin1Char('0')).toUpper();
    return out.join(QLatin1Char(';'));
}

// A one-register function 03 reply from station 0 carrying high, low.
QByteArray Reply(quint8 high, quint8 low)
{
    // Reply(0x00, 0xFD) gives 00 03 02 00 FD 44 05: station, function, a count of two data bytes,
    // the value with its high byte first, then the CRC.
    return CloseRequest(QStringLiteral("00 03 02 %1 %2").arg(Hex2(high), Hex2(low)));
}

// The frame is taken by value, so the caller's good frame stays intact. It must not be empty,
// since the last byte is indexed directly.
QByteArray BadCrc(QByteArray frame)
{
    // Flipping one bit of the last CRC byte leaves length and payload valid, so only the CRC check
    // can reject the frame.
    frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x01);
    return frame;
}

} // namespace

// Qt Test finds the tests through the private slots and pairs each one with a slot of the same
// name plus _data, so renaming one of a pair breaks the link. Q_OBJECT in a .cpp file also needs
// the .moc include further down, which must come after this class.
class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void decode_data();
    void decode();
    void adapterEcho_data();
    void adapterEcho();
    void frameWithoutRegisterChangesNothing();
    void meaning_data();
    void meaning();
    void btRule_data();
    void btRule();
    void addressed_data();
    void addressed();
};

// Column names and types must match the QFETCH calls in requests(), and each row must stream its
// values in column order. A mismatch shows up only when the test runs.
void TestProtocol::requests_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("text");        // empty: refused
    // Kinds are written as plain numbers, so a row fails if a command starts to report a different
    // one.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("blank");
    QTest::addColumn<bool>("blankFirst");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QStringList>("messageHas");

    // The refusal column is a plain int, so the enum values are cast here and again where they are
    // compared.
    const int none = int(Refusal::None);
    const int info = int(Refusal::Information);
    const QStringList noMessage;

    // Reads: kind, what is blanked and in which order.
    QTest::newRow("Command8 live value") << Command8() << "00 03 00 00 00 01" << 2 << "CH1= " << false << none << noMessage;
    // A read is station 00, function 03, a two-byte register and a two-byte count of one register.
    // Here the register is 0005.
    QTest::newRow("Command13 device temp") << Command13() << "00 03 00 05 00 01" << 6 << "device= " << false << none << noMessage;
    QTest::newRow("Command20 address") << Command20() << "00 03 00 01 00 01" << 9 << "fhGPRSaddr= " << true << none << noMessage;
    QTest::newRow("Command2 offset") << Command2() << "00 03 00 04 00 01" << 31 << "just1= " << true << none << noMessage;
    QTest::newRow("Command11 input type") << Command11() << "00 03 00 07 00 01" << 7 << "" << false << none << noMessage;
    QTest::newRow("Command7 baud") << Command7() << "00 03 00 03 00 01" << 10 << "" << false << none << noMessage;
    QTest::newRow("Command10 autosend grey until answered") << Command10() << "00 03 00 0A 00 01" << 3 << "autosenden=404040" << true << none << noMessage;
    QTest::newRow("Command9 protocol") << Command9() << "00 03 00 0C 00 01" << 4 << "" << false << none << noMessage;
    QTest::newRow("Command26 interval") << Command26() << "00 03 00 0B 00 01" << 5 << "SNEDTIME= " << true << none << noMessage;
    // A write is station 00, function 06, register and value. Switching on and off differ only in
    // the value sent to register 000A, and neither blanks a field.
    QTest::newRow("Command19 on") << Command19() << "00 06 00 0A 00 01" << 0 << "" << false << none << noMessage;
    QTest::newRow("Command22 off") << Command22() << "00 06 00 0A 00 00" << 0 << "" << false << none << noMessage;

    // Offset: tenths, halves to even, 16-bit two's complement.
    QTest::newRow("offset -12.8 FF80") << Command3("-12.8") << "00 06 00 04 FF 80" << 0 << "" << false << none << noMessage;
    QTest::newRow("offset 0") << Command3("0") << "00 06 00 04 00 00" << 0 << "" << false << none << noMessage;
    // 12.7 is 127 tenths, hex 7F, the highest value accepted. The lowest, -12.8, is -128 tenths
    // and goes out sign-extended to the full word as FF80, not 0080.
    QTest::newRow("offset 12.7 007F") << Command3("12.7") << "00 06 00 04 00 7F" << 0 << "" << false << none << noMessage;
    // 300 tenths would fit the 16-bit register, so it is the module's own range that refuses this.
    QTest::newRow("offset 30 refused: the module takes -12.8~12.7") << Command3("30") << "" << 0 << "" << false << info
                                                                    << QStringList{"偏移值", "30", "超出范围", "-12.8~12.7"};
    // 128 tenths is the first step past the top. The range is lopsided: -12.8 is accepted while
    // 12.8 is not.
    QTest::newRow("offset 12.8 refused") << Command3("12.8") << "" << 0 << "" << false << info
                                         << QStringList{"偏移值", "12.8", "超出范围"};
    QTest::newRow("offset -12.9 refused") << Command3("-12.9") << "" << 0 << "" << false << info
                                          << QStringList{"偏移值", "-12.9", "超出范围"};
    // A number finer than the register keeps is refused, not rounded into
    // another value than the one typed.
    QTest::newRow("offset 0.05 finer than tenths refused") << Command3("0.05") << "" << 0 << "" << false << info
                                                          << QStringList{"偏移值", "0.05", "0.1 的整数倍", "-12.8~12.7"};
    // 0.15 is one and a half tenths. Rounding would send 1 or 2 tenths, neither of them what was
    // typed.
    QTest::newRow("offset 0.15 finer than tenths refused") << Command3("0.15") << "" << 0 << "" << false << info
                                                          << QStringList{"0.1 的整数倍"};
    QTest::newRow("offset 0.25 finer than tenths refused") << Command3("0.25") << "" << 0 << "" << false << info
                                                          << QStringList{"0.1 的整数倍"};
    // 0.3 has no exact binary form, yet it must count as exactly three tenths. A stricter test for
    // whole steps could start refusing ordinary input like this.
    QTest::newRow("offset 0.3 is three tenths") << Command3("0.3") << "00 06 00 04 00 03" << 0 << "" << false << none << noMessage;
    // What counts is the value, not the number of digits typed: 1.20 is 12 tenths, sent as 0C.
    QTest::newRow("offset 1.20 is twelve tenths") << Command3("1.20") << "00 06 00 04 00 0C" << 0 << "" << false << none << noMessage;
    // 12.74 is 127.4 tenths, which rounds to the allowed 127, so the message has to name the step
    // rather than just the range.
    QTest::newRow("offset 12.74 finer than tenths refused") << Command3("12.74") << "" << 0 << "" << false << info
                                                           << QStringList{"0.1 的整数倍"};
    // 32768 tenths is one more than a signed 16-bit word holds and would wrap to -32768. The range
    // has to be tested before the value is narrowed.
    QTest::newRow("offset 3276.8 refused") << Command3("3276.8") << "" << 0 << "" << false << info
                                           << QStringList{"偏移值", "3276.8", "超出范围", "-12.8~12.7"};
    // The same at the other end: -32769 tenths would wrap to 32767.
    QTest::newRow("offset -3276.9 refused") << Command3("-3276.9") << "" << 0 << "" << false << info
                                            << QStringList{"偏移值", "-3276.9", "超出范围"};
    QTest::newRow("offset abc refused") << Command3("abc") << "" << 0 << "" << false << info
                                        << QStringList{"偏移值", "abc", "不是数值", "-12.8~12.7"};
    // Qt's number parsing accepts "inf" as infinity, so a successful parse is not enough. It has
    // to be reported as not a number.
    QTest::newRow("offset inf refused") << Command3("inf") << "" << 0 << "" << false << info
                                        << QStringList{"偏移值", "inf", "不是数值"};

    // Station address: rounded, and only what the 16-bit register holds.
    QTest::newRow("address 1") << Command21("1") << "00 06 00 01 00 01" << 0 << "" << false << none << noMessage;
    // 300 is 012C and would fit the register; the limit is the station range 1~247.
    QTest::newRow("address 300 refused: the module takes 1~247") << Command21("300") << "" << 0 << "" << false << info
                                                                 << QStringList{"站地址", "300", "超出范围", "1~247"};
    QTest::newRow("address 247 F7") << Command21("247") << "00 06 00 01 00 F7" << 0 << "" << false << none << noMessage;
    QTest::newRow("address 248 refused") << Command21("248") << "" << 0 << "" << false << info
                                         << QStringList{"站地址", "248", "超出范围"};
    // The low byte of -1 is FF, so narrowing before the range test would turn it into station 255.
    QTest::newRow("address -1 refused, not sent as 255") << Command21("-1") << "" << 0 << "" << false << info
                                                      << QStringList{"站地址", "-1", "超出范围", "1~247"};
    QTest::newRow("address -300 refused") << Command21("-300") << "" << 0 << "" << false << info
                                          << QStringList{"站地址", "-300", "超出范围"};
    // 65536 cut to 16 bits is 0, so this too must be refused before narrowing.
    QTest::newRow("address 65536 refused, not sent as 0") << Command21("65536") << "" << 0 << "" << false << info
                                                       << QStringList{"站地址", "65536", "超出范围", "1~247"};
    // 65541 is 65536 + 5. Cut to 16 bits it would become 5, a valid station that nobody typed.
    QTest::newRow("address 65541 refused") << Command21("65541") << "" << 0 << "" << false << info
                                           << QStringList{"站地址", "65541", "超出范围"};
    QTest::newRow("address 0 (broadcast) refused") << Command21("0") << "" << 0 << "" << false << info
                                                  << QStringList{"站地址", "超出范围", "1~247"};
    // 0.6 would round to 1, which is in range, so it is the whole-number rule that refuses it.
    QTest::newRow("address 0.6 not whole refused") << Command21("0.6") << "" << 0 << "" << false << info
                                                  << QStringList{"站地址", "0.6", "1 的整数倍"};
    // Neither whole nor in range. The message must name the range here, since the value rounds to
    // 65536.
    QTest::newRow("address 65535.6 rounds out of range") << Command21("65535.6") << "" << 0 << "" << false << info
                                                         << QStringList{"超出范围"};
    // Blanks around the number are ignored; the row below with nothing but blanks is refused as
    // empty.
    QTest::newRow("address spaces 7") << Command21(" 7 ") << "00 06 00 01 00 07" << 0 << "" << false << none << noMessage;
    QTest::newRow("address 2.5 not whole refused") << Command21("2.5") << "" << 0 << "" << false << info
                                                  << QStringList{"1 的整数倍"};
    QTest::newRow("address 2.0 is 2") << Command21("2.0") << "00 06 00 01 00 02" << 0 << "" << false << none << noMessage;
    QTest::newRow("address 3.5 not whole refused") << Command21("3.5") << "" << 0 << "" << false << info
                                                  << QStringList{"1 的整数倍"};
    // Full-width digits, as an East Asian input method can produce, count as ordinary ones: 12 is
    // sent as 0C.
    QTest::newRow("address full-width 12") << Command21(QStringLiteral("１２")) << "00 06 00 01 00 0C" << 0 << "" << false << none << noMessage;
    QTest::newRow("address int32 max refused") << Command21("2147483647") << "" << 0 << "" << false << info
                                               << QStringList{"站地址", "超出范围"};
    // One past the largest signed 32-bit integer, where a conversion to int would overflow. The
    // message must still quote the number as typed.
    QTest::newRow("address 2^31 refused") << Command21("2147483648") << "" << 0 << "" << false << info
                                          << QStringList{"站地址", "2147483648", "超出范围", "1~247"};
    // 1e400 is beyond what a double can hold, but it is still reported as out of range, unlike
    // "inf", which is reported as not a number.
    QTest::newRow("address 1e400 refused") << Command21("1e400") << "" << 0 << "" << false << info
                                           << QStringList{"站地址", "超出范围"};
    QTest::newRow("address abc refused") << Command21("abc") << "" << 0 << "" << false << info
                                         << QStringList{"站地址", "abc", "不是数值", "1~247"};
    // An empty field has its own message instead of the one for text that is not a number.
    QTest::newRow("address empty refused") << Command21("") << "" << 0 << "" << false << info
                                           << QStringList{"站地址为空", "1~247"};
    QTest::newRow("address blanks refused") << Command21("   ") << "" << 0 << "" << false << info
                                            << QStringList{"站地址为空"};

    // Interval: same rule as the address, its own register and label.
    QTest::newRow("interval 10") << Command27("10") << "00 06 00 0B 00 0A" << 0 << "" << false << none << noMessage;
    // The limit here is 255, not the 247 of the station address, so the two fields share a rule
    // but not a range.
    QTest::newRow("interval 300 refused: the module takes 1~255") << Command27("300") << "" << 0 << "" << false << info
                                                                  << QStringList{"自动发送时间间隔", "300", "超出范围", "1~255"};
    QTest::newRow("interval 255 FF") << Command27("255") << "00 06 00 0B 00 FF" << 0 << "" << false << none << noMessage;
    QTest::newRow("interval 0 refused") << Command27("0") << "" << 0 << "" << false << info
                                        << QStringList{"自动发送时间间隔", "0", "超出范围"};
    QTest::newRow("interval x refused") << Command27("x") << "" << 0 << "" << false << info
                                        << QStringList{"自动发送时间间隔", "x", "不是数值", "1~255"};
    QTest::newRow("interval 65536 refused") << Command27("65536") << "" << 0 << "" << false << info
                                            << QStringList{"自动发送时间间隔", "65536", "超出范围", "1~255"};
    QTest::newRow("interval -1 refused") << Command27("-1") << "" << 0 << "" << false << info
                                         << QStringList{"自动发送时间间隔", "-1", "超出范围"};

    // List positions as sent; nothing selected is -1, sent as FF.
    QTest::newRow("sensor none FF") << Command12(-1) << "00 06 00 07 00 FF" << 0 << "" << false << none << noMessage;
    // Positions go out in hex, so 11 becomes 0B.
    QTest::newRow("sensor 11 0B") << Command12(11) << "00 06 00 07 00 0B" << 0 << "" << false << none << noMessage;
    QTest::newRow("protocol 1") << Command25(1) << "00 06 00 0C 00 01" << 0 << "" << false << none << noMessage;
    // Only the low byte carries the FF of -1; the high byte stays 00, so the word is 00FF and not
    // FFFF.
    QTest::newRow("protocol none FF") << Command25(-1) << "00 06 00 0C 00 FF" << 0 << "" << false << none << noMessage;
    QTest::newRow("bt 5") << Command6(5) << "00 06 00 03 00 05" << 0 << "" << false << none << noMessage;
    QTest::newRow("bt 10 0A") << Command6(10) << "00 06 00 03 00 0A" << 0 << "" << false << none << noMessage;
    // Unlike the input type and protocol lists, a rate with nothing selected is refused. The
    // refusal is of the Plain kind, whose whole text is compared in requests().
    QTest::newRow("bt none refused plain") << Command6(-1) << "" << 0 << "" << false << int(Refusal::Plain)
                                           << QStringList{"请先选择"};
}

void TestProtocol::requests()
{
    QFETCH(Request, request);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, blank);
    QFETCH(bool, blankFirst);
    QFETCH(int, refusal);
    QFETCH(QStringList, messageHas);

    QCOMPARE(int(request.refusal), refusal);
    // refused() has to agree with the refusal field, since the branch below and other callers in
    // this test rely on it.
    QCOMPARE(request.refused(), refusal != int(Refusal::None));
    // This also runs for refusals, whose rows hold an empty text.
    QCOMPARE(request.text, text);
    if (request.refused()) {
        // A refusal sends nothing and asks the window for nothing but the box.
        QVERIFY(request.blank.isEmpty());
        // Only key parts of the message are required, so its wording can change as long as label,
        // input and reason remain. On failure the whole message is printed.
        for (const QString &part : messageHas)
            QVERIFY2(request.message.contains(part), qPrintable(request.message));
        if (request.refusal == Refusal::Plain)
            QCOMPARE(request.message, QStringLiteral("请先选择"));
        // Leaving here means the kind and blankFirst columns of a refused row are never compared.
        // It also keeps the empty text away from the frame length check.
        return;
    }
    // An accepted request must not carry a message.
    QVERIFY(request.message.isEmpty());
    QCOMPARE(request.ReplyKind, kind);
    QCOMPARE(Describe(request.blank), blank);
    QCOMPARE(request.blankFirst, blankFirst);
    // Every request is six bytes and closes into an eight-byte frame.
    QCOMPARE(CloseRequest(request.text).size(), 8);
}

void TestProtocol::decode_data()
{
    // These columns mirror the QFETCH calls in decode(). lastIn goes in through the context and
    // lastOut is what the result must hand back, so a row shows whether a reply replaces LastValue
    // or keeps it.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<float>("lastIn");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("suffix");    // after the hex on the monitor line
    QTest::addColumn<QString>("fields");
    QTest::addColumn<float>("lastOut");

    // FF06 as a signed word is 65286 - 65536 = -250.
    const QByteArray m250 = Reply(0xFF, 0x06);
    // F800 is -2048, the value that stands for an error in live and temperature replies.
    const QByteArray err = Reply(0xF8, 0x00);

    // Live value: scaled by the input type shown; -2048 is the error mark.
    QTest::newRow("live -250 K") << 2 << m250 << 0 << 0.f << true << "" << "CH1=-25.0" << -250.f;
    // With no input type chosen (-1) the value is scaled like type 0: tenths with one decimal.
    // LastValue takes the raw -250, not the scaled number.
    QTest::newRow("live -250 none chosen") << 2 << m250 << -1 << 0.f << true << "" << "CH1=-25.0" << -250.f;
    // Type 8 counts hundredths: -250 / 100 shown with two decimals.
    QTest::newRow("live -250 mV") << 2 << m250 << 8 << 0.f << true << "" << "CH1=-2.50" << -250.f;
    // Type 9 is back to tenths, although its neighbour 8 uses hundredths.
    QTest::newRow("live -250 1V") << 2 << m250 << 9 << 0.f << true << "" << "CH1=-25.0" << -250.f;
    // Types 10 and 11 count thousandths: -250 / 1000 shown with three decimals.
    QTest::newRow("live -250 4-20mA") << 2 << m250 << 11 << 0.f << true << "" << "CH1=-0.250" << -250.f;
    QTest::newRow("live 1234 20mA") << 2 << Reply(0x04, 0xD2) << 10 << 0.f << true << "" << "CH1=1.234" << 1234.f;
    // Zero is a real reading: it is shown, and it replaces the previous 5.
    QTest::newRow("live 0 K") << 2 << Reply(0, 0) << 0 << 5.f << true << "" << "CH1=0.0" << 0.f;
    QTest::newRow("live -2048 K error") << 2 << err << 0 << 0.f << true << "" << "CH1=错误" << -2048.f;
    // The error mark is tested on the raw value, so it does not turn into -2.048. LastValue still
    // receives the raw -2048.
    QTest::newRow("live -2048 mA error") << 2 << err << 10 << 0.f << true << "" << "CH1=错误" << -2048.f;

    // Device temperature and offset: number text of tenths.
    QTest::newRow("temp 253 25.3") << 6 << Reply(0x00, 0xFD) << 0 << 0.f << true << "" << "device=25.3" << 253.f;
    // Temperature drops a trailing zero (300 tenths shows as 30), while the live value keeps its
    // fixed decimals, as in -25.0.
    QTest::newRow("temp 300 30") << 6 << Reply(0x01, 0x2C) << 0 << 0.f << true << "" << "device=30" << 300.f;
    QTest::newRow("temp -12 -1.2") << 6 << Reply(0xFF, 0xF4) << 0 << 0.f << true << "" << "device=-1.2" << -12.f;
    QTest::newRow("temp 5 0.5") << 6 << Reply(0x00, 0x05) << 0 << 0.f << true << "" << "device=0.5" << 5.f;
    QTest::newRow("temp -2048 error") << 6 << err << 0 << 0.f << true << "" << "device=错误" << -2048.f;
    QTest::newRow("offset -128 -12.8") << 31 << Reply(0xFF, 0x80) << 0 << 0.f << true << "" << "just1=-12.8" << -128.f;
    // An offset reply has no error mark, so the same word F800 is shown as a number.
    QTest::newRow("offset -2048 no error mark") << 31 << err << 0 << 0.f << true << "" << "just1=-204.8" << -2048.f;

    // Unsigned and position registers leave LastValue alone.
    QTest::newRow("address 300") << 9 << Reply(0x01, 0x2C) << 0 << 7.f << true << "" << "fhGPRSaddr=300" << 7.f;
    // The address is read unsigned; a signed reading would show -1.
    QTest::newRow("address FFFF unsigned") << 9 << Reply(0xFF, 0xFF) << 0 << 7.f << true << "" << "fhGPRSaddr=65535" << 7.f;
    QTest::newRow("baud 5") << 10 << Reply(0, 5) << 0 << 7.f << true << "" << "bt=5" << 7.f;
    // Position 8 is replaced by 5 through the rule that btRule() tests on its own.
    QTest::newRow("baud 8 shows 9600") << 10 << Reply(0, 8) << 0 << 7.f << true << "" << "bt=5" << 7.f;
    QTest::newRow("baud 10") << 10 << Reply(0, 10) << 0 << 7.f << true << "" << "bt=10" << 7.f;
    // 10 is the last position in the list. Past it, the field is left alone instead of being
    // cleared.
    QTest::newRow("baud 11 unchanged") << 10 << Reply(0, 11) << 0 << 7.f << true << "" << "" << 7.f;
    // An input type reply sets two fields: the selection and the caption of the live value, which
    // names the quantity measured.
    QTest::newRow("input type 9 voltage") << 7 << Reply(0, 9) << 0 << 7.f << true << "" << "sensor=9;Frame3=实时电压(MV)" << 7.f;
    // The caption follows the type in the reply (0), not the one shown before (11).
    QTest::newRow("input type 0 temperature") << 7 << Reply(0, 0) << 11 << 7.f << true << "" << "sensor=0;Frame3=实时温度(℃)" << 7.f;
    QTest::newRow("input type 11 current") << 7 << Reply(0, 11) << 0 << 7.f << true << "" << "sensor=11;Frame3=实时电流（MA)" << 7.f;
    // 12 is past the list, so the selection is not touched and the caption follows the type still
    // shown, here 10, a current range.
    QTest::newRow("input type 12 keeps 10") << 7 << Reply(0, 12) << 10 << 7.f << true << "" << "Frame3=实时电流（MA)" << 7.f;
    // With nothing selected the caption falls back to temperature, matching how the live value is
    // scaled in that case.
    QTest::newRow("input type 12 keeps none") << 7 << Reply(0, 12) << -1 << 7.f << true << "" << "Frame3=实时温度(℃)" << 7.f;
    // The 1~255 limit applies to what is typed, not to what is read: 012C is shown as 300.
    QTest::newRow("interval 012C shows 300") << 5 << Reply(0x01, 0x2C) << 0 << 7.f << true << "" << "SNEDTIME=300" << 7.f;
    QTest::newRow("interval FFFF shows 65535") << 5 << Reply(0xFF, 0xFF) << 0 << 7.f << true << "" << "SNEDTIME=65535" << 7.f;
    QTest::newRow("protocol 1") << 4 << Reply(0, 1) << 0 << 7.f << true << "" << "protocol=1" << 7.f;
    QTest::newRow("protocol 2 unchanged") << 4 << Reply(0, 2) << 0 << 7.f << true << "" << "" << 7.f;
    QTest::newRow("autosend 1 red") << 3 << Reply(0, 1) << 0 << 7.f << true << "" << "autosenden=0000FF" << 7.f;
    QTest::newRow("autosend 0 black") << 3 << Reply(0, 0) << 0 << 7.f << true << "" << "autosenden=000000" << 7.f;
    // A value other than 0 and 1 can still show as on, so the field does not reveal an invalid
    // state; the monitor text does.
    QTest::newRow("autosend 2 on") << 3 << Reply(0, 2) << 0 << 7.f << true << "" << "autosenden=0000FF" << 7.f;
    // Kind 0 awaits no field, so even a good register reply is only logged and LastValue stays 7.
    QTest::newRow("kind 0 logs register reply") << 0 << Reply(0, 1) << 0 << 7.f << true << "" << "" << 7.f;
    QTest::newRow("kind 8 logs register reply") << 8 << Reply(0, 1) << 0 << 7.f << true << "" << "" << 7.f;

    // Valid frames without a register value: logged, nothing shown.
    QTest::newRow("four-byte frame to live") << 2 << CloseRequest("00 03") << 0 << 123.f << true << "" << "" << 123.f;
    // 83 is function 03 with its top bit set, which marks an exception, and 02 is its code. The
    // meaning is appended to the monitor line.
    QTest::newRow("exception 02 to live") << 2 << CloseRequest("00 83 02") << 0 << 123.f << true
                                          << " (异常: 非法数据地址)" << "" << 123.f;
    // A code without a name of its own is shown as two hex digits.
    QTest::newRow("exception 0B to address") << 9 << CloseRequest("00 83 0B") << 0 << 123.f << true
                                             << " (异常: 异常码 0B)" << "" << 123.f;
    // The echo ends in FF 80, which would read as -12.8, but it is a function 06 frame and must
    // not fill the awaited offset.
    QTest::newRow("write echo to offset") << 31 << CloseRequest("00 06 00 04 FF 80") << 0 << 123.f << true << "" << "" << 123.f;
    // A count of 0A means ten data bytes, so five registers. Taking the first as the live value
    // would be a guess, so nothing is shown.
    QTest::newRow("five registers to live") << 2 << CloseRequest("00 03 0A 00 FD 00 01 00 00 00 05 00 00")
                                            << 0 << 123.f << true << "" << "" << 123.f;
    // This and the next row have the seven bytes of a one-register reply. One fails on the
    // function and the other on the byte count, so length alone must not decide.
    QTest::newRow("seven bytes function 06") << 2 << CloseRequest("00 06 02 00 05") << 0 << 123.f << true << "" << "" << 123.f;
    QTest::newRow("seven bytes count 3") << 2 << CloseRequest("00 03 03 00 05") << 0 << 123.f << true << "" << "" << 123.f;

    // Dropped without a trace.
    QTest::newRow("bad CRC") << 2 << BadCrc(m250) << 0 << 123.f << false << "" << "" << 123.f;
    // Each half is valid by itself, but the CRC is taken over all fourteen bytes and does not
    // match. Decode does not split frames.
    QTest::newRow("two replies glued") << 2 << (m250 + m250) << 0 << 123.f << false << "" << "" << 123.f;
    // One zero byte is shorter than a CRC, so the length has to be checked before the CRC bytes
    // are read.
    QTest::newRow("one byte") << 2 << QByteArray(1, '\0') << 0 << 123.f << false << "" << "" << 123.f;
    QTest::newRow("empty") << 2 << QByteArray() << 0 << 123.f << false << "" << "" << 123.f;
    // Kind -1 drops even a valid frame: no monitor line, no field and no new LastValue.
    QTest::newRow("search running") << -1 << m250 << 0 << 123.f << false << "" << "" << 123.f;
}

void TestProtocol::decode()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, frame);
    QFETCH(int, sensor);
    QFETCH(float, lastIn);
    QFETCH(bool, logged);
    QFETCH(QString, suffix);
    QFETCH(QString, fields);
    QFETCH(float, lastOut);

    ReplyContext context;
    context.sensor = sensor;
    context.LastValue = lastIn;
    const ReplyResult r = DecodeReply(frame, kind, context);
    QCOMPARE(r.logged, logged);
    // A dropped frame must leave an empty line. A logged one is the prefix, the frame in hex and
    // the suffix for exceptions.
    QCOMPARE(r.monitorLine,
             logged ? QStringLiteral("接收: \r\n") + GetHEXString(frame) + suffix : QString());
    QCOMPARE(Describe(r.fields), fields);
    QCOMPARE(r.LastValue, lastOut);
}

// Whatever kind is awaited, a valid frame that is not a one-register read
// reply is only logged, and LastValue keeps its value.
void TestProtocol::frameWithoutRegisterChangesNothing()
{
    const qint32 kinds[] = {kReplyWriteEcho, kReplyLiveValue, kReplyAutoSendState,
                            kReplyAutoSendProtocol, kReplyAutoSendInterval, kReplyDeviceTemp,
                            kReplyInputType, kReplyStationAddress, kReplyModuleBaud,
                            kReplyZeroOffset};
    // A bare four-byte frame, two exceptions, a write echo, and a read reply that announces two
    // data bytes but carries one.
    const QByteArray frames[] = {CloseRequest("00 03"), CloseRequest("00 83 02"),
                                 CloseRequest("00 86 03"), CloseRequest("00 06 00 0A 00 01"),
                                 CloseRequest("00 03 02 00")};
    for (qint32 kind : kinds) {
        for (const QByteArray &frame : frames) {
            ReplyContext context;
            context.sensor = 3;
            // A nonzero starting value makes a reset to zero as visible as an overwrite.
            context.LastValue = 42.f;
            const ReplyResult r = DecodeReply(frame, kind, context);
            // The loops run without table rows, so the frame and kind are put into the failure
            // text; otherwise a failure would not tell which of the 50 pairs broke.
            const QByteArray where = GetHEXString(frame).toLatin1() + " kind " + QByteArray::number(kind);
            QVERIFY2(r.logged, where.constData());
            QVERIFY2(r.fields.isEmpty(), where.constData());
            QVERIFY2(r.LastValue == 42.f, where.constData());
        }
    }
    // The literal monitor lines, independent of the codec's formatting.
    QCOMPARE(DecodeReply(Reply(0x00, 0xFD), kReplyDeviceTemp, {}).monitorLine,
             QStringLiteral("接收: \r\n00 03 02 00 FD 44 05"));
    // The exception note comes after the CRC bytes, on the same line as the hex.
    QCOMPARE(DecodeReply(CloseRequest("00 83 02"), kReplyLiveValue, {}).monitorLine,
             QStringLiteral("接收: \r\n00 83 02 91 31 (异常: 非法数据地址)"));
}

void TestProtocol::btRule_data()
{
    // Both columns are positions in the rate list, not rates.
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("shown");
    QTest::newRow("43000 to 9600") << 8 << 5;
    QTest::newRow("9600 stays") << 5 << 5;
    QTest::newRow("38400 stays") << 7 << 7;
    QTest::newRow("57600 stays") << 9 << 9;
    // The rule must pass -1 through, so that "nothing selected" is not turned into a rate.
    QTest::newRow("none stays") << -1 << -1;
}

void TestProtocol::btRule()
{
    QFETCH(int, chosen);
    QFETCH(int, shown);
    QCOMPARE(ApplyBtRule(chosen), shown);
    // value() returns an empty string for a position outside the list, so the row with -1 compares
    // two empty strings where at() would assert.
    QCOMPARE(BtEntries().value(ApplyBtRule(chosen)), BtEntries().value(shown));
    QVERIFY(!BtEntries().contains(QStringLiteral("56000")));
    // The position limits and the lists must grow together: adding an entry without raising its
    // constant, or the reverse, fails here.
    QCOMPARE(BtEntries().size(), kBtEntries);
    QCOMPARE(SensorEntries().size(), kSensorEntries);
    QCOMPARE(ProtocolEntries().size(), kProtocolEntries);
}

void TestProtocol::adapterEcho_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    // Bytes that were just sent can come back ahead of the module's answer. These three frames are
    // put together below in the ways that can happen.
    const QByteArray request = CloseRequest("00 03 00 05 00 01");
    const QByteArray reply = CloseRequest("00 03 02 00 FD");
    const QByteArray write = CloseRequest("00 06 00 0A 00 01");
    QTest::newRow("echo then reply: reply") << request + reply << reply;
    QTest::newRow("reply alone: unchanged") << reply << reply;
    // An echo with nothing behind it is kept, because the module answers a write with the very
    // same bytes and the two cannot be told apart.
    QTest::newRow("echo alone: unchanged") << request << request;
    // Only one copy is removed. The second is the module's confirmation and has to reach the
    // decoder.
    QTest::newRow("write echoed twice: the module's echo") << write + write << write;
    // Only a copy at the very start is an echo; the same bytes after a reply are left alone.
    QTest::newRow("echo in the middle: unchanged") << reply + request << reply + request;
}

void TestProtocol::adapterEcho()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // The last request sent is worked out from the start of the frame: the write for the doubled
    // write row, the read for the others.
    const QByteArray last = frame.startsWith(CloseRequest("00 06 00 0A 00 01"))
        ? CloseRequest("00 06 00 0A 00 01")
        : CloseRequest("00 03 00 05 00 01");
    QCOMPARE(StripAdapterEcho(frame, last), expected);
    // Without a remembered request nothing can be recognised as an echo, so the frame comes back
    // unchanged.
    QCOMPARE(StripAdapterEcho(frame, QByteArray()), frame);
}

// Generates a main() around QCoreApplication, so the tests run without a display. It needs only
// the class definition above; the remaining slots may be defined after it.
QTEST_GUILESS_MAIN(TestProtocol)
// A request for another station: only its first byte changes, and its
// frame's CRC is over the new bytes; station 0 and refusals stay as built.
void TestProtocol::addressed_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("text");
    QTest::newRow("station 0: the classic bytes") << Command8() << 0 << "00 03 00 00 00 01";
    QTest::newRow("a read for station 7") << Command8() << 7 << "07 03 00 00 00 01";
    // 247 is F7 and 1.5 is fifteen tenths, 0F. The value bytes are not affected by the new
    // station.
    QTest::newRow("a write for station 247") << Command3(QStringLiteral("1.5")) << 247 << "F7 06 00 04 00 0F";
    // Two addresses meet here: 0C is the station spoken to, and 08 is the new address written to
    // its register.
    QTest::newRow("station write for station 12") << Command21(QStringLiteral("8")) << 12 << "0C 06 00 01 00 08";
    QTest::newRow("a refusal stays one") << Command6(-1) << 7 << "";
    // 300 does not fit the one-byte station field. The text stays as built instead of being cut to
    // 2C, which is station 44.
    QTest::newRow("no station beyond a byte") << Command8() << 300 << "00 03 00 00 00 01";
}

void TestProtocol::addressed()
{
    QFETCH(Request, request);
    QFETCH(int, station);
    QFETCH(QString, text);
    const Request r = Addressed(request, station);
    QCOMPARE(r.text, text);
    QCOMPARE(r.refused(), request.refused());
    // Kind and group must survive the change of station, or the reply would be matched to the
    // wrong field.
    QCOMPARE(r.ReplyKind, request.ReplyKind);
    QCOMPARE(r.group, request.group);
    // A refusal has no text and so no frame to check. For the others, the CRC must hold over all
    // eight bytes, new station included.
    if (!r.refused())
        QVERIFY(CheckCRC(CloseRequest(r.text), 8));
}

#include "tst_protocol.moc"

// The monitor's decoding line for every kind of reply, from the same
// decoding that fills the fields.
void TestProtocol::meaning_data()
{
    // Frames are given without CRC because meaning() closes them first; byte counts in the
    // expected text include those two bytes.
    QTest::addColumn<QString>("frame");   // without its CRC
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("live value, thermocouple") << "00 03 02 FF 06" << kReplyLiveValue << 0 << "实时数据 -25.0 ℃";
    QTest::newRow("live value, nothing chosen") << "00 03 02 00 FD" << kReplyLiveValue << -1 << "实时数据 25.3 ℃";
    // 3039 is 12345, shown in hundredths for type 8.
    QTest::newRow("live value, millivolts") << "00 03 02 30 39" << kReplyLiveValue << 8 << "实时数据 123.45 mV";
    // 007B is 123, shown in tenths. The unit stays mV even for the volt range.
    QTest::newRow("live value, volt range in mV") << "00 03 02 00 7B" << kReplyLiveValue << 9 << "实时数据 12.3 mV";
    QTest::newRow("live value, 4-20 mA") << "00 03 02 2E E0" << kReplyLiveValue << 11 << "实时数据 12.000 mA";
    QTest::newRow("live value, error mark") << "00 03 02 F8 00" << kReplyLiveValue << 0 << "实时数据 错误";
    QTest::newRow("device temperature") << "00 03 02 00 FB" << kReplyDeviceTemp << 0 << "设备温度 25.1 ℃";
    QTest::newRow("device temperature, error") << "00 03 02 F8 00" << kReplyDeviceTemp << 0 << "设备温度 错误";
    QTest::newRow("offset") << "00 03 02 FF F1" << kReplyZeroOffset << 0 << "偏移值 -1.5";
    QTest::newRow("station") << "00 03 02 00 0C" << kReplyStationAddress << 0 << "站地址 12";
    QTest::newRow("module rate") << "00 03 02 00 05" << kReplyModuleBaud << 0 << "波特率 9600";
    // The text names the rate the module reported as well as the one the field shows, since the
    // field alone would hide the replacement.
    QTest::newRow("module rate 43000, shown as 9600") << "00 03 02 00 08" << kReplyModuleBaud << 0
                                                     << "波特率 43000 (不支持, 显示为 9600)";
    QTest::newRow("module rate off the list") << "00 03 02 00 20" << kReplyModuleBaud << 0 << "波特率 无效 (32)";
    QTest::newRow("input type past the list") << "00 03 02 00 0C" << kReplyInputType << 0 << "输入类型 无效 (12)";
    // 0100 has a zero low byte, so looking at that byte alone would report type 0, K. The whole
    // word has to be compared.
    QTest::newRow("input type 256, not K") << "00 03 02 01 00" << kReplyInputType << 0 << "输入类型 无效 (256)";
    QTest::newRow("protocol past the list") << "00 03 02 00 02" << kReplyAutoSendProtocol << 0 << "自动发送协议 无效 (2)";
    QTest::newRow("automatic sending 2") << "00 03 02 00 02" << kReplyAutoSendState << 0 << "自动发送 无效 (2), 显示为 打开";
    // Shown as off, while 2 is shown as on, so the displayed state goes by the low byte. The text
    // still reports the whole word, 256, as invalid.
    QTest::newRow("automatic sending 0x0100") << "00 03 02 01 00" << kReplyAutoSendState << 0 << "自动发送 无效 (256), 显示为 关闭";
    QTest::newRow("input type") << "00 03 02 00 0B" << kReplyInputType << 0 << "输入类型 +4~+20MA";
    QTest::newRow("interval") << "00 03 02 00 0A" << kReplyAutoSendInterval << 0 << "自动发送间隔 10 秒";
    // Positions start at 0 and the names at 1, so the value 1 is the second protocol.
    QTest::newRow("protocol") << "00 03 02 00 01" << kReplyAutoSendProtocol << 0 << "自动发送协议 协议2";
    QTest::newRow("automatic sending on") << "00 03 02 00 01" << kReplyAutoSendState << 0 << "自动发送 打开";
    QTest::newRow("automatic sending off") << "00 03 02 00 00" << kReplyAutoSendState << 0 << "自动发送 关闭";
    // With no kind to give the value a meaning, it is shown in decimal and hex. The reply comes
    // from station 1, so the station byte need not be 0.
    QTest::newRow("read with no kind awaited") << "01 03 02 00 FD" << kReplyWriteEcho << 0 << "寄存器值 253 (0x00FD)";
    // A write echo carries its own register number, and the label is taken from there, which is
    // why these rows need no specific kind.
    QTest::newRow("station written") << "00 06 00 01 00 0C" << kReplyWriteEcho << 0 << "站地址 = 12 已写入";
    // 012C is 300. The text shows what the frame holds, even though Command27 would refuse to send
    // it.
    QTest::newRow("interval written, whole word") << "00 06 00 0B 01 2C" << kReplyWriteEcho << 0 << "自动发送间隔 = 300 秒 已写入";
    QTest::newRow("offset written") << "00 06 00 04 00 7F" << kReplyWriteEcho << 0 << "偏移值 = 12.7 已写入";
    QTest::newRow("rate written") << "00 06 00 03 00 0A" << kReplyWriteEcho << 0 << "波特率 = 115200 已写入";
    QTest::newRow("input type written") << "00 06 00 07 00 00" << kReplyWriteEcho << 0 << "输入类型 = K 已写入";
    QTest::newRow("automatic sending written") << "00 06 00 0A 00 01" << kReplyWriteEcho << 0 << "自动发送 = 打开 已写入";
    QTest::newRow("protocol written") << "00 06 00 0C 00 00" << kReplyWriteEcho << 0 << "自动发送协议 = 协议1 已写入";
    // A register without a label is shown by its hex number and plain value.
    QTest::newRow("unknown register written") << "00 06 00 02 00 05" << kReplyWriteEcho << 0 << "寄存器 0x0002 = 5 已写入";
    QTest::newRow("exception") << "00 83 02" << kReplyLiveValue << 0 << "异常: 非法数据地址";
    QTest::newRow("exception to a write") << "00 86 03" << kReplyWriteEcho << 0 << "异常: 非法数据值";
    // Several registers are listed as raw hex words, without scaling, although a live value was
    // awaited.
    QTest::newRow("five registers") << "00 03 0A 00 FD 00 01 00 00 00 05 00 00" << kReplyLiveValue << 0
                                    << "读取 5 个寄存器: 00FD 0001 0000 0005 0000";
    // The seven bytes given plus two of CRC make the nine in the text.
    QTest::newRow("something else") << "00 10 00 00 00 01 02" << kReplyLiveValue << 0 << "未知应答 (9 字节)";
}

void TestProtocol::meaning()
{
    QFETCH(QString, frame);
    QFETCH(int, kind);
    QFETCH(int, sensor);
    QFETCH(QString, meaning);
    ReplyContext context;
    context.sensor = sensor;
    const QByteArray bytes = CloseRequest(frame);
    // DescribeReply is checked alone first, so a failure here points at the text and one further
    // down at how DecodeReply passes it on.
    QCOMPARE(DescribeReply(bytes, kind, context), meaning);
    // The decoder hands the same text to the monitor with the frame's line.
    const ReplyResult r = DecodeReply(bytes, kind, context);
    QVERIFY(r.logged);
    QCOMPARE(r.meaning, meaning);
}
