// The simulated module, three ways: the protocol model driven frame by frame,
// the pty line driven by a raw termios client (and by QSerialPort), and the
// ktsim program started through its harness.
#include <QProcess>
#include <QtTest>

#include <QSerialPort>
#include <QTemporaryDir>

#include "codec/codec.h"
#include "ktsim/module.h"
#include "ktsim/ptyline.h"
#include "ktsim/simprocess.h"
#include "ktsim/simthread.h"
#include "ttyclient.h"

using namespace kt;
using namespace kt::sim;
using namespace std::chrono_literals;

namespace {

// A module whose every register differs from its neighbours and from zero,
// with signed values that need two's complement.
Module fixture()
{
    // The rows of handle_data(), otherReads_data() and newStationAddressIsAnswered() spell these
    // values out in hex, so a change here has to be made there too. The baud position stays at its
    // factory value, which is why reading 0003 gives 5.
    Module m;
    m.setLiveValue(-250);                    // FF 06
    m.setStation(7);
    // This goes straight into the register; over the line the same address refuses a write with
    // exception 02.
    m.setRegister(reg::kReserved, 0x1234);
    m.setOffset(-128);                       // FF 80
    m.setTemperature(253);                   // 00 FD
    m.setInputType(9);
    m.setAutoSend(true);
    m.setInterval(44);                       // 00 2C
    m.setProtocol(1);
    return m;
}

// The list index is the register address, which writeEchoesAndStores() relies on when it patches a
// single entry. Addresses without a register show as -1, which cannot be mistaken for a 16-bit
// value read as unsigned.
QList<int> snapshot(const Module &m)
{
    QList<int> values;
    for (quint16 a = 0; a < kRegisterCount; ++a)
        values << (m.registerValue(a) ? int(*m.registerValue(a)) : -1);
    return values;
}

QString hex(const QByteArray &bytes)
{
    return GetHEXString(bytes);
}

// Station 00 reaches the module whatever its own address is, and the reply carries 00 back. So
// this probe works with any station setting.
const QByteArray kProbeOne = frame("00 03 00 00 00 01");        // read the live value
// 00 FD is 253, in tenths. With the two CRC bytes the frame is 7 bytes long, and the line tests
// read exactly that many.
const QByteArray kDefaultLive = frame("00 03 02 00 FD");        // 25.3 of a factory module

} // namespace

// The class has no fields: each test builds the module, thread or process it needs, so tests can
// run alone or in any order. Qt Test runs a test once per row of the _data() slot with the same
// name, and the type in QFETCH must match that of the column.
class TestSim : public QObject
{
    Q_OBJECT
private slots:
    // ---- protocol model -------------------------------------------------

    void handle_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("reply");  // without CRC; empty: silence

        // A read reply is station, function, number of data bytes, then each register high byte
        // first. Here FF 06 is 65286 unsigned, or -250 in two's complement.
        QTest::newRow("read 0000 live FF06") << frame("00 03 00 00 00 01") << "00 03 02 FF 06";
        QTest::newRow("read 0001 station") << frame("00 03 00 01 00 01") << "00 03 02 00 07";
        QTest::newRow("read 0002 reserved") << frame("00 03 00 02 00 01") << "00 03 02 12 34";
        QTest::newRow("read 0003 baud position") << frame("00 03 00 03 00 01") << "00 03 02 00 05";
        QTest::newRow("read 0004 offset FF80") << frame("00 03 00 04 00 01") << "00 03 02 FF 80";
        QTest::newRow("read 0005 temperature") << frame("00 03 00 05 00 01") << "00 03 02 00 FD";
        QTest::newRow("read 0007 input type") << frame("00 03 00 07 00 01") << "00 03 02 00 09";
        QTest::newRow("read 000A autosend") << frame("00 03 00 0A 00 01") << "00 03 02 00 01";
        QTest::newRow("read 000B interval") << frame("00 03 00 0B 00 01") << "00 03 02 00 2C";
        QTest::newRow("read 000C protocol") << frame("00 03 00 0C 00 01") << "00 03 02 00 01";
        // Five registers make 5 * 2 = 10 data bytes, hence the count 0A.
        QTest::newRow("five-register probe 0000..0004")
            << frame("00 03 00 00 00 05") << "00 03 0A FF 06 00 07 12 34 00 05 FF 80";
        QTest::newRow("two registers 000A..000B") << frame("00 03 00 0A 00 02") << "00 03 04 00 01 00 2C";
        QTest::newRow("three registers 000A..000C") << frame("00 03 00 0A 00 03") << "00 03 06 00 01 00 2C 00 01";
        // The reply repeats the station byte of the request: 00 gives 00 in the rows above, 07
        // gives 07 here.
        QTest::newRow("own station 07 answered as 07") << frame("07 03 00 00 00 01") << "07 03 02 FF 06";

        QTest::newRow("other station 05 silent") << frame("05 03 00 00 00 01") << "";
        QByteArray badCrc = frame("00 03 00 00 00 01");
        // Byte 7 is the last CRC byte of the eight-byte request. Flipping one bit there leaves
        // station, function and address valid, so the CRC alone is the reason for the silence.
        badCrc[7] = static_cast<char>(badCrc.at(7) ^ 0x01);
        QTest::newRow("bad CRC silent") << badCrc << "";
        // Station, function and CRC already need four bytes, so nothing this short can be a
        // request. The length is passed along with the literal.
        QTest::newRow("three-byte frame silent") << QByteArray("\x05\x7F\x43", 3) << "";

        // A refusal is the function with its high bit set, 03 becoming 83, and one code byte: 01
        // for the function, 02 for the address, 03 for a count or value.
        QTest::newRow("read 0006 unknown") << frame("00 03 00 06 00 01") << "00 83 02";
        QTest::newRow("read 0008 unknown") << frame("00 03 00 08 00 01") << "00 83 02";
        QTest::newRow("read 000D past the map") << frame("00 03 00 0D 00 01") << "00 83 02";
        // A range is refused whole if one address in it has no register: 0005 could be read alone,
        // 0006 could not.
        QTest::newRow("read 0005..0006 touches unknown") << frame("00 03 00 05 00 02") << "00 83 02";
        // In 16 bits, FFFF + 2 comes out as 0001, which looks like an address inside the map. The
        // range check has to see past that wrap.
        QTest::newRow("read FFFF..0000 wraps") << frame("00 03 FF FF 00 02") << "00 83 02";
        QTest::newRow("read count 0") << frame("00 03 00 00 00 00") << "00 83 03";
        QTest::newRow("read count 6") << frame("00 03 00 00 00 06") << "00 83 03";
        // The count is checked before the address. Address 0006 with a count of 1 gives 02, but
        // with a count of 6 the answer is 03.
        QTest::newRow("read count 6 at unknown register is a count fault")
            << frame("00 03 00 06 00 06") << "00 83 03";
        // The CRC covers the extra byte and is right, so the frame is refused with 03 and not
        // passed over in silence.
        QTest::newRow("read with a ninth byte") << frame("00 03 00 00 00 01 00") << "00 83 03";
        QTest::newRow("function 04 unknown") << frame("00 04 00 00 00 01") << "00 84 01";
        QTest::newRow("function 10 unknown") << frame("00 10 00 01 00 01 02 00 05") << "00 90 01";

        // A read-only register answers 02, the same code as an address with no register at all,
        // and not the value code 03.
        QTest::newRow("write 0000 live is read-only") << frame("00 06 00 00 00 01") << "00 86 02";
        QTest::newRow("write 0002 reserved is read-only") << frame("00 06 00 02 00 01") << "00 86 02";
        QTest::newRow("write 0005 temperature is read-only") << frame("00 06 00 05 00 01") << "00 86 02";
        QTest::newRow("write 0006 unknown") << frame("00 06 00 06 00 01") << "00 86 02";
        QTest::newRow("write 0001 station 0") << frame("00 06 00 01 00 00") << "00 86 03";
        // F8 is 248, one past the highest station; writeEchoesAndStores_data() has 247 accepted.
        // Together with the row for 0 this fixes the range at 1 to 247.
        QTest::newRow("write 0001 station 248") << frame("00 06 00 01 00 F8") << "00 86 03";
        QTest::newRow("write 0003 baud position 11") << frame("00 06 00 03 00 0B") << "00 86 03";
        // The register is 16 bits wide but holds -128 to 127 tenths. 00 80 is +128 and FF 7F is
        // -129, each one step outside; the steps just inside, FF 80 and 00 7F, are accepted in
        // writeEchoesAndStores_data().
        QTest::newRow("write 0004 offset 12.8") << frame("00 06 00 04 00 80") << "00 86 03";
        QTest::newRow("write 0004 offset -12.9") << frame("00 06 00 04 FF 7F") << "00 86 03";
        QTest::newRow("write 0007 input type 12") << frame("00 06 00 07 00 0C") << "00 86 03";
        QTest::newRow("write 0007 no selection FF") << frame("00 06 00 07 00 FF") << "00 86 03";
        QTest::newRow("write 000A autosend 2") << frame("00 06 00 0A 00 02") << "00 86 03";
        QTest::newRow("write 000B interval 0") << frame("00 06 00 0B 00 00") << "00 86 03";
        QTest::newRow("write 000B interval 256") << frame("00 06 00 0B 01 00") << "00 86 03";
        QTest::newRow("write 000C protocol 2") << frame("00 06 00 0C 00 02") << "00 86 03";
    }
    // Drives the model directly with whole frames, so neither the line nor any timing is involved.
    // The rows are reads, refusals and silence; accepted writes have their own test below.
    void handle()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, reply);
        Module m = fixture();
        const QList<int> before = snapshot(m);
        const QByteArray got = m.handle(request);
        // Silence is compared with an empty string and kept away from frame(), which would turn
        // the empty text into a frame with a CRC.
        QCOMPARE(hex(got), reply.isEmpty() ? QString() : hex(frame(reply.toLatin1().constData())));
        // Reads, refusals and silence leave every register as it was.
        QCOMPARE(snapshot(m), before);
        // This matters for the refused write of baud position 11: a refusal must not leave a rate
        // change waiting for the next reply.
        QVERIFY(!m.rateChangePending());
    }

    // A module that takes only the documented reads: one register, or the
    // five from 0000; any other merged read refused as asked.
    void otherReads_data()
    {
        // The enum travels through the table as an int, a type Qt's metatype system already knows,
        // and otherReads() casts it back.
        QTest::addColumn<int>("how");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("reply");  // without CRC; empty: silence
        const int exception = int(Module::OtherReads::Exception), silent = int(Module::OtherReads::Silent);
        // A count of 3 is within the usual limit of five and the registers all exist, so the 03
        // comes from the chosen mode alone. The default module answers this same request in
        // handle_data().
        QTest::newRow("exception: a group of three refused") << exception << frame("00 03 00 0A 00 03") << "00 83 03";
        QTest::newRow("exception: two of the block refused") << exception << frame("00 03 00 00 00 02") << "00 83 03";
        QTest::newRow("exception: the block answered")
            << exception << frame("00 03 00 00 00 05") << "00 03 0A FF 06 00 07 12 34 00 05 FF 80";
        QTest::newRow("exception: one register answered") << exception << frame("00 03 00 0B 00 01") << "00 03 02 00 2C";
        // The address check comes first here. Two registers from 0005 would be refused with 03 in
        // this mode, but 0006 does not exist, so the answer is 02.
        QTest::newRow("exception: an unknown register still an address fault")
            << exception << frame("00 03 00 05 00 02") << "00 83 02";
        QTest::newRow("silent: a group of three unanswered") << silent << frame("00 03 00 0A 00 03") << "";
        QTest::newRow("silent: one register answered") << silent << frame("00 03 00 0C 00 01") << "00 03 02 00 01";
    }
    void otherReads()
    {
        QFETCH(int, how);
        QFETCH(QByteArray, request);
        QFETCH(QString, reply);
        Module m = fixture();
        m.setOtherReads(Module::OtherReads(how));
        QCOMPARE(hex(m.handle(request)), reply.isEmpty() ? QString() : hex(frame(reply.toLatin1().constData())));
    }

    void writeEchoesAndStores_data()
    {
        // Values are given as snapshot() shows them, unsigned: an offset of -12.8 is stored as
        // -128 and appears as 0xFF80, not as -128.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::newRow("0001 station 16") << frame("00 06 00 01 00 10") << 0x0001 << 16;
        QTest::newRow("0001 station 247") << frame("00 06 00 01 00 F7") << 0x0001 << 247;
        QTest::newRow("0003 baud 1200") << frame("00 06 00 03 00 02") << 0x0003 << 2;
        QTest::newRow("0004 offset -12.8") << frame("00 06 00 04 FF 80") << 0x0004 << 0xFF80;
        QTest::newRow("0004 offset 12.7") << frame("00 06 00 04 00 7F") << 0x0004 << 0x007F;
        QTest::newRow("0007 input type 4-20 mA") << frame("00 06 00 07 00 0B") << 0x0007 << 11;
        QTest::newRow("000A autosend off") << frame("00 06 00 0A 00 00") << 0x000A << 0;
        QTest::newRow("000B interval 255") << frame("00 06 00 0B 00 FF") << 0x000B << 255;
        QTest::newRow("000C protocol 0") << frame("00 06 00 0C 00 00") << 0x000C << 0;
        QTest::newRow("to own station 07") << frame("07 06 00 0C 00 00") << 0x000C << 0;
    }
    void writeEchoesAndStores()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, address);
        QFETCH(int, value);
        Module m = fixture();
        QList<int> expected = snapshot(m);
        // One entry is patched and the whole list compared, so a write that also touched another
        // register would fail here.
        expected[address] = value;
        // An accepted write is answered with the request itself, byte for byte, CRC included.
        QCOMPARE(hex(m.handle(request)), hex(request));
        QCOMPARE(snapshot(m), expected);
        // And the module reads it back.
        QByteArray read = request.left(2);
        // The read-back is made from the write: same station byte, function 03, the address from
        // bytes 2 and 3, and a count of 1. Rows that change the station are sent to 00, so the
        // read still reaches the module afterwards.
        read[1] = 0x03;
        read.append(request.mid(2, 2));
        // The length is needed because the literal starts with a zero byte, where a plain C string
        // would end.
        read.append("\x00\x01", 2);
        const QByteArray reply = m.handle(Module::withCrc(read));
        // The value sits at bytes 4 and 5 of a write request but at bytes 3 and 4 of a read reply,
        // after the byte count.
        QCOMPARE(reply.mid(3, 2), request.mid(4, 2));
    }

    // The echo of a rate change still goes out at the old rate.
    void baudChangesAfterEcho()
    {
        Module m;
        QCOMPARE(m.lineRate(), 9600);
        const QByteArray request = frame("00 06 00 03 00 02");
        // handle() stores the new position and marks the change as pending; replySent() is what
        // moves lineRate(). Whoever drives the model must therefore call replySent() once the
        // reply is out, or the old rate stays.
        QCOMPARE(hex(m.handle(request)), hex(request));
        QVERIFY(m.rateChangePending());
        QCOMPARE(m.lineRate(), 9600);
        // Between the two calls the register and the rate differ on purpose: 0003 already reads 2
        // while the line still runs at 9600.
        QCOMPARE(hex(m.handle(frame("00 03 00 03 00 01"))), hex(frame("00 03 02 00 02")));
        m.replySent();
        QCOMPARE(m.lineRate(), 1200);
        QVERIFY(!m.rateChangePending());
        // With nothing pending, replySent() has to leave the rate alone, since it follows ordinary
        // replies as well.
        m.replySent();
        QCOMPARE(m.lineRate(), 1200);
    }

    void errorReading_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("live value") << int(reg::kLive) << frame("00 03 00 00 00 01");
        QTest::newRow("device temperature") << int(reg::kTemperature) << frame("00 03 00 05 00 01");
    }
    void errorReading()
    {
        QFETCH(int, address);
        QFETCH(QByteArray, request);
        Module m;
        // The cast keeps the bit pattern: F8 00 in the reply is -2048 as a signed 16-bit value.
        // Setting the register directly also reaches the temperature, which a write over the line
        // cannot change.
        QVERIFY(m.setRegister(static_cast<quint16>(address), static_cast<quint16>(kErrorReading)));
        QCOMPARE(hex(m.handle(request)), hex(frame("00 03 02 F8 00")));
    }

    void newStationAddressIsAnswered()
    {
        Module m = fixture();
        // A new station address counts from the next request on, with no replySent() in between,
        // unlike a new rate. 0x10 is station 16; the old 07 then gets silence, and automatic
        // frames carry the new address.
        QVERIFY(!m.handle(frame("00 06 00 01 00 10")).isEmpty());
        QCOMPARE(hex(m.handle(frame("10 03 00 01 00 01"))), hex(frame("10 03 02 00 10")));
        QVERIFY(m.handle(frame("07 03 00 01 00 01")).isEmpty());
        QCOMPARE(hex(m.autoSendFrame()), hex(frame("10 03 02 FF 06")));
    }

    // The live value behind a measured quantity: scaled by the input type,
    // with the offset register (tenths of the live value's unit) added.
    void sensorReading_data()
    {
        // The measured value is given in the input's own unit and the offset in tenths of that
        // unit. Both are brought to the register's scale before they are added, so one offset step
        // is worth 1, 10 or 100 depending on the input type.
        QTest::addColumn<int>("input");
        QTest::addColumn<double>("measured");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("ignoresOffset");
        QTest::addColumn<int>("live");
        QTest::newRow("K, no offset") << 0 << 25.3 << 0 << false << 253;
        // In tenths: 253 - 15 = 238.
        QTest::newRow("K, offset -1.5") << 0 << 25.3 << -15 << false << 238;
        QTest::newRow("K below zero") << 0 << -40.0 << 12 << false << -388;
        // In hundredths 10.25 is 1025, and an offset of 3 tenths is 30, giving 1055. Adding the
        // raw 3 would give 1028.
        QTest::newRow("mV in hundredths, offset a tenth of a mV") << 8 << 10.25 << 3 << false << 1055;
        QTest::newRow("V range shown in mV tenths") << 9 << 500.0 << -1 << false << 4999;
        // In thousandths 12.0 is 12000, and one tenth is 100.
        QTest::newRow("mA in thousandths, offset 0.1 mA = 100") << 11 << 12.0 << 1 << false << 12100;
        QTest::newRow("offset at its low limit") << 10 << 0.0 << -128 << false << -12800;
        QTest::newRow("module that ignores its offset") << 0 << 25.3 << 50 << true << 253;
        // -2.048 in thousandths is -2048, the value that errorReading() shows as F8 00. A real
        // measurement that lands there is moved by one to -2047, so a client does not take it for
        // a fault.
        QTest::newRow("landing on the error mark is not an error") << 10 << -2.048 << 0 << false << -2047;
        // 40.0 in thousandths is 40000, too much for a signed 16-bit register. Without the clamp
        // it would wrap to -25536.
        QTest::newRow("clamped to the register") << 10 << 40.0 << 0 << false << 32767;
    }
    void sensorReading()
    {
        QFETCH(int, input);
        QFETCH(double, measured);
        QFETCH(int, offset);
        QFETCH(bool, ignoresOffset);
        QFETCH(int, live);
        Module m;
        m.setInputType(input);
        m.setOffset(static_cast<qint16>(offset));
        SensorOptions so;
        so.value = measured;
        so.ignoresOffset = ignoresOffset;
        m.setSensor(so);
        // Reading all five registers brings the live value and the offset in one reply of 3 + 10 +
        // 2 = 15 bytes. Register 0000 is at bytes 3 and 4, register 0004 at 3 + 2 * 4 = 11 and 12.
        const QByteArray reply = m.handle(frame("00 03 00 00 00 05"));
        QCOMPARE(reply.size(), 15);
        // The bytes go through quint8 first because char may be signed, and a low byte such as FF
        // would then spread its sign over the high byte. The cast to qint16 restores the sign of
        // the whole value.
        QCOMPARE(int(static_cast<qint16>((quint8(reply.at(3)) << 8) | quint8(reply.at(4)))), live);
        // The automatic frame carries the same reading.
        const QByteArray autoFrame = m.autoSendFrame();
        QCOMPARE(int(static_cast<qint16>((quint8(autoFrame.at(3)) << 8) | quint8(autoFrame.at(4)))), live);
        // The offset register itself reads back as written.
        QCOMPARE(int(static_cast<qint16>((quint8(reply.at(11)) << 8) | quint8(reply.at(12)))), offset);
    }

    // Noise is fresh at every read, of the asked size, and the same for the same seed.
    void sensorNoise()
    {
        // Each call makes a new module, so the noise starts again from its seed and two calls with
        // equal arguments can be compared reading by reading.
        auto readings = [](std::uint32_t seed, double sigma) {
            Module m;
            SensorOptions so;
            so.value = 100.0;
            so.noise = sigma;
            so.seed = seed;
            m.setSensor(so);
            QVector<int> values;
            for (int i = 0; i < 400; ++i) {
                const QByteArray reply = m.handle(frame("00 03 00 00 00 01"));
                values << int(static_cast<qint16>((quint8(reply.at(3)) << 8) | quint8(reply.at(4))));
            }
            return values;
        };
        const QVector<int> a = readings(7, 0.5);
        // The same seed has to give the same 400 readings in the same order, and another seed a
        // different series. That keeps the limits below repeatable from run to run.
        QCOMPARE(readings(7, 0.5), a);
        QVERIFY(readings(8, 0.5) != a);
        double sum = 0, sq = 0;
        for (int v : a) {
            sum += v;
            sq += double(v) * v;
        }
        const double mean = sum / a.size();
        // The spread is the mean of the squares less the square of the mean.
        const double sd = std::sqrt(sq / a.size() - mean * mean);
        // 100.0 is 1000 in tenths. With a spread of 5 over 400 readings the mean itself strays by
        // about 5 / 20 = 0.25, so a limit of 1.0 leaves four times that.
        QVERIFY2(std::abs(mean - 1000.0) < 1.0, qPrintable(QString::number(mean)));
        QVERIFY2(sd > 4.0 && sd < 6.0, qPrintable(QString::number(sd)));  // 0.5 degrees = 5 tenths
        // A noise of zero must give the plain value at each read, not merely a small spread.
        for (int v : readings(7, 0.0))
            QCOMPARE(v, 1000);
    }

    // A write of the offset moves the next reading over the line, and a
    // later --live style setting puts the stored register back in charge.
    void sensorFollowsOffsetWrite()
    {
        Module m;
        SensorOptions so;
        so.value = 20.0;
        m.setSensor(so);
        // The offset arrives as an ordinary write, and the sensor picks it up at the next read:
        // 200 + 7 = 207, or CF.
        QCOMPARE(hex(m.handle(frame("00 06 00 04 00 07"))), hex(frame("00 06 00 04 00 07")));
        QCOMPARE(hex(m.handle(frame("00 03 00 00 00 01"))), hex(frame("00 03 02 00 CF")));  // 20.7
        // Setting the live value removes the sensor. The offset register still holds 7, yet the
        // reply is 253 and not 260: a stored live value is sent as it stands.
        m.setLiveValue(253);
        QVERIFY(!m.hasSensor());
        QCOMPARE(hex(m.handle(frame("00 03 00 00 00 01"))), hex(kDefaultLive));
    }

    // ---- the line, from a raw termios client ---------------------------

    void lineRate_data()
    {
        // The module is set by its position in the baud table, the client by a termios constant.
        // B9600 and the like are codes and not rates in baud, so the two columns cannot be
        // compared as numbers.
        QTest::addColumn<int>("modulePosition");
        QTest::addColumn<uint>("clientSpeed");
        QTest::addColumn<bool>("answers");
        QTest::newRow("9600 at 9600") << 5 << uint(B9600) << true;
        QTest::newRow("1200 at 1200") << 2 << uint(B1200) << true;
        QTest::newRow("115200 at 115200") << 10 << uint(B115200) << true;
        QTest::newRow("4800 to 9600 silent") << 5 << uint(B4800) << false;
        QTest::newRow("19200 to 9600 silent") << 5 << uint(B19200) << false;
        QTest::newRow("9600 to 1200 silent") << 2 << uint(B9600) << false;
    }
    void lineRate()
    {
        QFETCH(int, modulePosition);
        QFETCH(uint, clientSpeed);
        QFETCH(bool, answers);
        Module m;
        // Set from the test's side, the rate holds from the start; no reply has to go out first as
        // after a write over the line.
        m.setBaudPosition(modulePosition);
        SimThread sim(m);
        QString error;
        QVERIFY2(sim.start(&error), qPrintable(error));
        TtyClient client(sim.path(), static_cast<speed_t>(clientSpeed));
        QVERIFY(client.isOpen());
        QVERIFY(client.send(kProbeOne));
        if (answers) {
            QCOMPARE(hex(client.readBytes(kDefaultLive.size(), kReplyWait)), hex(kDefaultLive));
        } else {
            // The counter is waited for first. Silence alone would also pass if the request had
            // not reached the simulator yet; a raised wrongRate shows it arrived and was turned
            // down for its speed.
            QVERIFY(sim.waitForStats([](const LineStats &s) { return s.wrongRate >= 1; }, kReplyWait));
            QVERIFY(client.silentFor(kSilence));
        }
    }

    // 10 bits a byte: at 1200 baud the 15-byte probe answer takes 125 ms on
    // the line, after the turnaround.
    void replyIsPacedAtTheLineRate()
    {
        Module m;
        m.setBaudPosition(2);
        SimThread sim(m);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B1200);
        // The clock starts before the request is sent, so sending it can only lengthen the
        // measured time and cannot break the lower limit.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.send(frame("00 03 00 00 00 05")));
        QCOMPARE(client.readBytes(15, kReplyWait).size(), 15);
        // 15 bytes * 10 bits * 1000 / 1200 is exactly 125 ms. There is no upper limit, since a
        // busy machine may take longer.
        QVERIFY2(clock.elapsed() >= kDefaultTurnaround.count() + 15 * 10 * 1000 / 1200,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void baudChangeOverTheLine()
    {
        SimThread sim;
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        const QByteArray write = frame("00 06 00 03 00 06");  // to 19200
        QVERIFY(client.send(write));
        QCOMPARE(hex(client.readBytes(write.size(), kReplyWait)), hex(write));
        // The client may hold the last byte of the echo before the simulator's thread has counted
        // the reply and switched its rate, so the test waits for the counter before it asks for
        // the rate.
        QVERIFY(sim.waitForStats([](const LineStats &s) { return s.replies >= 1; }, kReplyWait));
        QCOMPARE(sim.withModule([](Module &mod) { return mod.lineRate(); }), 19200);

        // The client still sends at 9600 while the module now listens at 19200, so this probe must
        // go unanswered.
        QVERIFY(client.send(kProbeOne));
        QVERIFY(sim.waitForStats([](const LineStats &s) { return s.wrongRate >= 1; }, kReplyWait));
        QVERIFY(client.silentFor(kSilence));

        QVERIFY(client.setSpeed(B19200));
        QVERIFY(client.send(kProbeOne));
        QCOMPARE(hex(client.readBytes(kDefaultLive.size(), kReplyWait)), hex(kDefaultLive));
    }

    void framing_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray probe5 = frame("00 03 00 00 00 05");
        // The noise contains a 00, a station byte the module answers to, so the search for a
        // request cannot simply stop at the first likely byte.
        QTest::newRow("garbage glued ahead") << QByteArray("\xFF\x00\x12", 3) + kProbeOne << kDefaultLive;
        // The first eight of these thirteen bytes begin like a request but fail the CRC. The
        // framer has to step forward by bytes, not by whole frames, or it would lose the good
        // request behind them.
        QTest::newRow("half a frame, then a whole one") << kProbeOne.left(5) + kProbeOne << kDefaultLive;
        // Both answers come back in the order of the requests. The second lists the factory
        // registers: live 253, station 1, reserved 0, baud position 5, offset 0.
        QTest::newRow("two requests in one write")
            << kProbeOne + probe5 << kDefaultLive + frame("00 03 0A 00 FD 00 01 00 00 00 05 00 00");
        QTest::newRow("unknown function ends at silence") << frame("00 04 00 00 00 01") << frame("00 84 01");
    }
    void framing()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, expected);
        SimThread sim;
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(sent));
        QCOMPARE(hex(client.readBytes(expected.size(), kReplyWait)), hex(expected));
        // Nothing may follow the expected bytes, such as a second answer made from what was left
        // over.
        QVERIFY(client.silentFor(kSilence));
    }

    void echoedRequestPrecedesAnswer()
    {
        LineOptions options;
        options.faults.echoRequests = true;
        SimThread sim(Module(), options);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(kProbeOne));
        // The client sees one stream: first its own 8 bytes, then the 7 of the answer. A reader
        // that took the first 7 bytes as the reply would be reading its own request.
        const QByteArray expected = kProbeOne + kDefaultLive;
        QCOMPARE(hex(client.readBytes(expected.size(), kReplyWait)), hex(expected));
    }

    void corruptEverySecondReply()
    {
        SimThread sim;
        LineFaults faults;
        faults.corruptEvery = 2;
        sim.setFaults(faults);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QList<bool> crcOk;
        for (int i = 0; i < 3; ++i) {
            // One request at a time, each waiting for its full answer, so the replies are numbered
            // 1, 2, 3 and the second is the spoiled one.
            QVERIFY(client.send(kProbeOne));
            const QByteArray got = client.readBytes(kDefaultLive.size(), kReplyWait);
            QCOMPARE(got.size(), kDefaultLive.size());
            // The damage lies in the two CRC bytes: the length and the first five bytes match in
            // all three replies.
            QCOMPARE(got.left(5), kDefaultLive.left(5));
            crcOk << CheckCRC(got, static_cast<quint16>(got.size()));
        }
        QCOMPARE(crcOk, (QList<bool>{true, false, true}));
    }

    void noiseAheadOfReply()
    {
        SimThread sim;
        LineFaults faults;
        faults.noiseBeforeReply = 3;
        sim.setFaults(faults);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(kProbeOne));
        // Only the number of noise bytes is fixed, not their values, so the test looks at the
        // total length and at the frame on the right.
        const QByteArray got = client.readBytes(3 + kDefaultLive.size(), kReplyWait);
        QCOMPARE(got.size(), 3 + kDefaultLive.size());
        QCOMPARE(hex(got.right(kDefaultLive.size())), hex(kDefaultLive));
    }

    void randomNoiseOnAnIdleLine()
    {
        SimThread sim;
        LineFaults faults;
        faults.noiseInterval = 20ms;
        sim.setFaults(faults);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        // Nothing was sent, and a factory module has its automatic frames off, so a byte arriving
        // here is noise.
        QVERIFY(!client.readBytes(1, kReplyWait).isEmpty());
    }

    void replyDelay()
    {
        SimThread sim;
        LineFaults faults;
        faults.replyDelay = 200ms;
        sim.setFaults(faults);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.send(kProbeOne));
        QCOMPARE(hex(client.readBytes(kDefaultLive.size(), kReplyWait)), hex(kDefaultLive));
        // The delay comes on top of the usual turnaround and does not replace it.
        QVERIFY2(clock.elapsed() >= 200 + kDefaultTurnaround.count(), qPrintable(QString::number(clock.elapsed())));
    }

    // The interval register's seconds drive the automatic frames.
    void autoSendEverySecond()
    {
        Module m = fixture();
        // One second is the shortest interval the register takes. The module from fixture()
        // already has its automatic frames on, so the client only listens.
        m.setInterval(1);
        m.setBaudPosition(5);
        SimThread sim(m);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        const QByteArray expected = frame("07 03 02 FF 06");
        QCOMPARE(hex(client.readBytes(expected.size(), kReplyWait)), hex(expected));
    }

    void autoSendFollowsTheRegister()
    {
        LineOptions options;
        // This period takes the place of the interval register's whole seconds, which would make
        // the test slow. The silence checks below prove something only as long as kSilence is
        // longer than this period.
        options.autoSendPeriod = 30ms;
        SimThread sim(Module(), options);
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.silentFor(kSilence));  // off in a factory module

        // On through the line, as the tool's on button does.
        const QByteArray on = frame("00 06 00 0A 00 01");
        QVERIFY(client.send(on));
        // An automatic frame carries the module's own station, 01 from the factory, while a reply
        // repeats the address it was asked by.
        const QByteArray autoFrame = frame("01 03 02 00 FD");
        // The echo of the write comes first, then two automatic frames, so the sending is seen to
        // repeat.
        QCOMPARE(hex(client.readBytes(on.size() + 2 * autoFrame.size(), kReplyWait)), hex(on + autoFrame + autoFrame));

        // Off from the test's side; at most one frame may still be on its way.
        sim.withModule([](Module &mod) { mod.setAutoSend(false); });
        // The result is dropped on purpose: there may be one last frame or none. Reading it away
        // lets the silence check start with an empty line.
        client.readBytes(autoFrame.size(), 3 * options.autoSendPeriod);
        QVERIFY(client.silentFor(kSilence));
    }

    void clientMayCloseAndReopen()
    {
        SimThread sim;
        QVERIFY(sim.start());
        for (std::uint64_t round = 1; round <= 2; ++round) {
            {
                // The inner block closes the client at its end, before the wait for the close
                // counter. If the next round opened too early, the simulator might not see a close
                // between the two clients.
                TtyClient client(sim.path(), B9600);
                QVERIFY(client.send(kProbeOne));
                QCOMPARE(hex(client.readBytes(kDefaultLive.size(), kReplyWait)), hex(kDefaultLive));
            }
            // The line notices the close (the master then reads EIO) before the next open.
            QVERIFY(sim.waitForStats([&](const LineStats &s) { return s.clientCloses == round; }, kReplyWait));
        }
        // No wait is needed here: the second close has been counted, and its open came before it.
        QCOMPARE(sim.stats().clientOpens, 2u);
    }

    void setButtonChangesTheRegister()
    {
        SimThread sim;
        QVERIFY(sim.start());
        TtyClient client(sim.path(), B9600);
        const QByteArray write = frame("00 06 00 07 00 0A");  // input type -20..20 mA
        QVERIFY(client.send(write));
        QCOMPARE(hex(client.readBytes(write.size(), kReplyWait)), hex(write));
        // Read from the simulator's side and not over the line, so it shows the stored value
        // itself. The optional is empty for an address without a register.
        QCOMPARE(sim.registerValue(reg::kInput), std::optional<quint16>(10));
    }

    void hangUp_data()
    {
        QTest::addColumn<bool>("onDemand");
        QTest::newRow("on demand") << true;
        QTest::newRow("after a time") << false;
    }
    void hangUp()
    {
        QFETCH(bool, onDemand);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        LineOptions options;
        options.linkPath = dir.filePath(QStringLiteral("vport")).toStdString();
        // The timer runs from the simulator's side, so the probe below has to be answered within
        // these 300 ms. At 9600 baud request and answer take about 16 ms plus the turnaround.
        if (!onDemand)
            options.hangUpAfter = 300ms;
        SimThread sim(Module(), options);
        QVERIFY(sim.start());
        // With a link set, path() gives the link and slavePath() the pty behind it. Clients open
        // the first, as a user would.
        QCOMPARE(sim.path(), dir.filePath(QStringLiteral("vport")));
        QVERIFY(QFileInfo(sim.path()).isSymLink());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.isOpen());
        QVERIFY(client.send(kProbeOne));
        QCOMPARE(hex(client.readBytes(kDefaultLive.size(), kReplyWait)), hex(kDefaultLive));
        if (onDemand)
            sim.hangUp();
        QVERIFY(client.hungUpWithin(kReplyWait));
        // These two checks follow without a wait: by the time the client sees the hang-up, the
        // flag has to be set and the link gone.
        QVERIFY(sim.isHungUp());
        QVERIFY(!QFileInfo(sim.path()).isSymLink());
    }

    // Starting again after a hang-up is the device plugged back in: a new
    // pty behind the same link, with the module state kept.
    void replugAfterHangUp()
    {
        QTemporaryDir dir;
        LineOptions options;
        options.linkPath = dir.filePath(QStringLiteral("vport")).toStdString();
        SimThread sim(Module(), options);
        QVERIFY(sim.start());
        // 300 is 01 2C and differs from the factory's 253, so the last reply shows whether the
        // state outlived the hang-up.
        sim.setRegister(reg::kLive, 300);
        sim.hangUp();
        QVERIFY(!QFileInfo(sim.path()).isSymLink());
        QVERIFY(sim.start());
        QVERIFY(!sim.isHungUp());
        // The link must point at the pty opened by the second start. Its number may differ from
        // the first, so slavePath() is asked again.
        QCOMPARE(QFileInfo(sim.path()).symLinkTarget(), sim.slavePath());
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(kProbeOne));
        const QByteArray expected = frame("00 03 02 01 2C");
        QCOMPARE(hex(client.readBytes(expected.size(), kReplyWait)), hex(expected));
    }

    void linkRemovedOnStop()
    {
        QTemporaryDir dir;
        LineOptions options;
        options.linkPath = dir.filePath(QStringLiteral("vport")).toStdString();
        SimThread sim(Module(), options);
        QVERIFY(sim.start());
        QCOMPARE(QFileInfo(sim.path()).symLinkTarget(), sim.slavePath());
        // A link left behind would block the next start, because the program refuses a name that
        // exists.
        sim.stop();
        QVERIFY(!QFileInfo(sim.path()).isSymLink());
    }

    // A pty number freed a moment ago whose serial lock file is still there
    // (its last user has closed the device but not yet removed the lock) is
    // passed over: a client would find that line busy. The next one opens.
    void numberStillLockedIsPassedOver()
    {
        const QString lockDir = QStringLiteral("/var/lock");
        if (!QFileInfo(lockDir).isWritable())
            QSKIP("the serial lock folder is not writable here");
        SimThread first;
        QVERIFY(first.start());
        // The lock's name comes from this path: without its first five characters and with slashes
        // turned to underscores, /dev/pts/7 gives LCK..pts_7.
        const QString freed = first.slavePath();
        // Made while the number is still this test's, so nobody else takes it
        // meanwhile and finds it locked.
        QFile lock(lockDir + QStringLiteral("/LCK..") + freed.mid(5).replace(QLatin1Char('/'), QLatin1Char('_')));
        QVERIFY(!lock.exists());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock holds the id of this running process, padded to ten characters, so it does not
        // look like one left behind by a dead program.
        lock.write(QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10) + "\n");
        lock.close();
        // Now the number is free but still locked. Linux tends to hand out the lowest free pty
        // number, so the next start is likely to meet it again.
        first.stop();
        SimThread next;
        const bool started = next.start();
        const QString taken = next.slavePath();
        // The lock goes before the checks, because a failing QVERIFY leaves the function at once
        // and would leave the file in the shared folder.
        lock.remove();
        QVERIFY(started);
        QVERIFY2(taken != freed, qPrintable(taken));
        QSerialPort port;
        port.setPortName(next.path());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    }

    // The way the program itself opens ports: QSerialPort sets the rate, the
    // line reads it back. 43000 is a rate without a B-constant.
    void qserialPortClient_data()
    {
        QTest::addColumn<int>("modulePosition");
        QTest::addColumn<int>("clientRate");
        QTest::addColumn<bool>("answers");
        QTest::newRow("9600 at 9600") << 5 << 9600 << true;
        QTest::newRow("43000 at 43000") << 8 << 43000 << true;
        QTest::newRow("4800 to 9600 silent") << 5 << 4800 << false;
    }
    void qserialPortClient()
    {
        QFETCH(int, modulePosition);
        QFETCH(int, clientRate);
        QFETCH(bool, answers);
        Module m;
        m.setBaudPosition(modulePosition);
        SimThread sim(m);
        QVERIFY(sim.start());
        QSerialPort port;
        port.setPortName(sim.path());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QVERIFY(port.setBaudRate(clientRate));
        // Checked before any byte is sent, so a rate the terminal did not take shows up here and
        // not as an unexplained silence later. 43000 has to come back as the plain number.
        QCOMPARE(PtyLine::terminalRate(port.handle()), clientRate);
        port.write(kProbeOne);
        // write() only fills QSerialPort's buffer. No event loop runs in this test, so the waiting
        // call is what gets the bytes out.
        QVERIFY(port.waitForBytesWritten(int(kReplyWait.count())));
        if (!answers) {
            QVERIFY(sim.waitForStats([](const LineStats &s) { return s.wrongRate >= 1; }, kReplyWait));
            QVERIFY(!port.waitForReadyRead(int(kSilence.count())));
            return;
        }
        QByteArray got;
        // The reply is paced and may arrive in pieces, so the parts are collected until the length
        // is right. A timeout ends the loop and the comparison then shows what was missing.
        while (got.size() < kDefaultLive.size() && port.waitForReadyRead(int(kReplyWait.count())))
            got += port.readAll();
        QCOMPARE(hex(got), hex(kDefaultLive));
    }

    // ---- the ktsim program ------------------------------------------------

    void parseReadyLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("slave");
        // Without a link there is one path, and it is returned as both. This row ends in a newline
        // and the next does not; both must parse.
        QTest::newRow("slave only") << "ktsim: ready on /dev/pts/7\n" << true << "/dev/pts/7" << "/dev/pts/7";
        QTest::newRow("link and slave") << "ktsim: ready on /tmp/vport (/dev/pts/7)" << true << "/tmp/vport"
                                        << "/dev/pts/7";
        QTest::newRow("log line") << "ktsim: rx 00 03 00 00 00 01 85 DB" << false << "" << "";
        // The prefix alone is not enough: without a path the line is refused and both results stay
        // empty.
        QTest::newRow("no path") << "ktsim: ready on " << false << "" << "";
    }
    void parseReadyLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QString, path);
        QFETCH(QString, slave);
        QString gotPath, gotSlave;
        QCOMPARE(SimProcess::parseReadyLine(line, &gotPath, &gotSlave), ok);
        QCOMPARE(gotPath, path);
        QCOMPARE(gotSlave, slave);
    }

    void programEndToEnd()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("vport"));
        SimProcess sim;
        // The refused default is avoided throughout: baud, live value and link all differ from the
        // factory's, so an option that was ignored would show in the checks below.
        QVERIFY2(sim.start({QStringLiteral("--link"), link, QStringLiteral("--baud"), QStringLiteral("19200"),
                            QStringLiteral("--live"), QStringLiteral("error"), QStringLiteral("--quiet")}),
                 qPrintable(sim.errorString()));
        QCOMPARE(sim.path(), link);
        QVERIFY(sim.slavePath().startsWith(QLatin1String("/dev/pts/")));
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.slavePath());
        {
            // The client is closed at the end of this block, before the program is told to stop.
            TtyClient client(link, B19200);
            QVERIFY(client.send(kProbeOne));
            const QByteArray expected = frame("00 03 02 F8 00");
            QCOMPARE(hex(client.readBytes(expected.size(), kReplyWait)), hex(expected));
        }
        QVERIFY2(sim.stop(), qPrintable(sim.errorString()));
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    // A name that exists is the user's: a link to a real adapter, a file,
    // a folder. The simulator refuses it and leaves it as it was.
    void programRefusesAnExistingLink_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("the user's symlink") << "link";
        QTest::newRow("a dangling symlink") << "dangling";
        QTest::newRow("a regular file") << "file";
        QTest::newRow("a folder") << "folder";
    }
    void programRefusesAnExistingLink()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("vport"));
        const QString target = dir.filePath(QStringLiteral("adapter"));
        // For "link" the file is the adapter the symlink will point to; for "file" it sits at the
        // link's own name. "dangling" creates no file, so its symlink points at nothing, which a
        // plain test for existence would miss.
        if (kind == "link" || kind == "file") {
            QFile f(kind == "link" ? target : link);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
        }
        if (kind == "link" || kind == "dangling")
            QVERIFY(QFile::link(target, link));
        if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("vport")));
        // Started as a plain process and not through SimProcess, as the test needs the exit code
        // and both output channels.
        QProcess sim;
        sim.start(SimProcess::defaultProgram(), {QStringLiteral("--link"), link, QStringLiteral("--quiet")});
        // A simulator that accepted the name would keep running, so the failure would appear here
        // as a timeout.
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QVERIFY(sim.exitCode() != 0);
        const QString said = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("exists; ktsim does not replace it")), qPrintable(said));
        QVERIFY(!sim.readAllStandardOutput().contains("ready"));
        const QFileInfo after(link);
        // The symlink must still point where it did, which also holds for the dangling one, whose
        // target does not exist.
        if (kind == "link" || kind == "dangling")
            QCOMPARE(after.symLinkTarget(), target);
        if (kind == "file") {
            QFile f(link);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The content is compared too: a file opened for writing and then left would still
            // exist, but empty.
            QCOMPARE(f.readAll(), QByteArray("mine"));
        }
        if (kind == "folder")
            QVERIFY(after.isDir());
    }

    void programHangsUpOnSignal()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("vport"));
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--link"), link, QStringLiteral("--quiet")}), qPrintable(sim.errorString()));
        TtyClient client(link, B9600);
        QVERIFY(client.isOpen());
        QVERIFY(sim.hangUp());
        QVERIFY(client.hungUpWithin(kReplyWait));
        // On a hang-up the program ends, while a SimThread stays and can be started again. The
        // link is checked after the exit, when the program can no longer change it.
        QVERIFY(sim.waitForExit());
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void programSensorModel()
    {
        SimProcess sim;
        // The value -12.5 begins with a dash and still has to be read as the argument of --sensor.
        // The offset is in tenths, so 3 means 0.3.
        QVERIFY2(sim.start({QStringLiteral("--sensor"), QStringLiteral("-12.5"), QStringLiteral("--offset"),
                            QStringLiteral("3"), QStringLiteral("--quiet")}),
                 qPrintable(sim.errorString()));
        TtyClient client(sim.path(), B9600);
        QVERIFY(client.send(kProbeOne));
        const QByteArray expected = frame("00 03 02 FF 86");  // -12.5 + 0.3 = -12.2
        QCOMPARE(hex(client.readBytes(expected.size(), kReplyWait)), hex(expected));
        QVERIFY2(sim.stop(), qPrintable(sim.errorString()));
    }

    void programRefusesBadSensorOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        // Both options would set the live value, so together they are refused; neither quietly
        // wins.
        QTest::newRow("sensor and live") << QStringList{QStringLiteral("--sensor"), QStringLiteral("1"), QStringLiteral("--live"), QStringLiteral("2")};
        QTest::newRow("noise without a sensor") << QStringList{QStringLiteral("--sensor-noise"), QStringLiteral("0.1")};
        QTest::newRow("ignored offset without a sensor") << QStringList{QStringLiteral("--ignore-offset")};
        QTest::newRow("sensor not a number") << QStringList{QStringLiteral("--sensor"), QStringLiteral("warm")};
        QTest::newRow("negative noise") << QStringList{QStringLiteral("--sensor"), QStringLiteral("1"), QStringLiteral("--sensor-noise"), QStringLiteral("-1")};
    }
    void programRefusesBadSensorOptions()
    {
        QFETCH(QStringList, args);
        SimProcess sim;
        QVERIFY(!sim.start(args));
        // The exit code is part of the check: a start that failed for another reason, such as a
        // missing program, would also return false.
        QVERIFY2(sim.errorString().contains(QLatin1String("exited with code 2")), qPrintable(sim.errorString()));
    }

    void programRefusesBadOptions()
    {
        SimProcess sim;
        QVERIFY(!sim.start({QStringLiteral("--baud"), QStringLiteral("56000")}));
        QVERIFY2(sim.errorString().contains(QLatin1String("exited with code 2")), qPrintable(sim.errorString()));
        // After a refused start no process may be left behind.
        QVERIFY(!sim.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
