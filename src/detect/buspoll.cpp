/*
 * Polls stations by chaining callbacks: next() picks a station, ask() reads its live value and
 * then its temperature, and the second answer emits polled() and calls next() again. One request
 * of the poller is therefore out at a time. Past the last station, the single-shot m_round timer
 * waits out the interval and starts over at index 0.
 */
#include "detect/buspoll.h"

#include "protocol/registers.h"

#include <algorithm>

namespace kt {

BusPoll::BusPoll(link::Link &link, QVector<int> stations, int intervalMs, QObject *parent)
    : QObject(parent), m_link(link), m_stations(std::move(stations)), m_intervalMs(intervalMs)
{
    m_round.setSingleShot(true);
    m_round.setTimerType(Qt::PreciseTimer);
    connect(&m_round, &QTimer::timeout, this, [this] {
        m_index = 0;
        m_roundClock.start();
        next();
    });
}

BusPoll::~BusPoll()
{
    // The callback given to the link captures `this`; the link must outlive this object.
    if (m_running)
        m_link.cancelAll();
}

qint64 BusPoll::LineLimitRoundUs(int modules, qint32 rate, qint64 turnaroundUs)
{
    const qint64 one = modbus::lineTimeUs(modbus::kRequestBytes, rate) + modbus::lineTimeUs(7, rate) + turnaroundUs;
    return qint64(modules) * 2 * one;
}

void BusPoll::start()
{
    if (m_running || m_stations.isEmpty())
        return;
    m_running = true;
    m_stopping = false;
    m_rounds = 0;
    m_round.start(0);
}

void BusPoll::stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    // An active timer means no request is out, so no callback would come to emit stopped().
    if (m_round.isActive()) {
        m_round.stop();
        m_running = false;
        emit stopped();
    }
}

void BusPoll::next()
{
    if (m_stopping) {
        m_running = false;
        emit stopped();
        return;
    }
    if (m_index >= m_stations.size()) {
        ++m_rounds;
        emit roundDone(m_rounds);
        // A receiver of roundDone() may have called stop(); without this check stopped() would
        // wait for the interval to end.
        if (m_stopping) {
            m_running = false;
            emit stopped();
            return;
        }
        // With an interval of 1000 ms, a round of 300 ms leaves 700, and one of 1200 leaves 0.
        m_round.start(int(std::max<qint64>(0, m_intervalMs - m_roundClock.elapsed())));
        return;
    }
    m_current = BusReading{};
    m_current.station = m_stations.at(m_index);
    ask(reg::kLive);
}

void BusPoll::ask(quint16 address)
{
    m_link.submit(link::Request::read(address, 1, static_cast<quint8>(m_current.station)),
                  [this, address](const link::Answer &a) {
                      if (address == reg::kLive) {
                          m_current.live = a;
                          return ask(reg::kTemperature);
                      }
                      m_current.temperature = a;
                      emit polled(m_current);
                      ++m_index;
                      next();
                  });
}

} // namespace kt
