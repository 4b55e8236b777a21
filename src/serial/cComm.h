#pragma once
// The connection: the program's only access to a serial port. It opens one
// port at a fixed line setting (8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS raised), writes frames with a write timeout suited to
// the rate, and collects received bytes by polling. A received frame is
// complete when the line has been silent for more than FrameGapMs, counted
// from the poll that read its last bytes; OnComm then announces it.
//
// Everything runs on the UI thread. Events are signals delivered directly
// (synchronously) to every subscriber in the order they connected.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <chrono>
#include <functional>
#include <memory>

#include "serial/sio.h"
#include "serial/tickcount.h"

namespace kt {

// Polling period of the receive timer.
constexpr std::chrono::milliseconds kPollInterval{50};
// Silence that ends a received frame, counted from the poll that read the
// last bytes. Modbus ends a frame after 3.5 characters of silence and lets a
// sender pause at most 1.5 characters inside one (10 bits a character: 3.6
// and 1.6 ms at 9600 baud, 58 and 25 ms at 600, 117 and 50 ms at 300). So
// 100 ms is more than the 3.5 characters from 600 baud up; at 300, the
// module's slowest rate, it is less, but still twice the longest pause a
// frame may hold, so no frame is cut in two. Frames that follow each other
// closer than this are taken as one.
constexpr std::chrono::milliseconds kFrameGap{100};
// Floors of the write timeouts: after opening, and for one write.
constexpr std::chrono::milliseconds kOpenWriteTimeoutFloor{100};
constexpr std::chrono::milliseconds kSendWriteTimeoutFloor{512};
// How often an idle open port checks that its device is still there. An
// unplugged USB adapter may report nothing at all, so the connection asks;
// twice a second notices within one second without costing anything.
constexpr std::chrono::milliseconds kPresenceCheckInterval{500};
// While the receive buffer is full, bytes beyond it are dropped anyway; a
// poll then reads and drops up to this much more, so a flooding line is
// drained at once instead of 1024 bytes a poll and a reply after the flood
// is not held up behind a backlog. 64 KiB covers 50 ms at 921600 baud
// (92 kB/s) with room to spare.
constexpr int kFloodDrainPerPoll = 64 * 1024;
// Scratch size of one read and bound of the receive buffer.
constexpr int kReadBufSize = 1024;
constexpr int kRxBufSize = 20480;

class cComm : public QObject
{
    Q_OBJECT
public:
    // Result codes of OpenComm.
    enum OpenResult : qint32 { Opened = 0, Refused = 1, AlreadyOpen = 2, BadRate = 3 };

    // `io` defaults to no ports at all (NoSerialIo): the program passes the
    // system's routines in, so a connection built without them touches no
    // device. `clock` defaults to GetTickCount.
    explicit cComm(std::shared_ptr<SerialIo> io = {}, TickSource clock = {},
                   QObject *parent = nullptr);
    ~cComm() override;

    // Disables the timer, sets it to 50 ms and keeps it as the polling timer.
    void InitObject(QTimer *oFrmTimer);

    // The port numbers that can be opened, rising; entries at and above the
    // count hold 0. Only call while no port is open: it closes every number.
    qint32 GetComPortList(QVector<qint32> &outComPortList);
    // Every port number with a device behind it, rising, with what trying to
    // open it found (usable, or why not). Only call while no port is open.
    QVector<std::pair<qint32, PortProbe>> ProbeComPorts();

    qint32 OpenComm(qint32 ComPort, qint32 Baudrate);
    // Beyond the classic routines: the same open without waiting for the
    // device. `done` gets OpenComm's result when the open is over: from
    // inside this call for AlreadyOpen, BadRate and routines that answer at
    // once, else later from the event loop (a device that does not answer
    // in time is Refused, LastOpenError saying so). Meanwhile Opening() is
    // true, and OpenComm and OpenCommLater say AlreadyOpen. CloseComm gives
    // the open up: `done` is then never called.
    using OpenDone = std::function<void(qint32 result)>;
    void OpenCommLater(qint32 ComPort, qint32 Baudrate, OpenDone done);
    bool Opening() const { return m_Opening; }
    // Beyond the classic routines: the open port to another rate, without
    // closing it (a close and an open cost a device round trip each, and
    // some adapters drop their lines for a moment). The same results as
    // OpenComm: Opened, Refused (not open, or the device would not take
    // it), BadRate. Bytes still pending belong to the old rate and are
    // dropped.
    qint32 SetRate(qint32 Baudrate);
    void CloseComm();
    // Writes the whole frame; returns the bytes written, negative when the
    // write failed (LastSendError then says why).
    qint32 SendData(const QByteArray &arrData);
    QByteArray GetData();

    bool PortOpen() const { return m_PortOpen; }
    qint32 DataLen() const { return m_DataLen; }

    qint32 PortNo() const { return m_PortNo; }
    qint16 BaudCode() const { return m_BaudCode; }
    bool FrameDone() const { return m_FrameDone; }
    quint32 LastRxTick() const { return m_LastRxTick; }
    // Tick of the poll that read the first of the bytes now waiting (those
    // GetData would take); meaningful while DataLen() > 0.
    quint32 FirstRxTick() const { return m_FirstRxTick; }
    // Tick of the poll that read the first bytes of the frame now being
    // collected (or last completed): where OnComm's frame began.
    quint32 FrameStartTick() const { return m_FrameStartTick; }
    // Milliseconds since the poll that read the first byte of the data now
    // pending (0 when nothing is pending): a received frame is stamped with
    // the time it began to arrive, not the time it was decoded.
    quint32 MsSinceFirstRx() const { return m_DataLen > 0 ? TicksSince(m_FirstRxTick, m_clock()) : 0; }
    qint32 FrameGapMs() const { return m_FrameGapMs; }
    QTimer *oTimer() const { return m_oTimer; }
    SerialIo *io() const { return m_io.get(); }

    // The device behind the port in use, and why the last open was refused
    // (empty after a successful open).
    QString DeviceName() const;
    QString LastOpenError() const { return m_LastOpenError; }
    QString LastSendError() const { return m_LastSendError; }

public slots:
    // One tick of the polling timer; tests call it directly.
    void PollTick();

signals:
    void OnComm();
    void OnSend(const QByteArray &SendBytes);
    // The open port's device failed or went away; the connection has closed
    // the port itself. `device` names it, `reason` says what the system said.
    void OnLost(const QString &device, const QString &reason);

private:
    // The open's steps before the device is asked (-1: go on) and after it
    // answered with `sioResult`; the same for both opens.
    qint32 BeginOpen(qint32 ComPort, qint32 Baudrate);
    qint32 FinishOpen(int sioResult);
    bool ConfigurePort();
    void dropPort(const QString &reason);
    bool deviceGone();
    void noteOpenError(const QString &why);

    std::shared_ptr<SerialIo> m_io;
    TickSource m_clock;

    qint32 m_PortNo = 1;
    qint16 m_BaudCode = 12;
    qint16 m_ParityCode = 0;
    qint16 m_DataBitsCode = 3;
    qint16 m_StopBitsCode = 0;
    qint16 m_HwFlow = 0;
    qint16 m_SwFlow = 0;
    qint16 m_DtrState = 1;
    qint16 m_RtsState = 1;
    qint32 m_FrameGapMs = static_cast<qint32>(kFrameGap.count());
    bool m_FrameDone = true;
    quint32 m_LastRxTick = 0;
    quint32 m_FirstRxTick = 0;
    quint32 m_FrameStartTick = 0;
    QByteArray m_ReadBuf;
    QByteArray m_RxBuf;
    qint32 m_DataLen = 0;
    bool m_PortOpen = false;
    bool m_Opening = false;
    quint64 m_OpenGeneration = 0;   // an open given up reports to no one
    QPointer<QTimer> m_oTimer;
    QString m_LastOpenError;
    QString m_LastSendError;
    quint32 m_LastPresenceCheck = 0;
};

} // namespace kt
