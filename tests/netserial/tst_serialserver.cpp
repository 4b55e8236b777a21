// Modules behind a serial device server: Debian's ser2net in front of the
// simulated module's pty, reached as tcp:// and rfc2217:// ports by ktctl
// and by the window; and a small scripted RFC 2217 server for what ser2net
// on a pty never does (refuse a rate, answer slowly).
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

#include "codec/codec.h"
#include "commission/english.h"
#include "pressopen.h"
#include "ktsim/simthread.h"
#include "link/link.h"
#include "serial/cComm.h"
#include "serial/netserialio.h"
#include "serial/portroutines.h"
#include "ser2net.h"
#include "ui/frmMain.h"

using namespace kt;
using kt::test::Ser2Net;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run Ktctl(const QStringList &args, const QString &ports = QStringLiteral("none"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KTSETUP_PORTS"), ports);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KTCTL_PROGRAM), args);
    Run r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

std::unique_ptr<sim::SimThread> StartModule(qint32 rate, sim::Module m = sim::Module())
{
    m.setBaudPosition(sim::Module::positionOfRate(rate));
    auto line = std::make_unique<sim::SimThread>(m);
    if (!line->start())
        return nullptr;
    return line;
}

quint16 Reg(sim::SimThread &line, quint16 address) { return line.registerValue(address).value_or(0xFFFF); }

QByteArray Crc(QByteArray f)
{
    quint8 lo = 0, hi = 0;
    GetCRC(f, quint16(f.size()), lo, hi);
    return f.append(char(lo)).append(char(hi));
}

// An RFC 2217 server in this process: agrees to COM port control, answers
// SET-BAUDRATE with `answeredRate` (0: the rate asked) after
// `settingDelayMs`, and answers every eight-byte request with one register
// holding 0x00FD after `dataDelayMs`.
class ScriptedServer : public QObject
{
public:
    qint32 answeredRate = 0;
    int settingDelayMs = 0;
    int dataDelayMs = 0;

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_server.serverPort()); }

    ScriptedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            s->write(QByteArray::fromHex("fffd2c"));
            connect(s, &QTcpSocket::readyRead, s, [this, s] { take(s, s->readAll()); });
        });
    }

private:
    void later(QTcpSocket *s, int ms, const QByteArray &bytes)
    {
        QTimer::singleShot(ms, s, [s, bytes] { s->write(bytes); });
    }

    void take(QTcpSocket *s, const QByteArray &in)
    {
        for (const char c : in) {
            m_rx.append(c);
            const auto b = [&](int i) { return static_cast<quint8>(m_rx.at(i)); };
            if (b(0) != 0xFF) {
                // Data (the requests never hold an FF here).
                if (m_rx.size() == 8) {
                    later(s, dataDelayMs, Crc(QByteArray::fromHex("00030200fd")));
                    m_rx.clear();
                }
                continue;
            }
            if (m_rx.size() >= 3 && b(1) != 0xFA) {
                m_rx.clear();   // a negotiation: nothing to say
                continue;
            }
            if (m_rx.size() >= 4 && b(1) == 0xFA && b(m_rx.size() - 2) == 0xFF && b(m_rx.size() - 1) == 0xF0) {
                QByteArray answer = m_rx;
                answer[3] = char(b(3) + 100);
                if (b(3) == 1 && answeredRate > 0) {
                    const auto r = static_cast<quint32>(answeredRate);
                    answer = QByteArray::fromHex("fffa2c65");
                    answer.append(char(r >> 24)).append(char(r >> 16)).append(char(r >> 8)).append(char(r));
                    answer.append(QByteArray::fromHex("fff0"));
                }
                later(s, b(3) == 1 ? settingDelayMs : 0, answer);
                m_rx.clear();
            }
        }
    }

    QTcpServer m_server;
    QByteArray m_rx;
};

} // namespace

class TestSerialServer : public QObject
{
    Q_OBJECT
private slots:
    // The window links the network routines (ktctl loads them as a module).
    void initTestCase() { LinkNetRoutines(); }

    // ktctl reads and writes through both kinds of server. The raw server's
    // port is set to the module's rate on the server; the RFC 2217 server's
    // is set by the program, from a configured rate that would not do.
    void readAndWrite_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("serverRate");
        QTest::newRow("raw TCP, server at the module's rate") << int(Ser2Net::Raw) << 19200;
        QTest::newRow("RFC 2217, server configured at another rate") << int(Ser2Net::Rfc2217) << 9600;
    }
    void readAndWrite()
    {
        QFETCH(int, kind);
        QFETCH(int, serverRate);
        auto line = StartModule(19200);
        QVERIFY(line);
        Ser2Net server;
        QVERIFY2(server.start({{Ser2Net::Kind(kind), line->path(), serverRate}}), qPrintable(server.errorString()));
        const QString url = server.url(0);

        Run r = Ktctl({"read", "live", "offset", "--port", url, "--baud", "19200"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("25.3"), qPrintable(r.out));
        r = Ktctl({"write", "offset=-1.5", "--port", url, "--baud", "19200"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("verified"), qPrintable(r.out));
        QCOMPARE(qint16(Reg(*line, reg::kOffset)), qint16(-15));
    }

    // The search through an RFC 2217 port sets the server's port to each
    // rate in turn and finds the module at its own, which is not the
    // server's configured one. A raw port is probed at one rate only, and
    // the search says why.
    void search()
    {
        auto line = StartModule(38400);
        QVERIFY(line);
        Ser2Net server;
        QVERIFY2(server.start({{Ser2Net::Rfc2217, line->path(), 9600}}), qPrintable(server.errorString()));
        const Run r = Ktctl({"scan", "--json", "--port", server.url(0)});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonArray found = QJsonDocument::fromJson(r.out.toUtf8()).object().value("modules").toArray();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).toObject().value("baud").toInt(), 38400);
    }
    void searchOfRawPortProbesOneRate()
    {
        auto line = StartModule(38400);
        QVERIFY(line);
        Ser2Net server;
        QVERIFY2(server.start({{Ser2Net::Raw, line->path(), 9600}}), qPrintable(server.errorString()));
        const Run r = Ktctl({"scan", "--port", server.url(0), "--timeout", "100"});
        QCOMPARE(r.code, 1);   // the server's port is at 9600: nothing answers
        QVERIFY2(r.err.contains("cannot be changed") && r.err.contains("probed at 9600 only"), qPrintable(r.err));
        QCOMPARE(line->stats().wrongRate, std::uint64_t(1));   // one probe, at the server's rate
    }

    // The module's rate change is followed through the RFC 2217 port: the
    // server's port moves with it, and the module is read at the new rate.
    void rateChangeFollowed()
    {
        auto line = StartModule(9600);
        QVERIFY(line);
        Ser2Net server;
        QVERIFY2(server.start({{Ser2Net::Rfc2217, line->path(), 9600}}), qPrintable(server.errorString()));
        Run r = Ktctl({"write", "baud=19200", "--port", server.url(0), "--baud", "9600"});
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
        QVERIFY2(r.out.contains("verified"), qPrintable(r.out));
        QCOMPARE(Reg(*line, reg::kBaud), quint16(sim::Module::positionOfRate(19200)));
        r = Ktctl({"read", "live", "--port", server.url(0), "--baud", "19200"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    // Faults are said where they happen, with exit 3.
    void connectionFaults_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("says");
        const quint16 closed = test::FreeLoopbackPort();
        QTest::newRow("raw: refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(closed) << "connection refused";
        QTest::newRow("RFC 2217: refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed) << "connection refused";
        QTest::newRow("unknown host") << QStringLiteral("tcp://no-such-host.invalid:2000") << "unknown host no-such-host.invalid";
    }
    void connectionFaults()
    {
        QFETCH(QString, url);
        QFETCH(QString, says);
        const Run r = Ktctl({"read", "live", "--port", url, "--baud", "9600"});
        QCOMPARE(r.code, 3);
        QVERIFY2(r.err.contains(url + ": " + says), qPrintable(r.err));
    }
    // The port list tries each server and says what kind it is.
    void portsListsServers()
    {
        auto line = StartModule(9600);
        QVERIFY(line);
        Ser2Net server;
        QVERIFY2(server.start({{Ser2Net::Rfc2217, line->path(), 9600}}), qPrintable(server.errorString()));
        const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(test::FreeLoopbackPort());
        const Run r = Ktctl({"ports"}, QStringLiteral("1=%1;2=%2").arg(server.url(0), refused));
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains("RFC 2217: the rate is set from here") && lines.at(0).endsWith("can be opened"),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains("raw TCP: the rate is set on the server")
                     && lines.at(1).endsWith("cannot be opened: connection refused (nothing listens on that port)"),
                 qPrintable(lines.at(1)));
    }

    void malformedNameIsUsage()
    {
        const Run r = Ktctl({"read", "--port", "rfc2217://127.0.0.1", "--baud", "9600"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("rfc2217://HOST:PORT"), qPrintable(r.err));
    }

    // The server going away during watch ends it like an unplugged adapter.
    void serverStoppedDuringWatch()
    {
        auto line = StartModule(9600);
        QVERIFY(line);
        Ser2Net server;
        QVERIFY2(server.start({{Ser2Net::Rfc2217, line->path(), 9600}}), qPrintable(server.errorString()));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KTSETUP_PORTS"), QStringLiteral("none"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KTCTL_PROGRAM), {"watch", "--every", "50", "--csv", "--port", server.url(0), "--baud", "9600"});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count('\n') >= 3, 10000);
        server.stop();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 3);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(server.url(0) + ": the server closed the connection"), qPrintable(err));
    }

    // The window opens the RFC 2217 port from the port map and reads the
    // live value; when the server goes, the port is closed and said so.
    void windowReadsThroughServer()
    {
        auto line = StartModule(19200);
        QVERIFY(line);
        Ser2Net server;
        QVERIFY2(server.start({{Ser2Net::Rfc2217, line->path(), 9600}}), qPrintable(server.errorString()));
        frmMain::Deps deps;
        deps.io = std::make_shared<PortRoutines>(PortMap::fromSpec("1=" + server.url(0)));
        deps.message = [](const MessageBoxRequest &) {};
        frmMain w(deps);
        const int index = w.ComboPort->findData(1);
        QVERIFY(index >= 0);
        w.ComboPort->setCurrentIndex(index);
        w.Combt->setCurrentText(QStringLiteral("19200"));
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        w.sensor->setCurrentIndex(0);
        w.Command8->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.CH1->text(), QStringLiteral("25.3"), 5000);

        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w.oComm()->PortOpen(), 5000);
        QVERIFY2(w.txtMonitor->toPlainText().contains("服务器关闭了连接"), qPrintable(w.txtMonitor->toPlainText()));
    }

    // Opening returns before the connection is made: the window is never
    // held up by the network. What is written meanwhile leaves once it is up.
    void openDoesNotWaitForTheConnection()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        auto io = std::make_shared<PortRoutines>(PortMap::fromSpec("1=" + server.url()));
        cComm comm(io);
        QVERIFY2(comm.OpenComm(1, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        QVERIFY(!io->network().connected(1));
        link::Link l(io.get(), 1);
        QSignalSpy finished(&l, &link::Link::finished);
        QVERIFY(l.start(link::Request::read(0, 1)));
        QVERIFY(!io->network().connected(1));
        QVERIFY(finished.wait(5000));
        QVERIFY(finished.at(0).at(0).value<link::Answer>().done());
        QVERIFY(io->network().connected(1));
    }

    // The server answering SET-BAUDRATE with another rate has refused it:
    // the port fails, with both rates named.
    void rateRefused()
    {
        ScriptedServer server;
        server.answeredRate = 4800;
        QVERIFY(server.listen());
        // In English, as the command-line tool says it: from the catalogue.
        QVERIFY(commission::UseEnglish());
        const auto chinese = qScopeGuard([] { commission::UseChinese(); });
        auto io = std::make_shared<PortRoutines>(PortMap::fromSpec("1=" + server.url()));
        cComm comm(io);
        QTimer poll;
        comm.InitObject(&poll);
        QSignalSpy lost(&comm, &cComm::OnLost);
        QVERIFY2(comm.OpenComm(1, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        QVERIFY(lost.wait(5000));
        QVERIFY2(lost.at(0).at(1).toString().contains("refused 9600 baud (its port is at 4800)"),
                 qPrintable(lost.at(0).at(1).toString()));
        QVERIFY(!comm.PortOpen());
    }

    // An answer's deadline allows for the connection's round trip, measured
    // from the server's answer to the first setting: a slow link is not
    // taken for a silent module. Where the setting came back at once, an
    // answer as late is too late.
    void deadlineAllowsRoundTrip_data()
    {
        QTest::addColumn<int>("settingDelayMs");
        QTest::addColumn<int>("dataDelayMs");
        QTest::addColumn<int>("outcome");
        QTest::newRow("slow link, slow answer: in time") << 300 << 300 << int(link::Outcome::Done);
        QTest::newRow("fast link, answer as slow: too late") << 0 << 300 << int(link::Outcome::NoAnswer);
        QTest::newRow("fast link, fast answer") << 0 << 0 << int(link::Outcome::Done);
    }
    void deadlineAllowsRoundTrip()
    {
        QFETCH(int, settingDelayMs);
        QFETCH(int, dataDelayMs);
        QFETCH(int, outcome);
        ScriptedServer server;
        server.settingDelayMs = settingDelayMs;
        QVERIFY(server.listen());
        auto io = std::make_shared<PortRoutines>(PortMap::fromSpec("1=" + server.url()));
        cComm comm(io);
        QVERIFY2(comm.OpenComm(1, 9600) == cComm::Opened, qPrintable(comm.LastOpenError()));
        // The first exchange measures the link.
        QTRY_VERIFY_WITH_TIMEOUT(io->sio_delayus(1) >= settingDelayMs * 1000, 5000);
        if (settingDelayMs > 0)
            QVERIFY(io->sio_delayus(1) < (settingDelayMs + 200) * 1000);
        server.dataDelayMs = dataDelayMs;
        link::Link l(io.get(), 1);
        link::Timing t;
        t.retries = 0;
        l.setTiming(t);
        QSignalSpy finished(&l, &link::Link::finished);
        QVERIFY(l.start(link::Request::read(0, 1)));
        QVERIFY(finished.wait(5000));
        QCOMPARE(int(finished.at(0).at(0).value<link::Answer>().outcome), outcome);
    }
};

QTEST_MAIN(TestSerialServer)
#include "tst_serialserver.moc"
