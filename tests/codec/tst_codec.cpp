// Frame codec pinned to CRC-16/MODBUS vectors computed by an independent
// implementation, and to the parser's documented handling of bad text.
#include <QtTest>

#include "codec/codec.h"
#include "codec/modbus.h"
#include "codec/rounding.h"

using namespace kt;

// Table-driven tests: Qt Test runs a slot once for each row of the _data slot that shares its
// name, and the row's name appears in a failure. None of the tests shares state with another, so
// they can be run singly.
class TestCodec : public QObject
{
    Q_OBJECT
private slots:
    void crcCheckValue()
    {
        // GetCRC hands the check back as two bytes. For the usual check text "123456789" the low
        // byte is 37 and the high byte 4B, put together here as 0x4B37.
        quint8 lo = 0, hi = 0;
        GetCRC(QByteArray("123456789"), 9, lo, hi);
        QCOMPARE(hi * 256 + lo, 0x4B37);
    }

    void closeRequest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("closed");
        // The check goes out low byte first, so 85 DB at the end of the frame stands for the CRC
        // value DB85.
        QTest::newRow("0003000000 01 85DB") << "00 03 00 00 00 01" << "00 03 00 00 00 01 85 DB";
        QTest::newRow("0003000000 05 8418") << "00 03 00 00 00 05" << "00 03 00 00 00 05 84 18";
        QTest::newRow("00060004FF80 898A") << "00 06 00 04 FF 80" << "00 06 00 04 FF 80 89 8A";
        QTest::newRow("010300120008 E409") << "01 03 00 12 00 08" << "01 03 00 12 00 08 E4 09";
        QTest::newRow("lower-case digits") << "00 06 00 0a 00 01" << "00 06 00 0A 00 01 69 D9";
        QTest::newRow("outer spaces trimmed") << " 00 06 00 0A 00 01 " << "00 06 00 0A 00 01 69 D9";
        QTest::newRow("one byte 05") << "05" << "05 7F 43";
    }
    void closeRequest()
    {
        QFETCH(QString, text);
        QFETCH(QString, closed);
        const QByteArray frame = CloseRequest(text);
        QCOMPARE(GetHEXString(frame), closed);
        // The closed frame, check included, must also pass CheckCRC, which ties the writing side's
        // byte order to the reading side's.
        QVERIFY(CheckCRC(frame, static_cast<quint16>(frame.size())));
    }

    // Any single changed byte of a closed request breaks its check.
    void everyByteFlipFailsCheck()
    {
        const QByteArray frame = CloseRequest("00 03 00 00 00 05");
        // Eight bytes of eight bits give 64 spoilt frames, each with one bit changed. The last two
        // bytes are the check itself, so damage there has to be noticed as well.
        for (int i = 0; i < frame.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bad = frame;
                bad[i] = static_cast<char>(bad.at(i) ^ (1 << bit));
                QVERIFY2(!CheckCRC(bad, static_cast<quint16>(bad.size())),
                         qPrintable(GetHEXString(bad)));
            }
        }
    }

    void checkShortAndOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("nums");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << QByteArray() << 0 << false;
        // The CRC register starts at FFFF, so FF FF is the right check for no data at all. The
        // length rule, not the arithmetic, has to refuse it.
        QTest::newRow("two bytes FF FF") << QByteArray("\xFF\xFF", 2) << 2 << false;
        // CRC of the single byte 05 is 437F: 05 7F 43 passes on three bytes.
        QTest::newRow("three bytes 05 7F 43") << QByteArray("\x05\x7F\x43", 3) << 3 << true;
        // The right check bytes in the wrong order must fail.
        QTest::newRow("three bytes 05 43 7F") << QByteArray("\x05\x43\x7F", 3) << 3 << false;
        // A count past the data is refused here, whereas GetCRC cuts such a count down to the
        // data's length.
        QTest::newRow("nums beyond frame") << QByteArray("\x05\x7F\x43", 3) << 5 << false;
        // Only the first Nums bytes count: trailing bytes are ignored.
        QTest::newRow("prefix of longer frame") << QByteArray("\x05\x7F\x43\x00", 4) << 3 << true;
    }
    void checkShortAndOutOfRange()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, nums);
        QFETCH(bool, ok);
        QCOMPARE(CheckCRC(data, static_cast<quint16>(nums)), ok);
    }

    void crcNeverReadsPastEnd()
    {
        quint8 lo = 0, hi = 0, lo2 = 0, hi2 = 0;
        // A count of 100 over one byte must give the same check as a count of 1: the calculation
        // stops at the end of the data.
        GetCRC(QByteArray("\x05", 1), 100, lo, hi);
        GetCRC(QByteArray("\x05", 1), 1, lo2, hi2);
        QCOMPARE(lo, lo2);
        QCOMPARE(hi, hi2);
    }

    void format_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty frame") << QByteArray() << QString();
        QTest::newRow("05") << QByteArray("\x05", 1) << "05";
        QTest::newRow("FF") << QByteArray("\xFF", 1) << "FF";
        // Bytes below 10 keep their leading zero and the separator stands between bytes, not after
        // the last one.
        QTest::newRow("00 03 02 01 2C") << QByteArray("\x00\x03\x02\x01\x2C", 5) << "00 03 02 01 2C";
    }
    void format()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QCOMPARE(GetHEXString(data), text);
    }

    void parseMalformed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::newRow("empty text") << "" << " ";
        QTest::newRow("spaces only") << "   " << " ";
        QTest::newRow("two delimiters in a row") << "00  03" << " ";
        QTest::newRow("not hex") << "00 0G" << " ";
        QTest::newRow("exceeds FF") << "00 100" << " ";
        QTest::newRow("0x prefix") << "0x10" << " ";
        QTest::newRow("sign") << "-1" << " ";
        QTest::newRow("trailing comma") << "00,03," << ",";
        QTest::newRow("empty delimiter") << "0003" << "";
    }
    void parseMalformed()
    {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        // One bad part spoils the whole text: "00 0G" gives an empty array, not the 00 that could
        // be read. Callers can therefore take an empty result as a refusal.
        QVERIFY(GetByteArrForHexString(text, delimiter).isEmpty());
        // CloseRequest takes no delimiter and splits at spaces, so rows with another delimiter are
        // not meant for it.
        if (delimiter == QLatin1String(" "))
            QVERIFY(CloseRequest(text).isEmpty());
    }

    void parseOtherDelimiter()
    {
        QCOMPARE(GetByteArrForHexString("00,0a,FF", ","), QByteArray("\x00\x0A\xFF", 3));
        // A single digit is a full byte: "1 2" becomes 01 02.
        QCOMPARE(GetByteArrForHexString("1 2", " "), QByteArray("\x01\x02", 2));
    }

    // One rounding rule for field texts, timeouts and waits.
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("half goes to even below") << 2.5 << 2.0;
        QTest::newRow("half goes to even above") << 3.5 << 4.0;
        QTest::newRow("half of zero") << 0.5 << 0.0;
        QTest::newRow("negative half") << -2.5 << -2.0;
        QTest::newRow("just under a half") << 1.4999 << 1.0;
        QTest::newRow("just over a half") << 2.5001 << 3.0;
        QTest::newRow("offset -12.8 x 10") << -12.8 * 10 << -128.0;
        // 80 / 300 x 4.5 is 1.2 s, or 1200 ms; the division leaves a binary fraction that rounding
        // has to bring back to the whole number.
        QTest::newRow("300 baud probe wait ms") << 80.0 / 300 * 4.5 * 1000 << 1200.0;
    }
    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(RoundHalfEven(value), rounded);
        // The integer form must follow the same rule as the double form, so both are held to one
        // expected value.
        QCOMPARE(RoundHalfEvenToInt(value), qint32(rounded));
    }

    // The answer length every layer waits for, from the request frame (its
    // CRC is not needed).
    void answerBytes_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("bytes");
        // A read answer takes 5 bytes plus 2 a register: 7 for one, 15 for five and 255 for the
        // most allowed, 125 (7D).
        QTest::newRow("read of one register") << QByteArray::fromHex("000300000001") << 7;
        QTest::newRow("read of five, with CRC") << QByteArray::fromHex("0003000000058418") << 15;
        QTest::newRow("read of the most allowed") << QByteArray::fromHex("00030000007D") << 255;
        QTest::newRow("read of one too many") << QByteArray::fromHex("00030000007E") << 0;
        // 0101 is 257 registers, too many. Looking at the low byte alone would see 1 and expect 7
        // bytes.
        QTest::newRow("count's high byte counts") << QByteArray::fromHex("000300000101") << 0;
        QTest::newRow("read of none") << QByteArray::fromHex("000300000000") << 0;
        QTest::newRow("write is echoed") << QByteArray::fromHex("00060004FF80") << 8;
        QTest::newRow("other function") << QByteArray::fromHex("001000000001") << 0;
        QTest::newRow("too short for its count") << QByteArray::fromHex("0003000000") << 0;
    }
    void answerBytes()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, bytes);
        // Zero stands for a request whose answer length cannot be told: a count out of range,
        // another function or a frame cut short.
        QCOMPARE(modbus::answerBytes(request), bytes);
    }
};

QTEST_APPLESS_MAIN(TestCodec)
#include "tst_codec.moc"
