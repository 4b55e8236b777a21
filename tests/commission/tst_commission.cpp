// The commands' sequences, step by step, without a line: each job is handed
// the answers a module would give and must ask for the right next step.
#include <QTranslator>
#include <QtTest>

#include "commission/apply.h"
#include "commission/batch.h"
#include "commission/readall.h"
#include "commission/report.h"
#include "commission/runner.h"
#include "commission/texts.h"

using namespace kt;
using namespace kt::commission;
using kt::link::Answer;
using kt::link::Outcome;
using kt::link::Request;

namespace {

// The pointer itself serves as the register's identity: tests compare change.reg with R("baud")
// directly, so a name must give the same table entry on each lookup.
const RegisterInfo *R(const char *name) { return FindRegister(QString::fromLatin1(name)); }

// Keeps the given order and any repeated name, so sorting and dropping duplicates are left to
// ReadPlan and are tested there.
QVector<const RegisterInfo *> Regs(const QStringList &names)
{
    QVector<const RegisterInfo *> regs;
    for (const QString &n : names)
        regs << FindRegister(n);
    return regs;
}

// One step as text: the address in four lowercase hex digits, then the word in decimal, which is a
// count for a read and a value for a write. A write of 0xFFF1 to register 4 becomes "write 0004
// 65521". The station is not part of the text, so step lists do not check it.
QString Describe(const Request &r)
{
    return QStringLiteral("%1 %2 %3")
        .arg(r.isRead() ? QStringLiteral("read") : QStringLiteral("write"))
        .arg(r.address, 4, 16, QLatin1Char('0'))
        .arg(r.word);
}

Answer Values(QVector<quint16> v)
{
    Answer a;
    a.outcome = Outcome::Done;
    a.values = std::move(v);
    return a;
}
Answer Failed(Outcome o, quint8 code = 0)
{
    Answer a;
    a.outcome = o;
    a.exceptionCode = code;
    return a;
}

// A module of registers answering requests, with faults by address.
struct FakeModule
{
    // Addresses 0006, 0008 and 0009 have no entry. A read across such a gap would still be
    // answered, with 0 for the absent register, so only the comparison of the planned steps
    // catches a run that is too long.
    QMap<quint16, quint16> regs{{0x0000, 253}, {0x0001, 1}, {0x0002, 0}, {0x0003, 5}, {0x0004, 0},
                                {0x0005, 251}, {0x0007, 0}, {0x000A, 0}, {0x000B, 10}, {0x000C, 0}};
    QSet<quint16> refuses;   // writes answered with an exception
    QSet<quint16> ignores;   // writes taken but not stored (read back differs)
    bool silent = false;
    // The register still takes the new rate code; only the line rate stays, so the module stops
    // answering once the port has moved.
    bool keepsRate = false;  // echoes a rate change but stays at its rate
    // Held apart from register 0003, so a test that starts a module at another rate must set both,
    // as batch() does.
    qint32 rate = 9600;      // the module's line rate
    qint32 portRate = 9600;  // the port's

    // The order of the checks matters: the rates are compared before anything else and the
    // module's rate changes last. A rate write is thus still echoed at the old rate, and the next
    // request fails until portRate has followed.
    Answer answer(const Request &r)
    {
        if (silent || rate != portRate)
            return Failed(Outcome::NoAnswer);
        if (r.isRead()) {
            QVector<quint16> v;
            for (int i = 0; i < r.word; ++i)
                v << regs.value(quint16(r.address + i));
            return Values(v);
        }
        // Checked before storing, so a refused write leaves the register as it was.
        if (refuses.contains(r.address))
            return Failed(Outcome::Exception, 0x03);
        // An ignored write still gets the normal echo below, so only reading the register back
        // reveals that the value was not kept.
        if (!ignores.contains(r.address))
            regs[r.address] = r.word;
        // The word written is an index into ModuleRates(), not a rate: 6 gives 19200 and 10 gives
        // 115200.
        if (r.address == 0x0003 && !keepsRate)
            rate = ModuleRates().at(r.word);
        return Values({r.word});
    }
};

// Runs a job against the module, as a runner would; the steps taken.
QStringList Run(Job &job, FakeModule &m, bool reopenFails = false)
{
    QStringList steps;
    Action a = job.start();
    // The guard ends the loop after 100 actions, so a job that never finishes shows up as a wrong
    // step list instead of hanging the test.
    for (int guard = 0; guard < 100 && a.kind != Action::Finish; ++guard) {
        if (a.kind == Action::Send) {
            // Noted before the answer is known, so refused and unanswered requests are listed as
            // well.
            steps << Describe(a.request);
            a = job.answered(m.answer(a.request));
        } else if (a.kind == Action::Reopen) {
            steps << QStringLiteral("reopen %1").arg(a.rate);
            // After a failed reopen the port keeps its old rate, and the job learns of it only
            // through reopened(false).
            if (!reopenFails)
                m.portRate = a.rate;
            a = job.reopened(!reopenFails);
        } else {
            // Any other action counts as a pause: the job is resumed at once, without waiting and
            // without a line in the steps.
            a = job.resumed();
        }
    }
    return steps;
}

} // namespace

// Each private slot is one test, run once for each row of the slot with the same name plus _data,
// if there is one. Jobs, modules and MergedReads are built inside the slots, so no state passes
// from one row to the next.
class TestCommission : public QObject
{
    Q_OBJECT
private slots:
    void readPlan_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QStringList>("plan");
        // Besides the runs, the order of the reads is fixed here: 0005 comes before the block at
        // 0000, and 0007 before the group at 000a.
        QTest::newRow("everything: each single read in front of a longer one")
            << RegisterNames() << true << QStringList{"read 0005 1", "read 0000 5", "read 0007 1", "read 000a 3"};
        QTest::newRow("the settings: the input type in front of the block, then the sending group")
            << SettingNames() << true << QStringList{"read 0007 1", "read 0000 5", "read 000a 3"};
        // Refusing merged reads splits only the group at 000a to 000c; the five registers from
        // 0000 are still read in one request.
        QTest::newRow("everything where merged reads are refused: the block and single reads")
            << RegisterNames() << false
            << QStringList{"read 0005 1", "read 0000 5", "read 0007 1", "read 000a 1", "read 000b 1", "read 000c 1"};
        // The names stand for 000c and 000b in that order, yet the plan is one read of two from
        // the lower address.
        QTest::newRow("two of the sending group, whatever their order")
            << QStringList{"protocol", "interval"} << true << QStringList{"read 000b 2"};
        // Only 000a and 000c are wanted. Register 000b lies between them and was not asked for, so
        // it is not read along to join the two.
        QTest::newRow("a gap ends a run") << QStringList{"autosend", "protocol"} << true
                                          << QStringList{"read 000a 1", "read 000c 1"};
        QTest::newRow("no run across a missing register") << QStringList{"temperature", "input"} << true
                                                          << QStringList{"read 0005 1", "read 0007 1"};
        QTest::newRow("one register of the block is read alone") << QStringList{"station"} << true << QStringList{"read 0001 1"};
        // Offset is 0004 and station 0001. From two registers on, the whole block of five is read,
        // not just the span of four between them.
        QTest::newRow("two of the block share it") << QStringList{"offset", "station"} << true << QStringList{"read 0000 5"};
        QTest::newRow("a name given twice is read once") << QStringList{"interval", "interval"} << true
                                                         << QStringList{"read 000b 1"};
        QTest::newRow("nothing") << QStringList{} << true << QStringList{};
    }
    void readPlan()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, merge);
        QFETCH(QStringList, plan);
        QStringList got;
        for (const Request &r : ReadPlan(Regs(names), merge))
            got << Describe(r);
        QCOMPARE(got, plan);
        // Never more than the module's longest read.
        for (const Request &r : ReadPlan(Regs(names), merge))
            QVERIFY(r.word <= kBlockCount);
    }

    // A module that refuses merged reads: the first read of everything
    // falls back to single reads, the next asks for single reads at once.
    // Silence counts as a refusal only once a single read is answered.
    void mergedReadRefused_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<int>("values");
        // The step "once" marks a request sent with no retries, which is how the merged read is
        // tried. After its refusal the three registers are read singly, with the usual retries.
        const QStringList fallback{"read 0005 1", "read 0000 5", "read 0007 1", "read 000a 3 once",
                                   "read 000a 1", "read 000b 1", "read 000c 1"};
        QTest::newRow("answered: one read of the group") << "none"
            << QStringList{"read 0005 1", "read 0000 5", "read 0007 1", "read 000a 3 once"} << false << 9;
        QTest::newRow("refused by an exception") << "exception" << fallback << true << 9;
        QTest::newRow("refused by silence") << "silent" << fallback << true << 9;
        // Both the merged read and the first single read go unanswered. With no single read
        // answered, the silence says nothing about merging, so the line is not remembered as
        // refusing and the job stops after two requests.
        QTest::newRow("the whole module silent: not taken for a refusal")
            << "module silent" << QStringList{"read 000a 3 once", "read 000a 1"} << false << 0;
    }
    void mergedReadRefused()
    {
        QFETCH(QString, refusal);
        QFETCH(QStringList, first);
        QFETCH(bool, remembered);
        QFETCH(int, values);
        FakeModule m;
        m.silent = refusal == "module silent";
        // Shared by both calls of readOnce below: the job records a refusal here through the
        // pointer, under the line's name, and the second job finds it.
        MergedReads merged;
        // The steps of one read; requests() agrees with them.
        const auto readOnce = [&](const QVector<const RegisterInfo *> &regs) {
            ReadJob job(regs, &merged, QStringLiteral("/dev/ttyUSB0"));
            QStringList steps;
            Action a = job.start();
            while (a.kind == Action::Send) {
                steps << Describe(a.request) + (a.retries == 0 ? " once" : "");
                Answer ans = m.answer(a.request);
                // Only a read of several registers outside the block is made to fail. The block
                // read also has a count above 1 and must get through, as it is not subject to the
                // fallback.
                if (a.request.word > 1 && a.request.address != kBlockFirst) {
                    if (refusal == "exception")
                        ans = Failed(Outcome::Exception, 0x03);
                    else if (refusal == "silent")
                        ans = Failed(Outcome::NoAnswer);
                }
                a = job.answered(ans);
            }
            // A wrong count is added as an extra step, so the comparison of the steps fails and
            // shows the number in its message.
            if (job.requests() != steps.size())
                steps << QStringLiteral("requests() says %1").arg(job.requests());
            return std::make_pair(steps, job.values().size());
        };
        // For the silent module only the group is read. With all registers the first request would
        // be the single read of 0005, and the job would give up on its silence before trying a
        // merged read.
        const auto [steps, got] = readOnce(refusal == "module silent" ? Regs({"autosend", "interval", "protocol"})
                                                                      : AllRegisters());
        QCOMPARE(steps, first);
        QCOMPARE(int(got), values);
        QCOMPARE(merged.allowed("/dev/ttyUSB0"), !remembered);
        QVERIFY(merged.allowed("/dev/ttyUSB1"));   // another line still tries
        if (remembered) {
            // The second read of everything must go straight to single reads: no "once" step, and
            // still all nine values.
            const auto [again, gotAgain] = readOnce(AllRegisters());
            QCOMPARE(again, (QStringList{"read 0005 1", "read 0000 5", "read 0007 1", "read 000a 1", "read 000b 1",
                                         "read 000c 1"}));
            QCOMPARE(int(gotAgain), 9);
        }
    }

    // What the job says follows an answered read is what it then sends, so
    // a read written ahead is always the one the job asks for.
    void readJobSaysWhatFollows()
    {
        for (const bool merge : {true, false}) {
            MergedReads merged;
            // Records the refusal beforehand, under the same name the job is given, so that the
            // second pass covers the plan of single reads.
            if (!merge)
                merged.refused(QStringLiteral("m"));
            ReadJob job(AllRegisters(), &merged, QStringLiteral("m"));
            FakeModule m;
            Action a = job.start();
            while (a.kind == Action::Send) {
                // Must be asked before answered(), which moves the job on to the next read.
                const std::optional<Action> said = job.following();
                a = job.answered(m.answer(a.request));
                // Nothing may be foretold after the last read: the optional is empty exactly when
                // the job then stops sending.
                QCOMPARE(said.has_value(), a.kind == Action::Send);
                if (said) {
                    QCOMPARE(Describe(said->request), Describe(a.request));
                    QCOMPARE(said->retries, a.retries);
                }
            }
            QVERIFY(job.complete());
        }
    }

    void readJob_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("values");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("line");
        // The four requests cover ten registers (1, 5, 1 and 3) but give nine values, so one word
        // of the answers belongs to no reported register.
        QTest::newRow("all answered") << "" << 9 << 4 << "读取全部: 9 项, 4 次请求";
        // The temperature is the first request. An exception costs only that value: the other
        // three reads still go out, unlike after silence.
        QTest::newRow("the temperature refused") << "temperature" << 8 << 4 << "; 未读到: 设备温度 (异常: 非法数据值)";
        QTest::newRow("silent: given up after the first, said in one line") << "silent" << 0 << 1 << "模块无应答 (COM3 9600)";
    }
    void readJob()
    {
        QFETCH(QString, fault);
        QFETCH(int, values);
        QFETCH(int, requests);
        QFETCH(QString, line);
        // No MergedReads is passed here. The job still reads the sending group in one request, as
        // the count of four shows.
        ReadJob job(AllRegisters());
        FakeModule m;
        m.silent = fault == "silent";
        QStringList steps;
        Action a = job.start();
        while (a.kind == Action::Send) {
            steps << Describe(a.request);
            Answer ans = m.answer(a.request);
            if (fault == "temperature" && a.request.address == 0x0005)
                ans = Failed(Outcome::Exception, 0x03);
            a = job.answered(ans);
        }
        QCOMPARE(steps.size(), requests);
        QCOMPARE(job.values().size(), values);
        QCOMPARE(job.silent(), fault == "silent");
        const QString text = ReadAllLine(job, "COM3 9600", job.elapsedUs());
        QVERIFY2(text.contains(line), qPrintable(text));
        QCOMPARE(job.unanswered(), fault == "silent");
        // For an unanswered module the text must be this line and nothing else; the other rows
        // only need to contain theirs.
        if (job.unanswered())
            QCOMPARE(text, line);
        // Table order, whatever the requests'.
        for (int i = 1; i < job.values().size(); ++i)
            QVERIFY(job.values().at(i - 1).reg < job.values().at(i).reg);
    }

    // Apply: only what differs, the rate last, each read back.
    void apply_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("allVerified");
        // Each write is followed by its read back. Only the rate has a reopen in between, since
        // its read back has to go out at the new rate.
        const QStringList all{"write 0001 7", "read 0001 1", "write 0004 65521", "read 0004 1", "write 0003 6",
                              "reopen 19200", "read 0003 1"};
        QTest::newRow("all good") << "" << all
                                  << QStringList{"设置成功: 站地址 = 7 (已回读)", "设置成功: 偏移值 = -1.5 (已回读)",
                                                 "设置成功: 波特率 = 19200 (已回读)"}
                                  << true;
        // A refused write is not read back, and the changes after it are still sent, the rate
        // included.
        QTest::newRow("the offset refused")
            << "refuse offset"
            << QStringList{"write 0001 7", "read 0001 1", "write 0004 65521", "write 0003 6", "reopen 19200", "read 0003 1"}
            << QStringList{"设置成功: 站地址 = 7 (已回读)", "设置失败: 偏移值 = -1.5 (异常: 非法数据值)",
                           "设置成功: 波特率 = 19200 (已回读)"}
            << false;
        // The steps are those of a good run, as the echo gives nothing away; the failure comes
        // from the read back, which still returns 1.
        QTest::newRow("the station not kept") << "ignore station" << all
                                              << QStringList{"校验失败: 站地址 = 7 (回读为 1)", "设置成功: 偏移值 = -1.5 (已回读)",
                                                             "设置成功: 波特率 = 19200 (已回读)"}
                                              << false;
        // After the first unanswered write nothing more is sent, but each remaining change still
        // gets a result, marked as not sent.
        QTest::newRow("silent: nothing more sent")
            << "silent" << QStringList{"write 0001 7"}
            << QStringList{"无应答: 站地址 = 7 (COM3 9600)", "未发送: 偏移值 = -1.5 (模块已无应答)",
                           "未发送: 波特率 = 19200 (模块已无应答)"}
            << false;
        // The write is echoed and the port moves to 19200, while the module stays at 9600, so the
        // final read goes unanswered.
        QTest::newRow("no contact at the new rate")
            << "rate not taken" << all
            << QStringList{"设置成功: 站地址 = 7 (已回读)", "设置成功: 偏移值 = -1.5 (已回读)",
                           "未回读: 波特率 = 19200 (新波特率下无应答)"}
            << false;
    }
    void apply()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, lines);
        QFETCH(bool, allVerified);
        FakeModule m;
        if (fault == "refuse offset")
            m.refuses << 0x0004;
        if (fault == "ignore station")
            m.ignores << 0x0001;
        m.silent = fault == "silent";
        m.keepsRate = fault == "rate not taken";
        // The input type is the same in both lists and must therefore appear neither in the steps
        // nor in the results.
        QVector<Setting> now{{R("station"), 1}, {R("baud"), 5}, {R("offset"), 0}, {R("input"), 0}};
        // The offset is held in tenths as a signed 16-bit number: -15 means -1.5 and goes out as
        // 65536 - 15 = 65521. The rate stands second here but must be written last.
        QVector<Setting> wanted{{R("station"), 7}, {R("baud"), 6}, {R("offset"), quint16(qint16(-15))}, {R("input"), 0}};
        ApplyJob job(DiffSettings(now, wanted));
        const QStringList got = Run(job, m, false);
        QCOMPARE(got, steps);
        QStringList text;
        for (const ChangeResult &r : job.results())
            text << ChangeLine(r, "COM3 9600");
        QCOMPARE(text, lines);
        QCOMPARE(job.allVerified(), allVerified);
        // Reports the rate the port was moved to, even if the module then did not answer there; 0
        // means the port was never reopened.
        QCOMPARE(job.followedRate(), got.contains("reopen 19200") ? 19200 : 0);
    }

    // What became of a request: one description, in the window's Chinese
    // and, through the catalogue, in ktctl's English.
    void describesAnswers_data()
    {
        // The outcome passes through the table as an int and is cast back to Outcome in the test.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("code");       // exception code
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("brief");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        const int full = 0;
        QTest::newRow("exception") << int(Outcome::Exception) << 2 << 1 << bool(full) << "模块拒绝: 异常 02 (非法数据地址)"
                                   << "the module refused: exception 02 (illegal data address)";
        QTest::newRow("exception by Modbus's name") << int(Outcome::Exception) << 4 << 1 << bool(full)
                                                    << "模块拒绝: 异常 04 (从站设备故障)"
                                                    << "the module refused: exception 04 (server device failure)";
        // A code without a name falls back to its number, so it appears twice: in lowercase hex as
        // the code and in uppercase in place of the name.
        QTest::newRow("exception code without a name") << int(Outcome::Exception) << 0x0A << 1 << bool(full)
                                                       << "模块拒绝: 异常 0a (异常码 0A)"
                                                       << "the module refused: exception 0a (exception code 0A)";
        QTest::newRow("no answer, two attempts") << int(Outcome::NoAnswer) << 0 << 2 << bool(full) << "无应答 (2 次尝试)"
                                                 << "no answer (2 attempts)";
        // English needs a singular form here, which the catalogue has to pick from the number of
        // attempts; the Chinese text is the same for 1 and 2.
        QTest::newRow("no answer, one attempt") << int(Outcome::NoAnswer) << 0 << 1 << bool(full) << "无应答 (1 次尝试)"
                                                << "no answer (1 attempt)";
        QTest::newRow("corrupt") << int(Outcome::Corrupt) << 0 << 1 << bool(full) << "应答错误: 00 03" << "corrupt answer: 00 03";
        QTest::newRow("differing echo") << int(Outcome::Differs) << 0 << 1 << bool(full) << "模块未接受该值: 回应为 00 03"
                                        << "the module did not take the value: it echoed 00 03";
        QTest::newRow("port error") << int(Outcome::PortError) << 0 << 1 << bool(full) << "串口错误: gone" << "port error: gone";
        QTest::newRow("exception, brief") << int(Outcome::Exception) << 3 << 1 << true << "异常: 非法数据值"
                                          << "exception: illegal data value";
        QTest::newRow("no answer, brief") << int(Outcome::NoAnswer) << 0 << 2 << true << "无应答" << "no answer";
        QTest::newRow("differing echo, brief") << int(Outcome::Differs) << 0 << 1 << true << "回应与请求不符"
                                               << "echo differs from the request";
        QTest::newRow("answered, brief") << int(Outcome::Done) << 0 << 1 << true << "通讯正常" << "answered";
    }
    void describesAnswers()
    {
        QFETCH(int, outcome);
        QFETCH(int, code);
        QFETCH(int, attempts);
        QFETCH(bool, brief);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        Answer a;
        a.outcome = Outcome(outcome);
        a.exceptionCode = quint8(code);
        a.attempts = attempts;
        // Frame and error are set for every row, so the rows also check that an outcome does not
        // mention details that do not concern it: "no answer" shows neither "00 03" nor "gone".
        a.frame = QByteArray::fromHex("0003");
        a.error = QStringLiteral("gone");
        const Said said = brief ? Said::Brief : Said::Full;
        // Compared with no translator installed: the Chinese is the source text itself.
        QCOMPARE(DescribeAnswer(a, said), chinese);
        QTranslator catalogue;
        QVERIFY(catalogue.load(QString::fromLatin1(kCatalog)));
        QCoreApplication::installTranslator(&catalogue);
        // The English is kept and the catalogue taken out before the comparison, because a failing
        // QCOMPARE leaves the function at once and the next row expects Chinese again.
        const QString inEnglish = DescribeAnswer(a, said);
        QCoreApplication::removeTranslator(&catalogue);
        QCOMPARE(inEnglish, english);
    }

    // Changes given with the rate first (ktctl writes them in the order
    // typed): the rate is still written last, the others in their order.
    void rateWrittenLastWhateverTheOrder()
    {
        FakeModule m;
        // Each change gives the register, its present value and the new one.
        ApplyJob job({{R("baud"), 5, 6}, {R("station"), 1, 7}, {R("offset"), 0, 5}});
        QCOMPARE(Run(job, m, false), (QStringList{"write 0001 7", "read 0001 1", "write 0004 5", "read 0004 1",
                                                  "write 0003 6", "reopen 19200", "read 0003 1"}));
        QCOMPARE(job.results().last().change.reg, R("baud"));
        QVERIFY(job.allVerified());
    }

    void reopenRefused()
    {
        FakeModule m;
        ApplyJob job({{R("baud"), 5, 10}, });
        // With the port stuck at the old rate there is no point at which the new one could be read
        // back, so the job ends after the failed reopen.
        QCOMPARE(Run(job, m, true), (QStringList{"write 0003 10", "reopen 115200"}));
        QCOMPARE(job.results().at(0).status, ChangeResult::PortFailed);
    }

    // Module after module, swapped on the line: each set up once, a silent
    // one waited past, one found at another rate and left at the file's.
    void batch_data()
    {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QStringList>("results");
        QTest::newRow("all good") << QStringList{"good", "good", "good"} << QStringList{"成功", "成功", "成功"};
        QTest::newRow("one refuses a value")
            << QStringList{"good", "refuses", "good"}
            << QStringList{"成功", "失败: 设置失败: 偏移值 = -1.5 (异常: 非法数据值)", "成功"};
        // A silent module leaves no row at all: three modules, two results.
        QTest::newRow("one silent") << QStringList{"good", "silent", "good"} << QStringList{"成功", "成功"};
        QTest::newRow("one at another rate") << QStringList{"good", "at 19200", "good"} << QStringList{"成功", "成功", "成功"};
        // A module that already matches the file gets its own result, distinct from one that was
        // written.
        QTest::newRow("one already set") << QStringList{"good", "set", "good"} << QStringList{"成功", "相同", "成功"};
    }
    void batch()
    {
        QFETCH(QStringList, modules);
        QFETCH(QStringList, results);
        const QVector<Setting> file{{R("station"), 7}, {R("baud"), 5}, {R("offset"), quint16(qint16(-15))}};
        BatchJob job(file, 9600);
        QVector<FakeModule> line;
        for (const QString &kind : modules) {
            FakeModule m;
            m.silent = kind == "silent";
            if (kind == "refuses")
                m.refuses << 0x0004;
            if (kind == "at 19200") {
                // Line rate and rate register are changed together, so the module looks like one
                // really set to 19200.
                m.rate = 19200;
                m.regs[0x0003] = 6;
            }
            if (kind == "set") {
                m.regs[0x0001] = 7;
                m.regs[0x0004] = quint16(qint16(-15));
            }
            line << m;
        }
        int current = 0;        // module on the line; -1 none
        // Index of the module to plug in next; module 0 is on the line from the start.
        int next = 1;
        int rowsSeen = 0;
        int pausesSince = 0;
        // The port's rate belongs to the line, not to a module. It survives a swap and is copied
        // into the current module before each request.
        qint32 portRate = 9600;
        Action a = job.start();
        for (int guard = 0; guard < 5000 && next <= line.size(); ++guard) {
            if (a.kind == Action::Send) {
                // An empty line answers nothing, which to the job looks the same as a silent
                // module.
                Answer ans = Failed(Outcome::NoAnswer);
                if (current >= 0) {
                    line[current].portRate = portRate;
                    ans = line[current].answer(a.request);
                }
                a = job.answered(ans);
            } else if (a.kind == Action::Reopen) {
                portRate = a.rate;
                a = job.reopened(true);
            } else if (a.kind == Action::Pause) {
                ++pausesSince;
                // The technician: takes a module off once its row is there
                // (or a silent one after a while), then plugs the next in.
                if (current >= 0 && (job.rows().size() > rowsSeen || (line[current].silent && pausesSince > 20))) {
                    // Remembers the rows so far, so the next module is taken off only once a
                    // further row has appeared.
                    rowsSeen = int(job.rows().size());
                    current = -1;
                    pausesSince = 0;
                } else if (current < 0 && pausesSince > 2) {
                    // With three modules next goes 1, 2, 3 and plugs in modules 1 and 2. The
                    // following swap finds 3 < 3 false, leaves the line empty with next at 4, and
                    // the loop ends.
                    current = next++ < line.size() ? next - 1 : -1;
                    pausesSince = 0;
                    if (current < 0)
                        break;
                }
                a = job.resumed();
            } else {
                // A batch keeps waiting for another module, so an action that is none of the three
                // above, such as Finish, fails the test.
                QFAIL("the batch ended by itself");
            }
        }
        QStringList got;
        for (const BatchRow &r : job.rows())
            got << r.result;
        QCOMPARE(got, results);
        for (const FakeModule &m : line) {
            // A silent module was never reached, so nothing can be expected of its registers.
            if (m.silent)
                continue;
            // Holds for the module found at 19200 too: the file's rate code 5 brings it to 9600.
            QCOMPARE(m.rate, 9600);
            QCOMPARE(m.regs.value(0x0001), quint16(m.refuses.isEmpty() ? 7 : 7));
        }
        if (modules.contains("at 19200")) {
            // The row keeps the rate at which the module was found, not the one it was left at.
            // Row 1 is the second module, as no silent one comes before it in this case.
            QCOMPARE(job.rows().at(1).rate, 19200);
            QVERIFY(job.rows().at(1).differed.contains(QStringLiteral("波特率 19200 → 9600")));
        }
        const QByteArray csv = BatchCsv(job.rows(), QStringList(job.rows().size(), "t"), QStringList(job.rows().size(), "COM1"));
        // One line for the header and one per row, each ended by a newline: three rows give four.
        QCOMPARE(csv.count('\n'), job.rows().size() + 1);
        // A byte order mark first, so spreadsheet programs read the Chinese as UTF-8.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF时间,串口,波特率,结果,差异\n"));
    }

    void summary()
    {
        // An empty list of changes has its own sentence, rather than saying that 0 settings were
        // written.
        ApplyJob none({});
        QCOMPARE(ApplySummary(none), QStringLiteral("模块的设置与文件相同, 无需写入。"));
        FakeModule m;
        ApplyJob job({{R("station"), 1, 2}});
        Run(job, m);
        QCOMPARE(ApplySummary(job), QStringLiteral("全部 1 项设置已写入并回读确认。"));
    }

    // A file's problems say what and where.
    void problems_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        // Left open on purpose: each row using it adds the settings and the closing brace. The
        // version row writes its own head, since it needs another number.
        const QByteArray head = R"({"format": "ktsetup-module-settings", "version": 1, )";
        QTest::newRow("not JSON") << QByteArray("{\n  \"format\": oops\n}") << "第 2 行";
        QTest::newRow("wrong version") << QByteArray(R"({"format": "ktsetup-module-settings", "version": 2, "settings": {}})") << "version: 版本 2";
        QTest::newRow("out of range") << head + R"("settings": {"offset": 20}})" << "settings.offset: 值超出范围或无效";
        QTest::newRow("unknown name") << head + R"("settings": {"colour": 1}})" << "settings.colour: 未知名称";
        // The name is known but belongs to a reading, so it must be told apart from an unknown
        // name.
        QTest::newRow("a reading") << head + R"("settings": {"live": 1}})" << "settings.live: 是读数";
    }
    void problems()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        const ConfigRead r = ReadModuleConfig(file);
        QVERIFY(!r.ok());
        // Only the first problem is checked, and only for containing the text, so the message may
        // say more around it.
        const QString got = ProblemText(r.problems.at(0));
        QVERIFY2(got.contains(text), qPrintable(got));
    }

    // Where the module answers after a request: its new station only once a
    // write of the station register sent to a station was confirmed.
    void stationAfter_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("station");   // -1: unchanged
        const int done = int(Outcome::Done);
        // The arguments are address, value and the station the request is sent to: here 8 is
        // written by way of station 7.
        QTest::newRow("station write at 7 confirmed") << Request::write(0x0001, 8, 7) << done << 8;
        QTest::newRow("station write at 0: station 0 still reaches it") << Request::write(0x0001, 8, 0) << done << -1;
        QTest::newRow("station write refused") << Request::write(0x0001, 8, 7) << int(Outcome::Exception) << -1;
        QTest::newRow("station write unanswered") << Request::write(0x0001, 8, 7) << int(Outcome::NoAnswer) << -1;
        // Same value, station and outcome as the confirmed station write; only the address
        // differs, so the address must decide.
        QTest::newRow("another register written") << Request::write(0x0004, 8, 7) << done << -1;
        QTest::newRow("the station read") << Request::read(0x0001, 1, 7) << done << -1;
    }
    void stationAfter()
    {
        QFETCH(Request, request);
        QFETCH(int, outcome);
        QFETCH(int, station);
        Answer a;
        a.outcome = Outcome(outcome);
        const std::optional<int> after = StationAfter(request, a);
        // An empty optional becomes -1, the table's mark for an unchanged station.
        QCOMPARE(after.value_or(-1), station);
    }
};

// Supplies a QCoreApplication without a GUI, which is enough here and is needed for installing the
// translator.
QTEST_GUILESS_MAIN(TestCommission)
#include "tst_commission.moc"
