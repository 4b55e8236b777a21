#include "serial/cComm.h"

#include <QCoreApplication>

#include "codec/rounding.h"
#include "serial/ratetable.h"
#include "serial/seriallog.h"

namespace kt {

cComm::cComm(std::shared_ptr<SerialIo> io, TickSource clock, QObject *parent)
    : QObject(parent), m_io(std::move(io)), m_clock(std::move(clock))
{
    if (!m_io)
        m_io = std::make_shared<NoSerialIo>();
    if (!m_clock)
        m_clock = &GetTickCount;
    m_ReadBuf = QByteArray(kReadBufSize, '\0');
    m_RxBuf = QByteArray(kRxBufSize, '\0');
}

cComm::~cComm()
{
    if (m_oTimer) {
        m_oTimer->stop();
        disconnect(m_oTimer, nullptr, this, nullptr);
    }
    CloseComm();
}

void cComm::InitObject(QTimer *oFrmTimer)
{
    if (m_oTimer)
        disconnect(m_oTimer, nullptr, this, nullptr);
    m_oTimer = oFrmTimer;
    if (!m_oTimer)
        return;
    m_oTimer->stop();
    m_oTimer->setInterval(kPollInterval);
    connect(m_oTimer, &QTimer::timeout, this, &cComm::PollTick);
}

qint32 cComm::GetComPortList(QVector<qint32> &outComPortList)
{
    outComPortList = QVector<qint32>(kMaxPortNumber, 0);
    qint32 count = 0;
    for (qint32 port = 1; port <= kMaxPortNumber; ++port) {
        if (m_io->sio_open(port) == sio::kOk)
            outComPortList[count++] = port;
        m_io->sio_close(port);
    }
    return count;
}

QVector<std::pair<qint32, PortProbe>> cComm::ProbeComPorts()
{
    QVector<std::pair<qint32, PortProbe>> out;
    for (qint32 port = 1; port <= kMaxPortNumber; ++port) {
        PortProbe p = m_io->sio_probe(port);
        if (p.exists())
            out.append({port, p});
    }
    return out;
}

qint32 cComm::OpenComm(qint32 ComPort, qint32 Baudrate)
{
    const qint32 early = BeginOpen(ComPort, Baudrate);
    if (early >= 0)
        return early;
    return FinishOpen(m_io->sio_open(m_PortNo));
}

void cComm::OpenCommLater(qint32 ComPort, qint32 Baudrate, OpenDone done)
{
    const qint32 early = BeginOpen(ComPort, Baudrate);
    if (early >= 0) {
        done(early);
        return;
    }
    m_Opening = true;
    const quint64 generation = ++m_OpenGeneration;
    const QPointer<cComm> self(this);
    m_io->sio_openlater(m_PortNo, [self, generation, done = std::move(done)](int sioResult) {
        if (!self || generation != self->m_OpenGeneration || !self->m_Opening)
            return;
        self->m_Opening = false;
        done(self->FinishOpen(sioResult));
    });
}

qint32 cComm::BeginOpen(qint32 ComPort, qint32 Baudrate)
{
    if (m_PortOpen || m_Opening)
        return AlreadyOpen;
    m_PortNo = ComPort;
    const qint32 code = LookupBaudCode(Baudrate);
    if (code == -1) {
        noteOpenError(QCoreApplication::translate("serial", "不支持波特率 %1").arg(Baudrate));
        return BadRate;
    }
    m_BaudCode = static_cast<qint16>(code);
    if (m_oTimer)
        m_oTimer->stop();
    return -1;
}

qint32 cComm::FinishOpen(int sioResult)
{
    if (sioResult != sio::kOk) {
        noteOpenError(m_io->sio_lasterror(m_PortNo));
        m_io->sio_close(m_PortNo);
        return Refused;
    }
    if (!ConfigurePort()) {
        noteOpenError(m_io->sio_lasterror(m_PortNo));
        m_io->sio_close(m_PortNo);
        return Refused;
    }
    // Bytes still pending from an earlier port or rate belong to nothing
    // that will be asked on this one; left in place they would be glued in
    // front of the first reply and make it fail its check.
    m_DataLen = 0;
    m_FrameDone = true;
    m_LastOpenError.clear();
    m_PortOpen = true;
    m_LastPresenceCheck = m_clock();
    if (m_oTimer)
        m_oTimer->start();
    qCInfo(lcSerial).noquote()
        << QStringLiteral("COM%1 opened: %2 at %3 baud").arg(m_PortNo).arg(DeviceName()).arg(RateForCode(m_BaudCode));
    return Opened;
}

bool cComm::ConfigurePort()
{
    const int mode = m_ParityCode | m_DataBitsCode | m_StopBitsCode;
    if (m_io->sio_ioctl(m_PortNo, m_BaudCode, mode) != sio::kOk)
        return false;
    const int flow = (m_HwFlow == 1 ? sio::kFlowRtsCts : 0) | (m_SwFlow == 1 ? sio::kFlowXonXoff : 0);
    if (m_io->sio_flowctrl(m_PortNo, flow) != sio::kOk)
        return false;
    if (m_io->sio_DTR(m_PortNo, m_DtrState) != sio::kOk)
        return false;
    if (m_HwFlow == 0 && m_io->sio_RTS(m_PortNo, m_RtsState) != sio::kOk)
        return false;
    // Three bit-times, each rounded to whole milliseconds and at least 1 ms,
    // never below the floor: 3 ms at 9600 baud, 60 ms at the table's slowest
    // rate (50 baud, 20 ms a bit), so with every rate it is the 100 ms floor.
    const int baud = m_io->sio_getbaud(m_PortNo);
    qint32 t = static_cast<qint32>(kOpenWriteTimeoutFloor.count());
    if (baud > 0) {
        t = RoundHalfEvenToInt(1000.0 / baud);
        if (t < 1)
            t = 1;
        t *= 3;
        if (t < kOpenWriteTimeoutFloor.count())
            t = static_cast<qint32>(kOpenWriteTimeoutFloor.count());
    }
    m_io->sio_SetWriteTimeouts(m_PortNo, t);
    return true;
}

qint32 cComm::SetRate(qint32 Baudrate)
{
    if (!m_PortOpen)
        return Refused;
    const qint32 code = LookupBaudCode(Baudrate);
    if (code == -1) {
        noteOpenError(QCoreApplication::translate("serial", "不支持波特率 %1").arg(Baudrate));
        return BadRate;
    }
    const qint16 was = m_BaudCode;
    m_BaudCode = static_cast<qint16>(code);
    if (m_io->sio_ioctl(m_PortNo, m_BaudCode, m_ParityCode | m_DataBitsCode | m_StopBitsCode) != sio::kOk) {
        noteOpenError(m_io->sio_lasterror(m_PortNo));
        m_BaudCode = was;
        return Refused;
    }
    m_DataLen = 0;
    m_FrameDone = true;
    m_LastOpenError.clear();
    return Opened;
}

void cComm::CloseComm()
{
    // An open under way is given up with the close: its outcome, whenever
    // it comes, is no one's.
    m_Opening = false;
    ++m_OpenGeneration;
    m_io->sio_close(m_PortNo);
    m_PortOpen = false;
}

qint32 cComm::SendData(const QByteArray &arrData)
{
    int saved = 0;
    m_io->sio_GetWriteTimeouts(m_PortNo, saved);
    // A bit's time in milliseconds, at least 1 ms, times 512: 512 ms from
    // 1200 baud up (0.83 ms a bit and less), 853 ms at 600, 1707 ms at 300
    // (3.33 ms a bit); an 8-byte request takes 267 ms at 300.
    const int baud = m_io->sio_getbaud(m_PortNo);
    qint32 t = static_cast<qint32>(kSendWriteTimeoutFloor.count());
    if (baud > 0) {
        double ms = 1000.0 / baud;
        if (ms < 1)
            ms = 1;
        t = RoundHalfEvenToInt(ms * 256 * 2);
    }
    m_io->sio_SetWriteTimeouts(m_PortNo, t);
    const int written = m_io->sio_write(m_PortNo, arrData.constData(), static_cast<int>(arrData.size()));
    m_io->sio_SetWriteTimeouts(m_PortNo, saved);
    // Raised whether or not the write went through, as the monitor shows
    // what was sent; a failed write on an open port means the device went.
    m_LastSendError.clear();
    if (written < 0) {
        m_LastSendError = m_io->sio_lasterror(m_PortNo);
        if (m_LastSendError.isEmpty())
            m_LastSendError = QCoreApplication::translate("serial", "写入失败");
    }
    const QPointer<cComm> self(this);
    emit OnSend(arrData);
    // A receiver may release the connection from inside its OnSend.
    if (!self)
        return written;
    if (written < 0 && m_PortOpen && !m_io->sio_present(m_PortNo))
        dropPort(m_LastSendError);
    return written;
}

QByteArray cComm::GetData()
{
    QByteArray copy = m_RxBuf.left(m_DataLen == 0 ? 1 : m_DataLen);
    m_DataLen = 0;
    return copy;
}

void cComm::noteOpenError(const QString &why)
{
    // Always name the device, whatever the layer below said.
    const QString dev = DeviceName();
    m_LastOpenError = why.contains(dev) ? why : QStringLiteral("%1: %2").arg(dev, why);
    qCInfo(lcSerial).noquote() << QStringLiteral("COM%1 refused: %2").arg(m_PortNo).arg(m_LastOpenError);
}

QString cComm::DeviceName() const
{
    const QString dev = m_io->sio_device(m_PortNo);
    return dev.isEmpty() ? QStringLiteral("COM%1").arg(m_PortNo) : dev;
}

void cComm::dropPort(const QString &reason)
{
    const QString device = DeviceName();
    CloseComm();
    qCInfo(lcSerial).noquote() << QStringLiteral("COM%1 lost: %2 (%3)").arg(m_PortNo).arg(device, reason);
    emit OnLost(device, reason);
}

// True when the device has gone, checked at most every
// kPresenceCheckInterval; false between checks.
bool cComm::deviceGone()
{
    const quint32 now = m_clock();
    if (TicksSince(m_LastPresenceCheck, now) < static_cast<quint32>(kPresenceCheckInterval.count()))
        return false;
    m_LastPresenceCheck = now;
    return !m_io->sio_present(m_PortNo);
}

void cComm::PollTick()
{
    const int n = m_io->sio_read(m_PortNo, m_ReadBuf.data(), kReadBufSize);
    if (n > 0) {
        // Bytes beyond the buffer's bound are dropped; the buffer keeps the
        // first kRxBufSize until GetData takes them.
        if (m_DataLen == 0)
            m_FirstRxTick = m_clock();
        const int room = kRxBufSize - m_DataLen;
        const int take = n < room ? n : room;
        if (take > 0) {
            std::copy_n(m_ReadBuf.constData(), take, m_RxBuf.data() + m_DataLen);
            m_DataLen += take;
        }
        if (m_DataLen == kRxBufSize && n == kReadBufSize) {
            for (int drained = 0; drained < kFloodDrainPerPoll;) {
                const int more = m_io->sio_read(m_PortNo, m_ReadBuf.data(), kReadBufSize);
                if (more <= 0)
                    break;
                drained += more;
            }
        }
        if (m_FrameDone)
            m_FrameStartTick = m_clock();
        m_FrameDone = false;
        m_LastRxTick = m_clock();
    } else if (m_PortOpen && (n < 0 || deviceGone())) {
        // The device failed or is gone (an unplugged adapter may only ever
        // return zero bytes): close the port rather than poll a dead handle.
        QString why = m_io->sio_lasterror(m_PortNo);
        if (why.isEmpty())
            why = QCoreApplication::translate("serial", "设备已移除");
        const QPointer<cComm> self(this);
        dropPort(why);
        if (!self)
            return;
    }
    if (!m_FrameDone && TicksSince(m_LastRxTick, m_clock()) > static_cast<quint32>(m_FrameGapMs)) {
        m_FrameDone = true;
        emit OnComm();
    }
}

} // namespace kt
