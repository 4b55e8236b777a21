// Which request a frame answers and the one outcome each request gets,
// as scripts of sends, frames and deadlines on a made-up clock.
#include <QRegularExpression>
#include <QtTest>

#include "codec/codec.h"
#include "protocol/outcome.h"
#include "protocol/requests.h"

using namespace kt;

namespace {

// The script rows have times built around this value: the expire steps and the "0.7 s" in the
// expected lines stop fitting if it changes.
constexpr qint32 kDeadline = 700;   // every request's deadline in these scripts

// A one-register function 03 reply from station `station` carrying value.
QByteArray Reply(quint16 value, quint8 station = 0)
{
    // The value goes out high byte first, so 253 becomes 00 FD. CloseRequest turns the hex text
    // into bytes and adds the two checksum bytes, which makes the five bytes here a seven-byte
    // frame.
    return CloseRequest(QStringLiteral("%1 03 02 %2 %3")
                            .arg(Hex2(station), Hex2(value >> 8), Hex2(value & 0xFF)));
}

// Maps a script word to the request it stands for. What follows the first colon is the argument,
// and builders that take none ignore it, which lets "Command7:proof" build a plain Command7 while
// Play reads the suffix itself. An unknown name aborts the run through qFatal, so a misspelt
// script cannot pass unnoticed.
kt::Request Build(const QString &name)
{
    const QString arg = name.section(':', 1);
    const QString button = name.section(':', 0, 0);
    if (button == "Command8") return Command8();
    if (button == "Command13") return Command13();
    if (button == "Command20") return Command20();
    if (button == "Command2") return Command2();
    if (button == "Command7") return Command7();
    if (button == "Command11") return Command11();
    if (button == "Command10") return Command10();
    if (button == "Command26") return Command26();
    if (button == "Command21") return Command21(arg);
    if (button == "Command3") return Command3(arg);
    // The argument is an index and not a baud rate: the row with "Command6:6" expects 19200. Text
    // that is no number turns into 0 here.
    if (button == "Command6") return Command6(arg.toInt());
    if (button == "Command19") return Command19();
    if (button == "Command22") return Command22();
    if (button == "Command12") return Command12(arg.toInt());
    qFatal("no button %s", qPrintable(name));
}

// Writes only the fields that are set, in a fixed order, so a row can compare a whole update with
// one string. An update that sets nothing gives an empty string, which Play uses to skip the step.
QString Fields(const FieldUpdates &u)
{
    QStringList out;
    if (u.CH1) out << "CH1=" + *u.CH1;
    if (u.device) out << "device=" + *u.device;
    if (u.fhGPRSaddr) out << "fhGPRSaddr=" + *u.fhGPRSaddr;
    if (u.just1) out << "just1=" + *u.just1;
    if (u.SNEDTIME) out << "SNEDTIME=" + *u.SNEDTIME;
    if (u.bt) out << QStringLiteral("bt=%1").arg(*u.bt);
    if (u.btCurrent) out << QStringLiteral("btCurrent=%1").arg(*u.btCurrent ? "true" : "false");
    if (u.sensor) out << QStringLiteral("sensor=%1").arg(*u.sensor);
    if (u.sensorCurrent) out << QStringLiteral("sensorCurrent=%1").arg(*u.sensorCurrent ? "true" : "false");
    // Padded to six lower-case hex digits, so a value of 255 reads "0000ff"; the expected strings
    // must be written the same way.
    if (u.autosenden) out << QStringLiteral("autosenden=%1").arg(u.autosenden->value, 6, 16, QLatin1Char('0'));
    return out.join(';');
}

// Runs a script. Steps:
//   "send <button>[:<arg>] @t"    request sent at t
//   "recv <hex> @t"               frame taken, its first byte read at t
//   "expire @t" / "receiving @t"  deadline check, idle or with bytes arriving
//   "close"                       the port closed
struct Run {
    QStringList lines;
    QStringList fields;      // one entry per step that set any field
    int decoded = 0, dropped = 0, unanswered = 0;
    // Each entry ends in a space, so expected values do too, as in "confirmed 6 ". A confirmed
    // station change is noted here as well, as "station 12 ".
    QString rate;            // "confirmed 6", "proof 1/0"
    QStringList marked;      // the lines an outcome marks as no answer
};

// Plays a script against one tracker and one context that live through all its steps, and adds up
// what each step's outcome reports. Time comes only from the "@" numbers, so nothing waits and a
// script gives the same result on each run.
Run Play(const QStringList &script)
{
    ReplyTracker tracker;
    Run run;
    ReplyContext context;
    // Set once for the whole script. A sensor value in a later outcome is not copied back here;
    // only LastValue is.
    context.sensor = 0;
    auto take = [&](const Outcome &o) {
        // The indexes count within this outcome's own lines, so they are looked up in o.lines and
        // not in run.lines, which already holds earlier steps. An index out of range gives an
        // empty string, which then fails the comparison in script() instead of crashing.
        for (int i : o.unansweredLines)
            run.marked << o.lines.value(i);
        run.lines += o.lines;
        const QString f = Fields(o.fields);
        if (!f.isEmpty()) run.fields << f;
        run.decoded += o.decoded;
        run.dropped += o.dropped;
        run.unanswered += o.unanswered;
        if (o.rateConfirmed) run.rate += QStringLiteral("confirmed %1 ").arg(*o.rateConfirmed);
        if (o.rateProof) run.rate += QStringLiteral("proof %1 ").arg(*o.rateProof ? 1 : 0);
        if (o.stationConfirmed) run.rate += QStringLiteral("station %1 ").arg(*o.stationConfirmed);
        // Carried over so that the next frame is judged with the value the last outcome left
        // behind.
        if (o.LastValue) context.LastValue = *o.LastValue;
    };
    for (const QString &step : script) {
        // Unsigned 32 bits, to allow times just below the tick counter's wrap. A step without "@",
        // such as "close", gets 0, and its branch does not use it.
        const quint32 at = step.section('@', 1).toUInt();
        // The space before "@" has to go, because the branches below compare whole words and look
        // at how the text ends.
        const QString what = step.section('@', 0, 0).trimmed();
        if (what.startsWith("send ")) {
            // "send Command13 to7": the same request for station 7.
            const QString name = what.mid(5).section(QStringLiteral(" to"), 0, 0);
            // Without " to" the section is empty and converts to 0, so a plain send goes to
            // station 0. "send Command21:12 to7" splits into the name "Command21:12" and station
            // 7.
            const int station = what.section(QStringLiteral(" to"), 1).section(':', 0, 0).toInt();
            const kt::Request r = Addressed(Build(name), station);
            ReplyTracker::Request t;
            t.frame = CloseRequest(r.text);
            t.ReplyKind = r.ReplyKind;
            t.group = r.group;
            t.valueText = r.valueText;
            t.where = "COM3 9600";
            t.deadlineMs = kDeadline;
            // Tests the end of the step, so the word has to come last, with no station after it.
            t.rateProof = what.endsWith("proof");
            tracker.Sent(t, at);
        } else if (what.startsWith("recv ")) {
            // "recv <hex> nobody": the line's judge found it to answer no
            // request waiting; "recv <hex> for <button>": to answer that one.
            const QStringList words = what.mid(5).split(' ');
            // With nothing after the hex the credit stays as constructed, and the tracker decides
            // by itself which request the frame answers.
            Credit credit;
            if (words.value(1) == QLatin1String("nobody"))
                credit.kind = Credit::Nobody;
            if (words.value(1) == QLatin1String("for")) {
                credit.kind = Credit::Request;
                // The request is named by its complete bytes, checksum included. No station is
                // read in this form, so it suits requests sent without " to".
                credit.request = CloseRequest(Build(words.value(2)).text);
            }
            take(tracker.Received(QByteArray::fromHex(words.value(0).toLatin1()), at, context, credit));
        } else if (what == "resent") {
            tracker.Resent(at);
        } else if (what == "expire") {
            // False means the line is idle, so a request whose deadline has come lapses now. With
            // true, below, it is kept, since the bytes arriving may be its answer.
            take(tracker.Expire(at, false));
        } else if (what == "receiving") {
            take(tracker.Expire(at, true));
        } else if (what == "close") {
            take(tracker.LapseAll());
        }
    }
    return run;
}

// Gives hex without spaces, which matters because Play splits a "recv" step at spaces to find the
// words after the frame.
QString HexOf(const QByteArray &b) { return QString::fromLatin1(b.toHex()); }

} // namespace

class TestOutcome : public QObject
{
    Q_OBJECT
private slots:
    // A deadline is the time on the line, rounded up to whole milliseconds, plus the reply timer
    // and three times 100, plus a margin. The expected values fit ten bits per byte: 23 bytes at
    // 9600 take 23.96 ms, counted as 24. The margin is a tenth of the sum but at least 100, so
    // 1367 gets 136 while 883 still gets 100.
    void deadline_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("timer");
        QTest::addColumn<int>("expected");
        // 2 x 8 + 7 bytes: 24 ms at 9600; +100 +100 +100 +300 = 624; margin 100.
        QTest::newRow("read at 9600") << 9600 << "00 03 00 00 00 01" << 300 << 724;
        // 2 x 8 + 8 bytes: 25 ms.
        QTest::newRow("write at 9600") << 9600 << "00 06 00 01 00 0C" << 300 << 725;
        // 23 bytes at 300 baud: 767 ms; 1367 + 136.
        QTest::newRow("read at 300") << 300 << "00 03 00 00 00 01" << 300 << 1503;
        // 2 ms on the line; 602 + 100.
        QTest::newRow("read at 115200") << 115200 << "00 03 00 00 00 01" << 300 << 702;
        // The probe's five registers: 2 x 8 + 15 bytes at 9600 = 33 ms.
        QTest::newRow("five registers at 9600") << 9600 << "00 03 00 00 00 05" << 300 << 733;
        // More registers than one read may ask for can only be refused:
        // 2 x 8 + 5 bytes = 22 ms.
        QTest::newRow("read of too many registers") << 9600 << "00 03 00 00 00 7E" << 300 << 722;
        // The most one read may ask for: 2 x 8 + 255 bytes = 283 ms; 883 + 100.
        QTest::newRow("read of 125 registers") << 9600 << "00 03 00 00 00 7D" << 300 << 983;
        // After a search without an answer the reply timer is 10 ms.
        QTest::newRow("short reply timer") << 9600 << "00 03 00 00 00 01" << 10 << 434;
    }
    // The requests in the rows are six bytes; CloseRequest makes them the eight that the sums
    // above count twice.
    void deadline()
    {
        QFETCH(int, rate);
        QFETCH(QString, request);
        QFETCH(int, timer);
        QFETCH(int, expected);
        ReplyTiming t;
        t.rate = rate;
        t.replyTimerMs = timer;
        QCOMPARE(ReplyDeadlineMs(t, CloseRequest(request)), expected);
    }

    // Each row is a script and the full result expected from it. Everything is compared, so an
    // empty list or string also claims that nothing of that sort happened.
    void script_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("lines");     // outcome lines ("接收" lines left out)
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("counts");        // decoded/dropped/unanswered
        QTest::addColumn<QString>("rate");

        const QString station7 = HexOf(Reply(7));
        const QString live83 = HexOf(Reply(83, 1));        // the module's own frame, station 1
        // Readings are in tenths: 5 is expected as 0.5, 83 as 8.3 and 253 as 25.3.
        const QString offset5 = HexOf(Reply(5));
        const QString temp253 = HexOf(Reply(253));
        const QString write12 = HexOf(CloseRequest("00 06 00 01 00 0C"));
        const QString write13 = HexOf(CloseRequest("00 06 00 01 00 0D"));
        // A refusal repeats the function with its top bit set, so 06 becomes 86 and 03 becomes 83,
        // followed by the reason code.
        const QString offsetEx = HexOf(CloseRequest("00 86 03"));
        const QString readEx = HexOf(CloseRequest("00 83 02"));
        QByteArray bad = Reply(253);
        // Flips one bit in the last checksum byte. Station, function and data stay as they were,
        // so only the checksum can give the frame away.
        bad[6] = char(bad.at(6) ^ 0x01);
        const QString bad253 = HexOf(bad);
        // The very bytes Command20 sends, used below as the echo an adapter hands back.
        const QString readStation = HexOf(CloseRequest("00 03 00 01 00 01"));

        QTest::newRow("read decoded: the field, no extra line")
            << QStringList{"send Command20 @0", "recv " + station7 + " @20"}
            << QStringList{} << QStringList{"fhGPRSaddr=7"} << "1/0/0" << "";
        // The answer at 20 uses up the request, so the later frames set no field and leave the
        // decoded count at 1.
        QTest::newRow("kind consumed: the module's own frames later are logged only")
            << QStringList{"send Command20 @0", "recv " + station7 + " @20", "recv " + live83 + " @1000",
                           "recv " + live83 + " @2000"}
            << QStringList{} << QStringList{"fhGPRSaddr=7"} << "1/0/0" << "";
        QTest::newRow("offset read: a live frame after it never reaches just1")
            << QStringList{"send Command2 @0", "recv " + offset5 + " @20", "recv " + live83 + " @900"}
            << QStringList{} << QStringList{"just1=0.5"} << "1/0/0" << "";
        // The frame at 1000 updates CH1 but answers no request, which is why the count stays at 1
        // with two field updates.
        QTest::newRow("after a live read the module's own frames keep CH1 current")
            << QStringList{"send Command8 @0", "recv " + live83 + " @20", "recv " + HexOf(Reply(84, 1)) + " @1000"}
            << QStringList{} << QStringList{"CH1=8.3", "CH1=8.4"} << "1/0/0" << "";
        // Sending the write at 500 ends live mode, not its answer, so the last frame no longer
        // reaches CH1. Both the read and the write count as decoded.
        QTest::newRow("live mode ends with the next request")
            << QStringList{"send Command8 @0", "recv " + live83 + " @20", "send Command21:12 @500",
                           "recv " + write12 + " @520", "recv " + live83 + " @1000"}
            << QStringList{"设置成功: 站地址 = 12"} << QStringList{"CH1=8.3"} << "2/0/0" << "";
        // With two reads waiting, frames are credited in the order of sending. The first answer at
        // 400 goes to Command8, though Command13 was sent at 200 and would fit the frame just as
        // well.
        QTest::newRow("late reply after a second read goes to the first")
            << QStringList{"send Command8 @0", "send Command13 @200", "recv " + HexOf(Reply(83)) + " @400",
                           "recv " + temp253 + " @610"}
            << QStringList{} << QStringList{"CH1=8.3", "device=25.3"} << "2/0/0" << "";
        // Sent at 300, the second read is 699 old at 999 and survives; at 1000 it is exactly 700
        // old and lapses. The deadline itself already counts as too late.
        QTest::newRow("two reads 0.3 s apart, the second unanswered")
            << QStringList{"send Command8 @0", "recv " + HexOf(Reply(83)) + " @20", "send Command13 @300",
                           "expire @999", "expire @1000"}
            << QStringList{"无应答: 设备温度 (COM3 9600, 0.7 s)"} << QStringList{"CH1=8.3"} << "1/0/1" << "";
        // The first byte was read at 90, before the send at 100, so the frame cannot be the answer
        // and the request goes on waiting until 800.
        QTest::newRow("bytes from before the request are not its answer")
            << QStringList{"send Command13 @100", "recv " + live83 + " @90", "expire @800"}
            << QStringList{"无应答: 设备温度 (COM3 9600, 0.7 s)"} << QStringList{} << "0/0/1" << "";
        QTest::newRow("answer begun at the deadline is judged when taken")
            << QStringList{"send Command13 @0", "receiving @700", "recv " + temp253 + " @690"}
            << QStringList{} << QStringList{"device=25.3"} << "1/0/0" << "";
        // Passing the deadline alone ends nothing: as long as no expire step has run, the request
        // still waits and takes the frame at 740.
        QTest::newRow("answer seen within a poll after the deadline still counts")
            << QStringList{"send Command13 @0", "recv " + temp253 + " @740"}
            << QStringList{} << QStringList{"device=25.3"} << "1/0/0" << "";
        // A lapsed request leaves a shadow that catches its late answer. Without it the frame at
        // 900 would go to Command13 and show the live value 8.3 as a temperature.
        QTest::newRow("late answer is logged late and credited to nothing")
            << QStringList{"send Command8 @0", "expire @700", "send Command13 @800",
                           "recv " + HexOf(Reply(83)) + " @900", "recv " + temp253 + " @1000"}
            << QStringList{"无应答: 实时数据 (COM3 9600, 0.7 s)", "迟到的应答: 实时数据, 未采用"}
            << QStringList{"device=25.3"} << "1/0/1" << "";
        // The shadow made at 700 lasts another 700, so at 1400 it is gone and the frame at 1520
        // belongs to the new request.
        QTest::newRow("shadow forgotten after one more deadline")
            << QStringList{"send Command8 @0", "expire @700", "expire @1400", "send Command13 @1500",
                           "recv " + temp253 + " @1520"}
            << QStringList{"无应答: 实时数据 (COM3 9600, 0.7 s)"} << QStringList{"device=25.3"} << "1/0/1" << "";
        // The shadow waits for function 06 and the frame is function 03, so it passes on to the
        // read.
        QTest::newRow("shadow of a write does not take a read's answer")
            << QStringList{"send Command21:12 @0", "expire @700", "send Command13 @800", "recv " + temp253 + " @820"}
            << QStringList{"无应答: 站地址 (COM3 9600, 0.7 s)"} << QStringList{"device=25.3"} << "1/0/1" << "";
        QTest::newRow("write confirmed")
            << QStringList{"send Command21:12 @0", "recv " + write12 + " @20"}
            << QStringList{"设置成功: 站地址 = 12"} << QStringList{} << "1/0/0" << "";
        // A refusal is an answer too: it counts as decoded and ends the wait without a no-answer
        // line.
        QTest::newRow("write refused by the module")
            << QStringList{"send Command3:12 @0", "recv " + offsetEx + " @20"}
            << QStringList{"设置失败: 偏移值 = 12.0 (异常: 非法数据值)"} << QStringList{} << "1/0/0" << "";
        QTest::newRow("read refused by the module")
            << QStringList{"send Command7 @0", "recv " + readEx + " @20"}
            << QStringList{"读取失败: 波特率 (异常: 非法数据地址)"} << QStringList{"btCurrent=false"} << "1/0/0" << "";
        // The echo carries 0D where 0C was written. The request is answered, hence the decoded
        // count of 1, but the line must not claim success.
        QTest::newRow("write echo differs")
            << QStringList{"send Command21:12 @0", "recv " + write13 + " @20"}
            << QStringList{"设置未确认: 回应与请求不符 (站地址 = 12)"} << QStringList{} << "1/0/0" << "";
        // A dropped frame has already told the user what went wrong, so the request then ends
        // quietly at its deadline and the unanswered count stays 0.
        QTest::newRow("bad CRC: dropped, no field, no second line at the deadline")
            << QStringList{"send Command13 @0", "recv " + bad253 + " @20", "expire @700"}
            << QStringList{"丢弃: 校验错误 (7 字节) 00 03 02 00 FD 44 04"} << QStringList{} << "0/1/0" << "";
        // Three modules answering station 0 at once: the station and the
        // function survive, the rest is spoilt. Once may be noise; twice
        // with nothing good between says what it likely is.
        const QString hint = SeveralAnsweringLine();
        QByteArray bad7 = Reply(253);
        bad7[0] = char(7);
        bad7[6] = char(bad7.at(6) ^ 0x01);
        QTest::newRow("station 0 spoilt twice like several answers: the hint")
            << QStringList{"send Command13 @0", "recv " + bad253 + " @20", "send Command13 @2000", "recv " + bad253 + " @2020"}
            << QStringList{"丢弃: 校验错误 (7 字节) 00 03 02 00 FD 44 04", "丢弃: 校验错误 (7 字节) 00 03 02 00 FD 44 04", hint}
            << QStringList{} << "0/2/0" << "";
        // The good frame at 2020 starts the count of spoilt answers afresh, so the one at 4020 is
        // again the first.
        QTest::newRow("a good answer between: no hint")
            << QStringList{"send Command13 @0", "recv " + bad253 + " @20", "expire @1500", "send Command13 @2000",
                           "recv " + temp253 + " @2020", "send Command13 @4000", "recv " + bad253 + " @4020"}
            << QStringList{"丢弃: 校验错误 (7 字节) 00 03 02 00 FD 44 04", "丢弃: 校验错误 (7 字节) 00 03 02 00 FD 44 04"}
            << QStringList{"device=25.3"} << "1/2/0" << "";
        QTest::newRow("an addressed station spoilt twice: no hint")
            << QStringList{"send Command13 to7 @0", "recv " + HexOf(bad7) + " @20", "send Command13 to7 @2000",
                           "recv " + HexOf(bad7) + " @2020"}
            << QStringList{"丢弃: 校验错误 (7 字节) " + GetHEXString(bad7), "丢弃: 校验错误 (7 字节) " + GetHEXString(bad7)}
            << QStringList{} << "0/2/0" << "";
        // The echo still comes from station 7, and the outcome reports 12 as the station to use
        // from now on. The same write sent to station 0, in "write confirmed", reports no station.
        QTest::newRow("station write at station 7 confirmed: followed")
            << QStringList{"send Command21:12 to7 @0", "recv " + HexOf(CloseRequest("07 06 00 01 00 0C")) + " @20"}
            << QStringList{"设置成功: 站地址 = 12"} << QStringList{} << "1/0/0" << "station 12 ";
        QTest::newRow("station write at station 7 refused: stays")
            << QStringList{"send Command21:12 to7 @0", "recv " + HexOf(CloseRequest("07 86 03")) + " @20"}
            << QStringList{"设置失败: 站地址 = 12 (异常: 非法数据值)"} << QStringList{} << "1/0/0" << "";
        // Station 2's frame is neither decoded nor dropped, and the read keeps waiting for station
        // 5.
        QTest::newRow("addressed read: another station's frame answers nothing")
            << QStringList{"send Command8 to5 @0", "recv " + HexOf(Reply(83, 2)) + " @20", "recv " + HexOf(Reply(84, 5)) + " @60"}
            << QStringList{} << QStringList{"CH1=8.4"} << "1/0/0" << "";
        QTest::newRow("addressed live read: only its module's own frames keep CH1 current")
            << QStringList{"send Command8 to5 @0", "recv " + HexOf(Reply(84, 5)) + " @20", "recv " + HexOf(Reply(83, 2)) + " @1000",
                           "recv " + HexOf(Reply(85, 5)) + " @2000"}
            << QStringList{} << QStringList{"CH1=8.4", "CH1=8.5"} << "1/0/0" << "";
        // Eight hex digits are four bytes, so the checksum is missing altogether.
        QTest::newRow("cut short: dropped")
            << QStringList{"send Command13 @0", "recv " + temp253.left(8) + " @20"}
            << QStringList{"丢弃: 校验错误 (4 字节) 00 03 02 00"} << QStringList{} << "0/1/0" << "";
        // A dropped frame does not use up the request: it can still be answered until its
        // deadline, here at 300.
        QTest::newRow("bad frame then a good one: decoded")
            << QStringList{"send Command13 @0", "recv 55aa @20", "recv " + temp253 + " @300"}
            << QStringList{"丢弃: 校验错误 (2 字节) 55 AA"} << QStringList{"device=25.3"} << "1/1/0" << "";
        QTest::newRow("adapter echo in front of the answer is cut")
            << QStringList{"send Command20 @0", "recv " + readStation + station7 + " @20"}
            << QStringList{} << QStringList{"fhGPRSaddr=7"} << "1/0/0" << "";
        // The echo counts as neither an answer nor a dropped frame, so the request is still there
        // for the reply at 200.
        QTest::newRow("adapter echo alone answers nothing")
            << QStringList{"send Command20 @0", "recv " + readStation + " @20", "recv " + station7 + " @200"}
            << QStringList{} << QStringList{"fhGPRSaddr=7"} << "1/0/0" << "";
        QTest::newRow("unanswered list read greys its list")
            << QStringList{"send Command11 @0", "expire @700"}
            << QStringList{"无应答: 输入类型 (COM3 9600, 0.7 s)"} << QStringList{"sensorCurrent=false"} << "0/0/1" << "";
        QTest::newRow("unanswered auto-send read leaves it unknown")
            << QStringList{"send Command10 @0", "expire @700"}
            << QStringList{"无应答: 自动发送功能 (COM3 9600, 0.7 s)"} << QStringList{"autosenden=404040"} << "0/0/1" << "";
        QTest::newRow("confirmed on turns the indicator red")
            << QStringList{"send Command19 @0", "recv " + HexOf(CloseRequest("00 06 00 0A 00 01")) + " @20"}
            << QStringList{"设置成功: 自动发送功能 = 打开"} << QStringList{"autosenden=0000ff"} << "1/0/0" << "";
        QTest::newRow("rate change confirmed")
            << QStringList{"send Command6:6 @0", "recv " + HexOf(CloseRequest("00 06 00 03 00 06")) + " @20"}
            << QStringList{"设置成功: 波特率 = 19200"} << QStringList{} << "1/0/0" << "confirmed 6 ";
        // The rate column is empty on purpose: without an echo no new rate may be reported, or the
        // port would be moved to a rate the module never confirmed.
        QTest::newRow("rate change not echoed: nothing follows")
            << QStringList{"send Command6:6 @0", "expire @700"}
            << QStringList{"无应答: 波特率 (COM3 9600, 0.7 s)"} << QStringList{} << "0/0/1" << "";
        QTest::newRow("read-back at the new rate answered")
            << QStringList{"send Command7:proof @0", "recv " + HexOf(Reply(6)) + " @20"}
            << QStringList{} << QStringList{"bt=6;btCurrent=true"} << "1/0/0" << "proof 1 ";
        // Silence at the deadline is a result of its own for a read-back: it reports "proof 0",
        // where an ordinary read reports only that it had no answer.
        QTest::newRow("read-back at the new rate silent")
            << QStringList{"send Command7:proof @0", "expire @700"}
            << QStringList{"无应答: 波特率 (COM3 9600, 0.7 s)"} << QStringList{"btCurrent=false"} << "0/0/1" << "proof 0 ";
        // The request lapses at once, before its deadline, yet the line still names the full 0.7 s
        // it was given.
        QTest::newRow("closing the port lapses what waits")
            << QStringList{"send Command13 @0", "close"}
            << QStringList{"无应答: 设备温度 (COM3 9600, 0.7 s)"} << QStringList{} << "0/0/1" << "";
        QTest::newRow("a frame with nothing sent is only logged")
            << QStringList{"recv " + temp253 + " @20"} << QStringList{} << QStringList{} << "0/0/0" << "";
        // What the line's judge, hearing every piece as it came, found a
        // frame to be.
        const QString temp251 = HexOf(Reply(251));
        // The frame fits the waiting read in every way, so only the judgement keeps it out. The
        // read stays open and takes 25.1 at 40.
        QTest::newRow("judged no answer: the waiting read passes it over and says so")
            << QStringList{"send Command13 @0", "recv " + temp253 + " nobody @20", "recv " + temp251 + " for Command13 @40"}
            << QStringList{"未采用: 可能是模块自发的帧, 不作为设备温度的应答"} << QStringList{"device=25.1"} << "1/0/0" << "";
        QTest::newRow("judged no answer after a live read: the own frame still keeps CH1 current")
            << QStringList{"send Command8 @0", "recv " + live83 + " nobody @20", "recv " + temp253 + " for Command8 @40"}
            << QStringList{"未采用: 可能是模块自发的帧, 不作为实时数据的应答"} << QStringList{"CH1=8.3", "CH1=25.3"}
            << "1/0/0" << "";
        // The judgement speaks of requests still waiting. This one has lapsed, so its shadow
        // claims the frame and the line calls it late.
        QTest::newRow("judged no answer: a lapsed read still knows its late answer")
            << QStringList{"send Command13 @0", "expire @700", "recv " + temp251 + " nobody @800"}
            << QStringList{"无应答: 设备温度 (COM3 9600, 0.7 s)", "迟到的应答: 设备温度, 未采用"} << QStringList{} << "0/0/1"
            << "";
        // The judgement overrides the order of sending. Answers come in order, so once the second
        // request has its own, the first can expect none and lapses at 40, long before 700.
        QTest::newRow("judged the later request's answer: the one before it lapses")
            << QStringList{"send Command13 @0", "send Command20 @10", "recv " + station7 + " for Command20 @40"}
            << QStringList{"无应答: 设备温度 (COM3 9600, 0.7 s)"} << QStringList{"fhGPRSaddr=7"} << "1/0/1" << "";
        QTest::newRow("judged for a request not waiting: logged only")
            << QStringList{"send Command13 @0", "recv " + temp251 + " @20", "recv " + temp251 + " for Command13 @30"}
            << QStringList{} << QStringList{"device=25.1"} << "1/0/0" << "";
        // Counted from the second write at 600 the deadline is 1300, so the check at 800 finds
        // nothing due and the answer at 900 is in time.
        QTest::newRow("written again: the deadline counts from the second write")
            << QStringList{"send Command13 @0", "resent @600", "expire @800", "recv " + temp251 + " @900"}
            << QStringList{} << QStringList{"device=25.1"} << "1/0/0" << "";
        // The counter wraps 296 ms after the send. At 300 the request is 596 old and stays; at 404
        // it is exactly 700 old and lapses. Ages have to be taken as unsigned differences, since
        // comparing the times directly would fail here.
        QTest::newRow("deadline counts across the tick counter's wrap")
            << QStringList{"send Command13 @4294967000", "expire @300", "expire @404"}
            << QStringList{"无应答: 设备温度 (COM3 9600, 0.7 s)"} << QStringList{} << "0/0/1" << "";
    }
    // Log lines for received frames are left out before comparing, so the rows list only what the
    // tracker concluded. The remaining lines must match in order as well as in content.
    void script()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, fields);
        QFETCH(QString, counts);
        QFETCH(QString, rate);
        const Run run = Play(script);
        QStringList outcome;
        for (const QString &l : run.lines)
            if (!l.startsWith(QStringLiteral("接收: ")))
                outcome << l;
        QCOMPARE(outcome, lines);
        // Exactly the no-answer lines are marked, so the window can tell the
        // user where to look for the module beside them.
        QCOMPARE(run.marked, lines.filter(QRegularExpression(QStringLiteral("^无应答: "))));
        QCOMPARE(run.fields, fields);
        QCOMPARE(QStringLiteral("%1/%2/%3").arg(run.decoded).arg(run.dropped).arg(run.unanswered), counts);
        QCOMPARE(run.rate, rate);
    }

    // Follows one request from sending to the end of its shadow, asking at each stage how long the
    // caller may sleep. An empty result means there is nothing to wake for.
    void nextWake()
    {
        ReplyTracker t;
        QVERIFY(!t.NextWakeMs(0));
        ReplyTracker::Request r;
        r.frame = CloseRequest("00 03 00 05 00 01");
        r.deadlineMs = 700;
        t.Sent(r, 100);
        // Sent at 100 with 700 to go, it is due at 800, which is 500 away from 300.
        QCOMPARE(*t.NextWakeMs(300), 500u);
        // Past the deadline the answer is 0. A plain unsigned subtraction would give a huge wait
        // instead.
        QCOMPARE(*t.NextWakeMs(900), 0u);
        t.Expire(800, false);
        QCOMPARE(t.Waiting(), 0);
        QCOMPARE(*t.NextWakeMs(800), 700u);   // the shadow's end
        t.Expire(1500, false);
        QVERIFY(!t.NextWakeMs(1500));
    }

    // Marks are byte offsets at which a new piece was announced. A cut is made only where it
    // leaves good frames; otherwise the bytes are judged as one.
    void splitTaken_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVector<int>>("marks");
        QTest::addColumn<QVector<int>>("pieces");   // sizes judged
        const QByteArray a = CloseRequest("00 03 02 00 53");
        const QByteArray b = CloseRequest("00 03 02 00 FD");
        QTest::newRow("one frame, no marks") << a << QVector<int>{} << QVector<int>{7};
        QTest::newRow("two answers announced apart") << a + b << QVector<int>{7} << QVector<int>{7, 7};
        // A cut at 2 would leave two fragments that both fail the checksum, so the mark is passed
        // over.
        QTest::newRow("a frame in two pieces stays whole") << a << QVector<int>{2} << QVector<int>{7};
        QTest::newRow("glued without a mark stays whole") << a + b << QVector<int>{} << QVector<int>{14};
        // The first seven bytes would pass alone, but the five after them would not, so all twelve
        // stay together.
        QTest::newRow("a bad piece keeps the whole") << a + b.left(5) << QVector<int>{7} << QVector<int>{12};
        QTest::newRow("mark past the end ignored") << a + b << QVector<int>{20} << QVector<int>{14};
    }
    void splitTaken()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QVector<int>, marks);
        QFETCH(QVector<int>, pieces);
        QVector<FrameMark> m;
        // Each mark pairs an offset with a time. The times only have to rise; the test compares
        // nothing but sizes.
        for (int i = 0; i < marks.size(); ++i)
            m.append({marks[i], quint32(100 + i)});
        QVector<int> sizes;
        for (const TakenFrame &f : SplitTaken(bytes, 5, m))
            sizes << int(f.bytes.size());
        QCOMPARE(sizes, pieces);
    }

    // A write's echo glued to a frame the module sent by itself: the echo
    // confirms the write, the other frame is logged.
    void writeEchoGluedToAnotherFrame()
    {
        ReplyTracker t;
        ReplyTracker::Request r;
        r.frame = CloseRequest("00 06 00 04 00 05");
        r.group = "偏移值";
        r.valueText = "0.5";
        r.deadlineMs = 700;
        t.Sent(r, 0);
        // Both frames arrive in one call and without marks, eight bytes of echo and seven of the
        // other frame, so Received has to find the boundary by itself.
        const Outcome o = t.Received(r.frame + CloseRequest("01 03 02 00 53"), 20, {});
        QVERIFY(o.lines.contains(QStringLiteral("设置成功: 偏移值 = 0.5")));
        // Only the echo counts; the frame from station 1 answers nothing and must not raise this
        // to 2.
        QCOMPARE(o.decoded, 1);
        QCOMPARE(t.Waiting(), 0);
    }

    // Written out in full, 20480 bytes would take over 60000 characters in the log. The line has
    // to shorten the bytes but still state the true size.
    void droppedLineIsBounded()
    {
        const QString line = DroppedMonitorLine(QByteArray(20480, '\x55'));
        QVERIFY(line.startsWith(QStringLiteral("丢弃: 校验错误 (20480 字节) 55 55")));
        QVERIFY(line.size() < 300);
    }
};

QTEST_GUILESS_MAIN(TestOutcome)
#include "tst_outcome.moc"
