#pragma once
// The line's serial routines as its owner hands them to the connection and
// the layer: every call goes through to the routines below, but while the
// classic cycle has the line the bytes are read the moment they arrive (on
// the routines' readiness notice) and stamped with that time, then handed
// to the connection's 50 ms poll when it asks, as if it had read them then.
//
// So the classic cycle keeps its own timing (the poll still sees a frame at
// the poll that would have found it, and the 100 ms silence counts from
// there), while the line's judge learns when each piece really came: 9600
// baud, an answer 4 ms behind the request and a frame the module sends by
// itself 20 ms later arrive in one poll, yet are told apart by the times
// they came at.
//
// Routines that give no notice are read only when the poll asks; nothing is
// stamped then (a time a poll late tells the judge nothing it can use).
#include <QByteArray>
#include <functional>
#include <memory>

#include "serial/sio.h"

namespace kt::link {

class ArrivalStampedIo : public SerialIo
{
public:
    // Each piece as it is read, with the time it came (the owner's clock).
    using Arrived = std::function<void(const QByteArray &bytes, qint64 atUs)>;

    ArrivalStampedIo(std::shared_ptr<SerialIo> io, std::function<qint64()> clock);
    ~ArrivalStampedIo() override;

    SerialIo *below() const { return m_io.get(); }

    // Stamping on `port` (or not). While on, a reader's readiness notice is
    // kept and handed down when stamping ends; bytes already read and
    // stamped are the first any reader gets.
    void setStamping(int port, bool on, Arrived arrived = {});
    // Whether pieces are stamped as they come (the routines give notices).
    bool stamping() const { return m_on && m_notified; }
    // Reads what the routines hold now (a notice may be late).
    void catchUp();

    int sio_open(int port) override;
    void sio_openlater(int port, std::function<void(int result)> done) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override { return m_io->sio_ioctl(port, baudCode, mode); }
    int sio_flowctrl(int port, int mode) override { return m_io->sio_flowctrl(port, mode); }
    int sio_DTR(int port, int level) override { return m_io->sio_DTR(port, level); }
    int sio_RTS(int port, int level) override { return m_io->sio_RTS(port, level); }
    int sio_getbaud(int port) override { return m_io->sio_getbaud(port); }
    int sio_SetWriteTimeouts(int port, int ms) override { return m_io->sio_SetWriteTimeouts(port, ms); }
    int sio_GetWriteTimeouts(int port, int &ms) override { return m_io->sio_GetWriteTimeouts(port, ms); }
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;
    QString sio_device(int port) const override { return m_io->sio_device(port); }
    bool sio_present(int port) override { return m_io->sio_present(port); }
    QString sio_lasterror(int port) const override { return m_io->sio_lasterror(port); }
    QString sio_describe(int port) const override { return m_io->sio_describe(port); }
    PortProbe sio_probe(int port) override { return m_io->sio_probe(port); }
    void sio_refresh() override { m_io->sio_refresh(); }
    QVector<SurveyedPort> sio_survey() override { return m_io->sio_survey(); }
    bool sio_resurvey(std::function<void()> fresh) override { return m_io->sio_resurvey(std::move(fresh)); }
    bool sio_exists(int port) const override { return m_io->sio_exists(port); }
    int sio_notify(int port, std::function<void()> ready) override;
    int sio_delayus(int port) override { return m_io->sio_delayus(port); }

private:
    void listen();
    void opened(int port, int result);
    void forgetPending();
    qsizetype pendingSize() const { return m_pending.size() - m_taken; }
    // Reads everything the routines hold into the bytes kept for the reader.
    void pull();

    std::shared_ptr<SerialIo> m_io;
    std::function<qint64()> m_clock;
    Arrived m_arrived;
    int m_port = 0;
    bool m_on = false;
    bool m_notified = false;
    bool m_inIo = false;       // inside a routine that may call the notice back
    QByteArray m_pending;      // read and stamped; the first m_taken bytes are taken
    qsizetype m_taken = 0;
    int m_error = 0;           // a failed read of ours, for the next reader
    // A reader's own notice, kept while stamping.
    int m_readerPort = 0;
    std::function<void()> m_readerReady;
};

} // namespace kt::link
