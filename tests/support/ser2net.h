#pragma once
// Debian's ser2net, started by a test in front of a pty: a YAML
// configuration in a temporary folder, accepters on loopback ports of its
// own, waited for until they listen, stopped by pid.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace kt::test {

// A loopback port nothing listens on right now.
inline quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

class Ser2Net
{
public:
    enum Kind { Raw, Rfc2217 };
    struct Accepter {
        Kind kind;
        QString device;    // the pty the server opens
        qint32 rate;       // the rate it sets on the device
        quint16 port = 0;  // chosen by start()
    };

    static QString program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    }

    ~Ser2Net() { stop(); }

    // Starts the server with `accepters` and waits until every one listens.
    bool start(QVector<Accepter> accepters)
    {
        m_accepters = std::move(accepters);
        if (!m_dir.isValid() || program().isEmpty()) {
            m_error = QStringLiteral("ser2net is not installed (scripts/setup installs it)");
            return false;
        }
        QFile yaml(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!yaml.open(QIODevice::WriteOnly))
            return false;
        QTextStream out(&yaml);
        int n = 0;
        for (Accepter &a : m_accepters) {
            a.port = FreeLoopbackPort();
            out << "connection: &c" << n++ << "\n"
                << "  accepter: " << (a.kind == Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << a.port << "\n"
                << "  connector: serialdev," << a.device << "," << a.rate << "n81,local\n"
                << "  options:\n"
                << "    kickolduser: true\n";
        }
        yaml.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program(), {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), yaml.fileName(),
                                    QStringLiteral("-P"), m_dir.filePath(QStringLiteral("ser2net.pid"))});
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        // Listening is read from the kernel's socket table: a trial connect
        // would make the server open the device.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (m_process.state() != QProcess::Running) {
                m_error = QStringLiteral("ser2net ended: ") + QString::fromLocal8Bit(m_process.readAllStandardOutput());
                return false;
            }
            if (std::all_of(m_accepters.begin(), m_accepters.end(), [](const Accepter &a) { return listening(a.port); }))
                return true;
            QThread::msleep(10);
        }
        m_error = QStringLiteral("ser2net did not listen within 10 s");
        return false;
    }

    // SIGTERM to the pid, then waits.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QString url(int index) const
    {
        const Accepter &a = m_accepters.at(index);
        return QStringLiteral("%1://127.0.0.1:%2").arg(a.kind == Rfc2217 ? "rfc2217" : "tcp").arg(a.port);
    }
    QString errorString() const { return m_error; }
    qint64 pid() const { return m_process.processId(); }

    // Whether something listens on 127.0.0.1:port.
    static bool listening(quint16 port)
    {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (!tcp.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
        for (const QByteArray &line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f.at(1) == local && f.at(3) == "0A")
                return true;
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QVector<Accepter> m_accepters;
    QString m_error;
};

} // namespace kt::test
