// The register table and the module-settings file: value texts that agree
// with the classic fields' decoding, values as users write them, the file's
// round trip and every kind of bad file.
#include <QtTest>

#include "codec/codec.h"
#include "protocol/moduleconfig.h"
#include "protocol/registers.h"
#include "protocol/replies.h"

using namespace kt;

// QTest::addColumn and QFETCH carry the kind through the meta-type system, which needs this
// declaration for a type of our own.
Q_DECLARE_METATYPE(kt::ConfigProblem::Kind)

namespace {

// The classic decoder's text for a one-register answer holding raw.
FieldUpdates Classic(qint32 kind, quint16 raw, int sensor)
{
    // Station 0, function 03, two data bytes, then the register high byte first: 300 goes in as 01
    // 2C.
    QByteArray f;
    f.append(char(0x00)).append(char(0x03)).append(char(0x02)).append(char(raw >> 8)).append(char(raw & 0xFF));
    quint8 lo = 0, hi = 0;
    // The CRC covers the five bytes present so far, so it has to be taken before its own bytes are
    // appended, low byte first.
    GetCRC(f, quint16(f.size()), lo, hi);
    f.append(char(lo)).append(char(hi));
    ReplyContext c;
    c.sensor = sensor;
    return DecodeReply(f, kind, c).fields;
}

// The name must be in the table, because FindRegister gives null for an unknown one and the result
// is dereferenced at once. The reference is to the table's own entry, which lets other tests
// compare registers by address.
const RegisterInfo &R(const char *name) { return *FindRegister(QString::fromLatin1(name)); }

} // namespace

class TestRegisters : public QObject
{
    Q_OBJECT
private slots:
    void tableNamesAndAddresses()
    {
        QCOMPARE(RegisterNames(), (QStringList{"live", "temperature", "station", "baud", "input", "offset",
                                               "autosend", "protocol", "interval"}));
        // The settings are the same names in the same order without live and temperature, the two
        // that can only be read.
        QCOMPARE(SettingNames(), (QStringList{"station", "baud", "input", "offset", "autosend", "protocol", "interval"}));
        // Lookup by name ignores case; the settings file is stricter, as the "name in another
        // case" row shows.
        QCOMPARE(FindRegister(QStringLiteral("OFFSET"))->address, reg::kOffset);
        QVERIFY(!FindRegister(QStringLiteral("speed")));
        // Comparing addresses of entries, not contents, proves that each register address leads
        // back to its own row, so no two rows can share one.
        for (const RegisterInfo &r : kRegisters)
            QCOMPARE(&RegisterAt(r.address), &r);
    }

    // Every value of every register, under every input type, reads as the
    // classic field shows it.
    void valueTextsAgreeWithTheClassicFields()
    {
        // The values sit on the edges: 0x7FFF and 0x8000 for the sign, -2048 for the error mark
        // with -2047 just beside it, 8 for the rate shown as 9600, and 11 and 12 around the ends
        // of the choice lists.
        const QVector<quint16> raws{0, 1, 5, 8, 9, 10, 11, 12, 127, 253, 255, 256, 300, 0x7FFF, 0x8000,
                                    quint16(-1), quint16(-128), quint16(-250), quint16(-2048), quint16(-2047)};
        // -1 stands for no input type known; 0 to 11 are the positions in the input list.
        for (int sensor = -1; sensor < 12; ++sensor) {
            for (quint16 raw : raws) {
                const QString at = QStringLiteral("raw %1 sensor %2").arg(raw).arg(sensor);
                QCOMPARE(ValueText(R("live"), raw, sensor), *Classic(kReplyLiveValue, raw, sensor).CH1);
                // Only the live value is scaled by the input type, so the other registers are
                // compared once, in the -1 pass.
                if (sensor >= 0)
                    continue;
                QCOMPARE(ValueText(R("temperature"), raw), *Classic(kReplyDeviceTemp, raw, sensor).device);
                QCOMPARE(ValueText(R("offset"), raw), *Classic(kReplyZeroOffset, raw, sensor).just1);
                QCOMPARE(ValueText(R("station"), raw), *Classic(kReplyStationAddress, raw, sensor).fhGPRSaddr);
                QCOMPARE(ValueText(R("interval"), raw), *Classic(kReplyAutoSendInterval, raw, sensor).SNEDTIME);
                const FieldUpdates autosend = Classic(kReplyAutoSendState, raw, sensor);
                // The texts are not compared directly: the classic field holds a state, so both
                // sides are reduced to on or not on.
                QCOMPARE(ValueText(R("autosend"), raw) == QLatin1String("on"), *autosend.autosenden == kAutoSendOn);
                // The classic decoder gives no position for a raw value outside its list, and such
                // a value is skipped. Otherwise the position is looked up in the list, so raw 8
                // has to read 9600 on both sides. Input and protocol below work the same way.
                if (const auto bt = Classic(kReplyModuleBaud, raw, sensor).bt)
                    QCOMPARE(ValueText(R("baud"), raw), BtEntries()[*bt]);
                if (const auto s = Classic(kReplyInputType, raw, sensor).sensor)
                    QCOMPARE(ValueText(R("input"), raw), SensorEntries()[*s]);
                if (const auto p = Classic(kReplyAutoSendProtocol, raw, sensor).protocol)
                    QCOMPARE(ValueText(R("protocol"), raw), ProtocolEntries()[*p]);
                Q_UNUSED(at);
            }
        }
    }

    void unitsAndNumbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint16>("raw");
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QVariant>("number");
        // One raw value under three input types: -250 is -25.0 in tenths, -2.50 in hundredths and
        // -0.250 in thousandths. The text keeps its trailing zeros while the number is plain.
        QTest::newRow("live, thermocouple") << "live" << quint16(-250) << 0 << "-25.0" << "°C" << QVariant(-25.0);
        QTest::newRow("live, millivolts") << "live" << quint16(-250) << 8 << "-2.50" << "mV" << QVariant(-2.5);
        QTest::newRow("live, 4-20 mA") << "live" << quint16(-250) << 11 << "-0.250" << "mA" << QVariant(-0.25);
        // The error mark still has a unit but no number; an invalid QVariant in the last column
        // means that ValueNumber must return nothing.
        QTest::newRow("live, error mark") << "live" << quint16(-2048) << 0 << "错误" << "°C" << QVariant();
        QTest::newRow("temperature") << "temperature" << quint16(253) << -1 << "25.3" << "°C" << QVariant(25.3);
        QTest::newRow("temperature, error mark") << "temperature" << quint16(-2048) << -1 << "错误" << "°C" << QVariant();
        // The register holds a position in the rate list, while the number is the rate itself: 5
        // gives 9600.
        QTest::newRow("baud") << "baud" << quint16(5) << -1 << "9600" << "baud" << QVariant(9600.0);
        QTest::newRow("baud 43000 shows 9600") << "baud" << quint16(8) << -1 << "9600" << "baud" << QVariant(9600.0);
        QTest::newRow("input") << "input" << quint16(9) << -1 << "-1~+1V" << "" << QVariant();
        // 0x012C reads as 300, not as its low byte 44, although a user may set no more than 255.
        QTest::newRow("interval, the whole register") << "interval" << quint16(0x012C) << -1 << "300" << "s" << QVariant(300.0);
    }
    void unitsAndNumbers()
    {
        QFETCH(QString, name);
        QFETCH(quint16, raw);
        QFETCH(int, input);
        QFETCH(QString, text);
        QFETCH(QString, unit);
        QFETCH(QVariant, number);
        const RegisterInfo &r = *FindRegister(name);
        QCOMPARE(ValueText(r, raw, input), text);
        QCOMPARE(UnitText(r, input), unit);
        const auto n = ValueNumber(r, raw, input);
        QCOMPARE(n.has_value(), number.isValid());
        if (n)
            QCOMPARE(*n, number.toDouble());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("raw");   // -1: refused
        // Negative values are listed as their unsigned register word, -15 as 65521, which leaves
        // -1 free to mean refused.
        QTest::newRow("offset -1.5") << "offset" << "-1.5" << int(quint16(-15));
        QTest::newRow("offset 12.7") << "offset" << "12.7" << 127;
        // Spaces around the number are accepted, and -12.8 is the lowest offset, -128 tenths.
        QTest::newRow("offset -12.8") << "offset" << " -12.8 " << int(quint16(-128));
        QTest::newRow("offset 12.8 too big") << "offset" << "12.8" << -1;
        QTest::newRow("offset not a number") << "offset" << "abc" << -1;
        QTest::newRow("offset finer than tenths refused") << "offset" << "0.25" << -1;
        // A value between two steps is refused rather than rounded, so what the user typed is what
        // gets stored.
        QTest::newRow("offset 1.25 refused, not stored as 1.2") << "offset" << "1.25" << -1;
        QTest::newRow("offset 0.3 is three tenths") << "offset" << "0.3" << 3;
        QTest::newRow("station 1") << "station" << "1" << 1;
        QTest::newRow("station 247") << "station" << "247" << 247;
        QTest::newRow("station 0 is the broadcast") << "station" << "0" << -1;
        QTest::newRow("station 248") << "station" << "248" << -1;
        QTest::newRow("station 1.5") << "station" << "1.5" << -1;
        // A rate is turned into its list position: 300 is 0, 19200 is 6 and 115200 is 10.
        QTest::newRow("baud 19200") << "baud" << "19200" << 6;
        QTest::newRow("baud 300") << "baud" << "300" << 0;
        QTest::newRow("baud 115200") << "baud" << "115200" << 10;
        // Raw 8 can be read from a module and is then shown as 9600, but this rate cannot be asked
        // for.
        QTest::newRow("baud 43000 refused") << "baud" << "43000" << -1;
        QTest::newRow("baud 56000 refused") << "baud" << "56000" << -1;
        QTest::newRow("input K") << "input" << "K" << 0;
        // Names from a list match in any case, as does on or off below.
        QTest::newRow("input lower case") << "input" << "n" << 7;
        QTest::newRow("input mA") << "input" << "+4~+20MA" << 11;
        QTest::newRow("input unknown") << "input" << "Q" << -1;
        QTest::newRow("autosend on") << "autosend" << "on" << 1;
        QTest::newRow("autosend OFF") << "autosend" << "OFF" << 0;
        QTest::newRow("autosend maybe") << "autosend" << "maybe" << -1;
        // Users count protocols from 1 and the register from 0, so "2" is stored as 1.
        QTest::newRow("protocol 2") << "protocol" << "2" << 1;
        QTest::newRow("protocol by name") << "protocol" << "协议1" << 0;
        QTest::newRow("protocol 3") << "protocol" << "3" << -1;
        QTest::newRow("interval 255") << "interval" << "255" << 255;
        QTest::newRow("interval 0") << "interval" << "0" << -1;
        QTest::newRow("interval 256") << "interval" << "256" << -1;
        // A reading is refused whatever the text, even a number that would fit the register.
        QTest::newRow("live is a reading") << "live" << "1" << -1;
        QTest::newRow("temperature is a reading") << "temperature" << "1" << -1;
    }
    void parse()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, raw);
        const ParsedValue v = ParseValue(*FindRegister(name), text);
        // Exactly one outcome is allowed per row: a raw value, or an error that starts with the
        // register's name and a colon.
        QCOMPARE(v.raw.has_value(), raw >= 0);
        if (raw >= 0)
            QCOMPARE(int(*v.raw), raw);
        else
            QVERIFY2(v.error.startsWith(name + QLatin1Char(':')), qPrintable(v.error));
    }

    // Every value the module accepts is written so that it reads back the same.
    void settingTextsReadBack()
    {
        for (const RegisterInfo &r : kRegisters) {
            // Readings are left out because ParseValue refuses them.
            if (!r.writable)
                continue;
            // The counter is signed and wider than the register so that the offset can run from
            // -128 up to 127; as a quint16 the start would be 65408, above the maximum, and the
            // loop would not run.
            for (qint32 raw = r.min; raw <= r.max; ++raw) {
                // Raw 8 has no text that ParseValue takes back, since 43000 is refused.
                if (r.kind == RegisterKind::Rate && raw == 8)
                    continue;   // 43000: never written
                const quint16 word = quint16(raw);
                const ParsedValue v = ParseValue(r, SettingText(r, word));
                // The && tests that there is a value before it is dereferenced, so a refusal fails
                // with the register and raw value in the message.
                QVERIFY2(v.raw && *v.raw == word, qPrintable(QStringLiteral("%1 %2").arg(r.name).arg(raw)));
            }
        }
    }

    void configRoundTrip()
    {
        ModuleConfig c;
        // Whole seconds in UTC, so the time can be compared for equality after going through text.
        c.saved = QDateTime(QDate(2026, 12, 31), QTime(8, 50), Qt::UTC);
        c.port = QStringLiteral("COM3");
        c.device = QStringLiteral("/dev/ttyUSB0");
        for (const char *name : {"station", "baud", "input", "offset", "autosend", "protocol", "interval"}) {
            const RegisterInfo &r = R(name);
            // The offset gets -15 to carry a sign and a fraction through the file; the others get
            // their highest value, such as 247 for the station and list position 11 for the input.
            c.settings << Setting{&r, quint16(r.kind == RegisterKind::Tenths ? quint16(-15) : r.max)};
        }
        const QByteArray json = WriteModuleConfig(c);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        // The file holds values as a user would write them, not register words: offset -15 is the
        // number -1.5, baud position 10 is 115200, and protocol 1 is 2.
        QCOMPARE(o.value("version").toInt(), kModuleConfigVersion);
        QCOMPARE(o.value("settings").toObject().value("offset").toDouble(), -1.5);
        QCOMPARE(o.value("settings").toObject().value("input").toString(), QStringLiteral("+4~+20MA"));
        QCOMPARE(o.value("settings").toObject().value("baud").toInt(), 115200);
        QCOMPARE(o.value("settings").toObject().value("autosend").toString(), QStringLiteral("on"));
        QCOMPARE(o.value("settings").toObject().value("protocol").toInt(), 2);
        const ConfigRead back = ReadModuleConfig(json);
        QVERIFY(back.ok());
        QCOMPARE(back.config.saved, c.saved);
        QCOMPARE(back.config.port, c.port);
        QCOMPARE(back.config.device, c.device);
        QCOMPARE(back.config.settings.size(), c.settings.size());
        // Comparing index by index also pins the order. A JSON object has no order of its own, so
        // the settings must come back in the order of SettingNames, which is the order they were
        // given in above.
        for (int i = 0; i < c.settings.size(); ++i) {
            // This compares pointers: the reader must point at the table's own entries, not at
            // copies.
            QCOMPARE(back.config.settings[i].reg, c.settings[i].reg);
            QCOMPARE(back.config.settings[i].raw, c.settings[i].raw);
        }
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ConfigProblem::Kind>("kind");
        QTest::addColumn<QString>("message");
        // The head is left open after its comma, so each row only adds the part it tests. Rows
        // about the format, the version or missing settings write out the whole object.
        const QByteArray head = R"({"format": "ktsetup-module-settings", "version": 1, )";
        QTest::newRow("not JSON") << QByteArray("{\n  \"format\": \"ktsetup-module-settings\",\n  \"version\" 1\n}")
                                  << ConfigProblem::NotJson << "line 3, column 14: not JSON";
        // Lines and columns count from 1, even when there is no text at all.
        QTest::newRow("empty file") << QByteArray() << ConfigProblem::NotJson << "line 1, column 1: not JSON";
        QTest::newRow("an array") << QByteArray("[1]") << ConfigProblem::NotAnObject << "top level: should be an object";
        QTest::newRow("another format") << QByteArray(R"({"format": "x", "version": 1, "settings": {}})")
                                        << ConfigProblem::WrongFormat << "format: not a module settings file";
        QTest::newRow("version 2") << QByteArray(R"({"format": "ktsetup-module-settings", "version": 2, "settings": {}})")
                                   << ConfigProblem::WrongVersion << "version: 2 is not a version";
        // A missing version is reported as the wrong version, with "nothing" in place of the
        // number.
        QTest::newRow("no version") << QByteArray(R"({"format": "ktsetup-module-settings", "settings": {}})")
                                    << ConfigProblem::WrongVersion << "version: nothing is not a version";
        QTest::newRow("no settings") << QByteArray(R"({"format": "ktsetup-module-settings", "version": 1})")
                                     << ConfigProblem::NoSettings << "settings: missing";
        QTest::newRow("settings not an object") << head + R"("settings": [1]})" << ConfigProblem::NotAnObject
                                                << "settings: should be an object, is an array";
        QTest::newRow("unknown setting") << head + R"("settings": {"speed": 3}})" << ConfigProblem::UnknownName
                                         << "settings.speed: unknown name";
        QTest::newRow("unknown top-level name") << head + R"("colour": "red", "settings": {}})"
                                                << ConfigProblem::UnknownName << "colour: unknown name";
        // The name is known but can only be read, so the kind differs from that of an unknown
        // name.
        QTest::newRow("a reading") << head + R"("settings": {"live": 25.3}})" << ConfigProblem::NotASetting
                                   << "settings.live: a reading, not a setting";
        // 20 would be 200 tenths, above the limit of 127.
        QTest::newRow("offset out of range") << head + R"("settings": {"offset": 20}})" << ConfigProblem::BadValue
                                             << "settings.offset: bad value 20 (accepted: -12.8..12.7 in steps of 0.1)";
        QTest::newRow("offset finer than tenths") << head + R"("settings": {"offset": 1.25}})" << ConfigProblem::BadValue
                                                  << "settings.offset: bad value 1.25 (accepted: -12.8..12.7 in steps of 0.1)";
        // Both offsets are valid by themselves, so only the repeat can be the problem. A
        // QJsonObject holds one value per key, so the repeat and its line have to be found in the
        // text.
        QTest::newRow("a name twice") << head + "\"settings\": {\"offset\": 1,\n\"offset\": 12}}" << ConfigProblem::DuplicateKey
                                      << "settings.offset: given twice (again on line 2)";
        // Repeating a name is refused even when both values are the same.
        QTest::newRow("a top-level name twice") << head + R"("version": 1, "settings": {}})" << ConfigProblem::DuplicateKey
                                                << "version: given twice";
        QTest::newRow("baud not a rate") << head + R"("settings": {"baud": 43000}})" << ConfigProblem::BadValue
                                         << "settings.baud: bad value 43000";
        QTest::newRow("input of the wrong type") << head + R"("settings": {"input": [1]}})" << ConfigProblem::BadValue
                                                 << "settings.input: bad value an array";
        QTest::newRow("station null") << head + R"("settings": {"station": null}})" << ConfigProblem::BadValue
                                      << "settings.station: bad value null";
        QTest::newRow("name in another case") << head + R"("settings": {"Offset": 1}})" << ConfigProblem::UnknownName
                                              << "settings.Offset: unknown name";
    }
    // A bad date does not cost the user the settings: it goes into notes, not problems, so ok()
    // stays true and the station is still read.
    void aSavedThatIsNotADateIsANote()
    {
        const ConfigRead r = ReadModuleConfig(R"({"format": "ktsetup-module-settings", "version": 1, "saved": "soon", "settings": {"station": 3}})");
        QVERIFY(r.ok());
        QCOMPARE(r.config.settings.size(), 1);
        QCOMPARE(r.notes.size(), 1);
        QCOMPARE(r.notes.first().kind, ConfigProblem::NotADate);
        QVERIFY(DescribeProblem(r.notes.first()).startsWith("saved: \"soon\" is not a date"));
        // A valid date leaves no note, and an empty settings object raises none either.
        QVERIFY(ReadModuleConfig(R"({"format": "ktsetup-module-settings", "version": 1, "saved": "2026-12-31T08:50:00Z", "settings": {}})").notes.isEmpty());
    }

    void badFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(ConfigProblem::Kind, kind);
        QFETCH(QString, message);
        const ConfigRead r = ReadModuleConfig(json);
        QVERIFY(!r.ok());
        // Only the first problem is checked, so a file may have others after it.
        QCOMPARE(r.problems.first().kind, kind);
        const QString text = DescribeProblem(r.problems.first());
        // The expected message is a prefix, so the wording after it may change without breaking
        // the row.
        QVERIFY2(text.startsWith(message), qPrintable(text));
    }

    void goodFileTakesOtherSpellings()
    {
        // A JSON true, a protocol name, an offset given as a string and a plain number all have to
        // lead to the same raw values as the usual spellings.
        const ConfigRead r = ReadModuleConfig(R"({"format": "ktsetup-module-settings", "version": 1,
            "settings": {"autosend": true, "protocol": "协议2", "offset": "-1.5", "baud": 19200}})");
        QVERIFY(r.ok());
        QCOMPARE(r.config.settings.size(), 4);
        QCOMPARE(r.config.find(R("autosend"))->raw, quint16(1));
        QCOMPARE(r.config.find(R("protocol"))->raw, quint16(1));
        QCOMPARE(r.config.find(R("offset"))->raw, quint16(-15));
        QCOMPARE(r.config.find(R("baud"))->raw, quint16(6));
        // A setting the file does not mention gives null from find, which is how it is told apart
        // from one set to 0.
        QVERIFY(!r.config.find(R("station")));
    }

    void differencesPutTheRateLast()
    {
        // The offset is equal on both sides and must drop out. The rate stands second in both
        // lists but must come out last, behind the protocol, while the other changes keep the
        // file's order.
        const QVector<Setting> module{{&R("station"), 1}, {&R("baud"), 5}, {&R("offset"), 0}, {&R("interval"), 1}};
        const QVector<Setting> file{{&R("station"), 2}, {&R("baud"), 6}, {&R("offset"), 0}, {&R("interval"), 9},
                                    {&R("protocol"), 1}};
        const QVector<SettingChange> d = DiffSettings(module, file);
        QCOMPARE(d.size(), 4);
        QCOMPARE(d[0].reg, &R("station"));
        QCOMPARE(d[1].reg, &R("interval"));
        QCOMPARE(d[2].reg, &R("protocol"));   // the module did not report it
        QCOMPARE(d[3].reg, &R("baud"));
        // The first value comes from the module and the second from the file; swapping the
        // arguments of DiffSettings would turn the change around.
        QCOMPARE(d[3].now, quint16(5));
        QCOMPARE(d[3].wanted, quint16(6));
        QVERIFY(DiffSettings(module, module).isEmpty());
    }
};

// Creates a QCoreApplication but no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRegisters)
#include "tst_registers.moc"
