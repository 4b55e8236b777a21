#pragma once
// The fast search: every port probed at the same time (they are independent
// lines), each through its rates most likely first, each stopping at its
// first real answer (CRC-valid, not an echo of the probe). The probe is the
// classic search's five-register read; an answer is followed by a read of
// the input type, so that the live value in it can be scaled.
//
// It runs inside the event loop and never waits in a call: start() returns
// at once and finished() follows. Each port gets a connection of its own on
// the serial routines given, and is closed again when its probing ends.
#include <QObject>
#include <QStringList>
#include <QVector>
#include <memory>

#include "link/link.h"

namespace kt {

class SerialIo;

// The rates tried on each port, most likely first.
QVector<qint32> FastScanRates();

// The allowance for the module's turnaround while searching. The module
// answers within a few milliseconds and a USB adapter adds up to its 16 ms
// latency timer; 50 ms covers both with room, where the full 100 ms bound
// of single requests would make a silent port cost 1.8 s over the ten rates
// instead of 1.3 s.
constexpr int kFastScanTurnaroundMs = 50;

struct FastScanPort
{
    int number = 0;             // COM number
    bool opened = false;        // opened at some rate
    QString openReason;         // why it could not be opened at all
    qint32 rate = 0;            // 0: nothing answered
    link::Answer answer;        // the probe's answer
    int inputPosition = -1;     // read after the probe; -1 unknown
    QStringList tried;          // "9600: no answer", ... (English, for the tool)
    bool done = false;
    bool stopped = false;       // given up before its end (a module answered elsewhere)
};

class FastScan : public QObject
{
    Q_OBJECT
public:
    // `timeoutMs` > 0 replaces the deadline computed from the rate.
    FastScan(std::shared_ptr<SerialIo> io, const QVector<int> &ports, const QVector<qint32> &rates,
             int timeoutMs = 0, QObject *parent = nullptr);
    ~FastScan() override;

    // The others are given up as soon as one port has found a module.
    void setStopAtFirst(bool stop) { m_stopAtFirst = stop; }
    void start();
    // Gives everything up now, every port closed; finished() follows.
    void stop();
    bool running() const { return m_running; }

    const QVector<FastScanPort> &results() const { return m_results; }
    // The first port that found a module, or nullptr.
    const FastScanPort *found() const;

signals:
    // One rate of one port tried: answered, or not (refused: the port does
    // not take the rate, or the device would not open).
    void probed(int port, qint32 rate, const kt::link::Answer &answer);
    void refused(int port, qint32 rate, const QString &reason);
    // The port cannot change its rate (a raw TCP serial server): it was
    // probed at `rate` only.
    void fixedRate(int port, qint32 rate);
    // Every frame, for a trace.
    void sent(int port, qint32 rate, const QByteArray &frame);
    void received(int port, qint32 rate, const QByteArray &bytes);
    void finished();

private:
    class Prober;
    void proberDone();

    std::shared_ptr<SerialIo> m_io;
    QVector<FastScanPort> m_results;
    QVector<qint32> m_rates;
    int m_timeoutMs = 0;
    bool m_stopAtFirst = false;
    bool m_running = false;
    int m_left = 0;
    std::vector<std::unique_ptr<Prober>> m_probers;
};

} // namespace kt
