#pragma once
// Polling every module of a line in turn: each station's live value and
// device temperature, one request after another, a round starting every
// `intervalMs` or as soon as the one before is over when it took longer
// (0: one round after another, as fast as the line allows). What the table of
// a survey keeps up to date, and how fast it can.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

#include "link/link.h"

namespace kt {

struct BusReading
{
    int station = 0;
    link::Answer live;
    link::Answer temperature;
};

class BusPoll : public QObject
{
    Q_OBJECT
public:
    BusPoll(link::Link &link, QVector<int> stations, int intervalMs, QObject *parent = nullptr);
    ~BusPoll() override;

    void start();
    // Ends after the request out; stopped() follows.
    void stop();
    bool running() const { return m_running; }
    int rounds() const { return m_rounds; }
    // From the next round on.
    void setIntervalMs(int intervalMs) { m_intervalMs = intervalMs; }
    int intervalMs() const { return m_intervalMs; }

    // The shortest round the line allows for `modules` modules at `rate`
    // with the module's `turnaroundUs`: two requests of 8 bytes and two
    // answers of 7 each (9600: 2 × (8.3 + 7.3) ms + 2 turnarounds).
    static qint64 LineLimitRoundUs(int modules, qint32 rate, qint64 turnaroundUs);

signals:
    void polled(const kt::BusReading &reading);
    void roundDone(int round);
    void stopped();

private:
    void next();
    void ask(quint16 address);

    link::Link &m_link;
    QVector<int> m_stations;
    int m_intervalMs = 0;
    int m_index = 0;
    int m_rounds = 0;
    bool m_running = false;
    bool m_stopping = false;
    BusReading m_current;
    QTimer m_round;
    QElapsedTimer m_roundClock;
};

} // namespace kt

Q_DECLARE_METATYPE(kt::BusReading)
