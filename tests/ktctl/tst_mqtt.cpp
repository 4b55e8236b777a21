// Readings handed to a real MQTT broker: Debian's mosquitto started here on
// a loopback port and stopped by its pid, ktctl watching a simulated module
// and publishing, mosquitto_sub reading back what the broker got, the
// broker restarted in the middle of the watch.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ktctlrun.h"
#include "ktsim/simthread.h"
#include "publish/mqttpublisher.h"

using namespace kt;
using kt::publish::MqttTarget;

namespace {

constexpr int kWait = 15000;

// A loopback port nobody listens on right now.
quint16 FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// Debian's broker on 127.0.0.1:port. It keeps its sessions on disk, so a
// subscriber that registered once keeps receiving across a restart, and it
// queues QoS 0 messages for it while it is away: what the publisher sent
// can be counted afterwards without racing the subscriber's reconnection.
class Broker
{
public:
    Broker(const QString &folder, quint16 port) : m_folder(folder), m_port(port)
    {
        const QString db = folder + QStringLiteral("/db");
        QDir().mkpath(db);
        // The broker run as root drops to its own user, which must reach and write here.
        QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ExeOther | QFileDevice::ExeGroup);
        QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther
                                      | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
        QFile conf(folder + QStringLiteral("/mosquitto.conf"));
        if (conf.open(QIODevice::WriteOnly))
            conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence true\n"
                                      "persistence_location %2/\nqueue_qos0_messages true\nlog_dest stderr\n")
                           .arg(port)
                           .arg(db)
                           .toUtf8());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Broker() { stop(); }

    // Starts it and waits for the line that says it listens.
    bool start()
    {
        m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), m_folder + QStringLiteral("/mosquitto.conf")});
        if (!m_process.waitForStarted(kWait))
            return false;
        QByteArray log;
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            log += m_process.readAll();
            if (log.contains(" running"))
                return true;
        }
        qWarning("mosquitto did not start: %s", log.constData());
        return false;
    }
    // SIGTERM to its pid: it saves its sessions and ends.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(kWait);
    }

private:
    QString m_folder;
    quint16 m_port;
    QProcess m_process;
};

QStringList SubscriberArgs(quint16 port, const QString &topic)
{
    return {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
            QStringLiteral("-i"), QStringLiteral("kt-test-sub"), QStringLiteral("-c"), QStringLiteral("-q"),
            QStringLiteral("1"), QStringLiteral("-t"), topic};
}

// mosquitto_sub with the arguments; its output once it ends.
QByteArray Subscribe(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("mosquitto_sub"), args);
    if (!p.waitForFinished(kWait)) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput();
}

} // namespace

class TestMqtt : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!kt::publish::MqttPublisher::available())
            QSKIP("built without an MQTT client");
        for (const char *tool : {"mosquitto", "mosquitto_sub"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
                && !QFile::exists(QStringLiteral("/usr/sbin/") + QString::fromLatin1(tool)))
                QFAIL(qPrintable(QStringLiteral("%1 is missing: run scripts/setup").arg(QString::fromLatin1(tool))));
    }

    void url_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");   // empty: refused
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("topic");
        QTest::newRow("host and topic, the standard port") << "mqtt://broker.plant/kt" << "broker.plant" << 1883 << "kt";
        QTest::newRow("a port and a deeper topic") << "mqtt://10.0.0.5:11883/site/hall2/kt" << "10.0.0.5" << 11883
                                                   << "site/hall2/kt";
        QTest::newRow("a trailing slash is not a level") << "mqtt://localhost/kt/" << "localhost" << 1883 << "kt";
        QTest::newRow("no topic") << "mqtt://localhost" << "" << 0 << "";
        QTest::newRow("another scheme") << "http://localhost/kt" << "" << 0 << "";
        QTest::newRow("a wildcard cannot be published to") << "mqtt://localhost/kt/#" << "" << 0 << "";
        QTest::newRow("a port out of range") << "mqtt://localhost:70000/kt" << "" << 0 << "";
        QTest::newRow("no host") << "mqtt:///kt" << "" << 0 << "";
    }
    void url()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, topic);
        MqttTarget t;
        QString error;
        QCOMPARE(kt::publish::ParseMqttUrl(url, t, &error), !host.isEmpty());
        if (host.isEmpty()) {
            QVERIFY2(error.contains(QLatin1String("mqtt://HOST[:PORT]/TOPIC")), qPrintable(error));
            return;
        }
        QCOMPARE(t.host, host);
        QCOMPARE(int(t.port), port);
        QCOMPARE(t.topic, topic);
        QCOMPARE(kt::publish::StationTopic(t, 7), topic + QStringLiteral("/7"));
    }

    // Every poll's JSON line reaches the broker as one message, in order,
    // the readings taken while the broker was away included; the misses and
    // the reconnection are said on stderr.
    void everyReadingArrivesAcrossABrokerRestart()
    {
        QTemporaryDir dir;
        const quint16 port = FreePort();
        QVERIFY(port != 0);
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());
        const QString topic = QStringLiteral("plant/kt");
        // Register the subscriber's lasting session, then let it go.
        Subscribe(SubscriberArgs(port, topic + QStringLiteral("/#")) << QStringLiteral("-E"));

        sim::SimThread module;
        QVERIFY(module.start());
        constexpr int kPolls = 16;
        QProcess watch;
        watch.setProcessEnvironment(kt::test::KtctlEnvironment(kt::test::PortSpec(module.path())));
        watch.start(QStringLiteral(KTCTL_PROGRAM),
                    {QStringLiteral("watch"), QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--baud"),
                     QStringLiteral("9600"), QStringLiteral("--every"), QStringLiteral("150"), QStringLiteral("--count"),
                     QString::number(kPolls), QStringLiteral("--json"), QStringLiteral("--mqtt"),
                     QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(port).arg(topic)});
        QVERIFY(watch.waitForStarted());
        QByteArray out;
        QDeadlineTimer deadline(kWait);
        while (out.count('\n') < 4 && !deadline.hasExpired() && watch.state() == QProcess::Running) {
            watch.waitForReadyRead(50);
            out += watch.readAllStandardOutput();
        }
        QVERIFY2(out.count('\n') >= 4, out.constData());
        // Right after a poll, well before the next: the broker goes away,
        // three or four polls pass without it, and it comes back. It is
        // given a moment to take the poll just published off its socket: a
        // QoS 0 message the broker never read is lost by the protocol's own
        // terms, whoever sent it.
        QTest::qWait(50);
        QVERIFY(broker.stop());
        QTest::qWait(500);
        QVERIFY(broker.start());
        QVERIFY(watch.waitForFinished(kWait));
        QCOMPARE(watch.exitCode(), 0);
        out += watch.readAllStandardOutput();
        const QString err = QString::fromLocal8Bit(watch.readAllStandardError());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), kPolls);

        const QByteArray got = Subscribe(SubscriberArgs(port, topic + QStringLiteral("/#"))
                                         << QStringLiteral("-v") << QStringLiteral("-C") << QString::number(kPolls)
                                         << QStringLiteral("-W") << QStringLiteral("10"));
        const QList<QByteArray> messages = got.trimmed().split('\n');
        QVERIFY2(messages.size() == kPolls, got.constData());
        for (int i = 0; i < kPolls; ++i) {
            // "plant/kt/0 {...}": the station's topic, then what watch --json printed.
            const QByteArray expectedTopic = (topic + QStringLiteral("/0")).toUtf8();
            QCOMPARE(messages[i].left(messages[i].indexOf(' ')), expectedTopic);
            const QJsonObject published = QJsonDocument::fromJson(messages[i].mid(messages[i].indexOf(' ') + 1)).object();
            QCOMPARE(published, QJsonDocument::fromJson(lines[i]).object());
            QCOMPARE(published.value(QStringLiteral("station")).toInt(), 0);
            QCOMPARE(published.value(QStringLiteral("port")).toString(), QStringLiteral("COM1"));
            QCOMPARE(published.value(QStringLiteral("values")).toObject().value(QStringLiteral("live")).toObject()
                         .value(QStringLiteral("unit")).toString(),
                     QStringLiteral("°C"));
        }
        QVERIFY2(err.contains(QLatin1String("held until the broker is back")), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("held reading(s) published")), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("not published: no connection")), qPrintable(err));
    }

    // No broker at all: the watch still watches, and says at the end what
    // could not be published.
    void aBrokerThatNeverComesIsSaid()
    {
        sim::SimThread module;
        QVERIFY(module.start());
        const quint16 port = FreePort();
        kt::test::KtctlInput limit;
        limit.limitMs = kWait;
        const kt::test::KtctlRun watch = kt::test::RunKtctl(
            {QStringLiteral("watch"), QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--baud"),
             QStringLiteral("9600"), QStringLiteral("--every"), QStringLiteral("0"), QStringLiteral("--count"),
             QStringLiteral("2"), QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1/kt").arg(port)},
            kt::test::PortSpec(module.path()), limit);
        QCOMPARE(watch.code, 0);
        QVERIFY(watch.out.contains("live 25.3"));
        const QString &err = watch.err;
        QVERIFY2(err.contains(QLatin1String("2 reading(s) not published: no connection to 127.0.0.1")), qPrintable(err));
    }

    void badAddressIsAUsageError()
    {
        QProcess watch;
        watch.start(QStringLiteral(KTCTL_PROGRAM), {QStringLiteral("watch"), QStringLiteral("--port"), QStringLiteral("1"),
                                                    QStringLiteral("--mqtt"), QStringLiteral("mqtt://localhost/kt/+")});
        QVERIFY(watch.waitForFinished(kWait));
        QCOMPARE(watch.exitCode(), 2);
        QVERIFY(watch.readAllStandardError().contains("wildcard"));
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
