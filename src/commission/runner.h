#pragma once
// Carries a Job's actions out on a request/answer link, inside the event
// loop: nothing here waits, each step follows from the link's answer or a
// timer. The owner reopens the port (it owns the connection) through the
// callback given.
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "commission/job.h"
#include "link/link.h"

namespace kt::commission {

// The station the module answers at once `request` has been answered with
// `answer`: the new address after a confirmed write of the station register
// sent to a station; empty for everything else (a write at station 0 leaves
// station 0 reaching the module).
std::optional<int> StationAfter(const link::Request &request, const link::Answer &answer);

class Runner : public QObject
{
    Q_OBJECT
public:
    // Closes the port and opens it again at the rate, and tells `opened`
    // whether it is open (at once, or later when the device answers).
    using Opened = std::function<void(bool open)>;
    using Reopen = std::function<void(qint32 rate, Opened opened)>;

    Runner(link::Link *link, Reopen reopen, QObject *parent = nullptr);

    // Starts `job` (not owned; it must live until finished()). False while
    // another job runs.
    bool run(Job *job);
    // Ends the running job at once: its outstanding request is given up and
    // no more actions are taken. finished(true) follows from the event loop.
    void stop();
    bool running() const { return m_job != nullptr; }
    // The station the jobs' requests go to (their own are for station 0);
    // a confirmed change of the module's station is followed, and said by
    // stationFollowed().
    void setStation(int station) { m_station = station; }
    int station() const { return m_station; }

signals:
    // Every request the job sends, and every answer, for the monitor.
    void sent(const QByteArray &frame);
    void answer(const kt::link::Request &request, const kt::link::Answer &answer);
    // The same once the job has taken the answer, before its next step:
    // stop() here ends the job there.
    void taken(const kt::link::Request &request, const kt::link::Answer &answer);
    void finished(bool stopped);
    void stationFollowed(int station);

private:
    void take(const Action &action);
    void answered(const link::Answer &a);
    void end(bool stopped);

    link::Link *m_link;
    link::Timing m_timing;   // the link's own, restored for every request
    Reopen m_reopen;
    Job *m_job = nullptr;
    int m_station = 0;
    link::Request m_request;
    QTimer m_pause;
    quint64 m_generation = 0;
};

} // namespace kt::commission
