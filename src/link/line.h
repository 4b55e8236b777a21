#pragma once
// The owner of an open line. Every user of the port (the window's classic
// buttons, its tools, the trend, the search) asks through it; nothing else
// opens, closes, re-rates, writes to or drains the port.
//
// It holds the connection (cComm: the open, the close, the classic 50 ms
// poll) and the request/answer layer (Link) on the same port, and hands the
// line to one kind of exchange at a time:
// - classic: the connection's poll reads the line and the classic reply
//   cycle (ClassicCycle: its 100 ms silence, reply timer and tracker) takes
//   what comes, with the verdicts of the layer's judge, which hears every
//   piece as it arrives (ArrivalStampedIo).
//   Classic presses overlap as they always have; the line is the classic
//   cycle's until that cycle says it awaits nothing (classicIdle()).
// - complete on length: the poll rests and the layer reads the line itself,
//   completing each request the moment its answer's length is in, with its
//   judge's shadows for late, doubled and unasked frames.
// Turns that cannot start at once wait in one queue, in the order asked.
//
// The open never holds up the caller: a device is opened on a thread of its
// own and the line is open when the outcome is in (a device that does not
// answer in time is refused, as unavailable). Turns asked for meanwhile wait
// in the queue until then.
//
// Every rate change goes through changeRate(): the rate question's follow,
// the tools' reopen, a search's move to the rate it found. rate() is the
// rate the line really runs at, the one source for the status line, the
// record's header and the next request.
//
// One stream of events (lineEvent()) tells what happened on the line, whoever
// asked: the layer's own events, the classic cycle's sends, and the
// outcomes the classic cycle reports back through note().
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "link/lineevent.h"
#include "link/link.h"
#include "serial/tickcount.h"

namespace kt {
class cComm;
class SerialIo;
}

namespace kt::link {

class ClassicCycle;
class ArrivalStampedIo;

class Line : public QObject
{
    Q_OBJECT
public:
    enum class Policy {
        Classic,   // the poll, the silence, the reply timer, the tracker
        OnLength,  // the layer: complete when the expected length is in
    };
    using Granted = std::function<void()>;

    // `io` defaults to no ports at all; `clock` is the classic cycle's tick
    // (GetTickCount by default). The layer's own clock is set with
    // link()->setClock().
    explicit Line(std::shared_ptr<SerialIo> io = {}, TickSource clock = {}, QObject *parent = nullptr);
    ~Line() override;

    cComm *comm() const { return m_comm.get(); }
    SerialIo *io() const;
    // The layer on this line. Only the holder of an on-length turn sends
    // through it.
    Link *link() const { return m_link.get(); }
    // The classic poll's timer.
    QTimer *pollTimer() const { return m_poll; }
    // The classic reply cycle on this line (the buttons' requests).
    ClassicCycle *classic() const { return m_classic; }

    // Opens `port` at `rate` without waiting for the device: `done` gets
    // cComm's result (OpenComm's codes) once the open is over, from inside
    // this call where the routines answer at once, else later from the
    // event loop; opened() comes first on success. Opening another port
    // forgets everything learnt of the old one. A close() before the open
    // is over gives it up: `done` is then never called.
    using OpenDone = std::function<void(qint32 result)>;
    void open(qint32 port, qint32 rate, OpenDone done = {});
    // Gives an open under way up, or closes the open line.
    void close();
    // The one path for every change of the line's rate: the port closed
    // and opened again at it, also when it is closed now (the port of a
    // batch's last module went away with it; the next one comes there).
    // `done` is told, as for open(), whether it opened at `rate` (when not,
    // the line is closed).
    using RateDone = std::function<void(bool open)>;
    void changeRate(qint32 rate, RateDone done = {});
    // An open (or a rate change's reopen) is under way.
    bool opening() const;
    bool isOpen() const;
    qint32 port() const;
    // The rate the open line runs at, as the connection was last set to
    // (whoever set it); 0 while closed.
    qint32 rate() const;

    // For a front end with no classic cycle (the command-line tool): the
    // poll never runs, and the layer reads the line between turns too, so
    // late answers and the module's own frames are judged as they come and
    // their period is learnt. Set before the first open.
    void setLayerOnly();
    // The layer's timing at the start of every turn, which a job may change
    // for its own turn only.
    void setTiming(const Timing &timing) { m_timing = timing; m_link->setTiming(timing); }
    const Timing &timing() const { return m_timing; }

    // Whether the classic cycle still awaits something (an answer, a frame
    // being collected); an on-length turn starts only when it does not.
    void setClassicBusy(std::function<bool()> busy) { m_classicBusy = std::move(busy); }
    // The classic cycle awaits nothing any more: a waiting turn may start.
    void classicIdle();

    // Asks for a turn; `granted` runs when the line is the asker's (from the
    // event loop, never from inside take()). A classic turn is granted at
    // once unless an on-length turn holds the line or waits before it.
    void take(Policy policy, Granted granted);
    // An on-length turn now, or false while another holds the line.
    // `classic`: the classic cycle judges the answers again and reports its
    // own outcome (see submit()).
    bool hold(bool classic = false);
    // Ends the on-length turn: what the line still holds is judged by the
    // layer (late, unasked or noise), the classic poll resumes, and the next
    // waiting turn starts.
    void give();
    bool held() const { return m_held; }
    // The turn held now wants no monitor line a frame: its events are marked
    // quiet (LineEvent::quiet) until it gives the line back.
    void setQuiet(bool quiet) { m_quiet = m_held && quiet; }
    // No turn holds the line, none waits, and the classic cycle is idle.
    bool free() const;
    int waiting() const { return int(m_turns.size()); }
    // Forgets the turns not yet granted (the user stopped everything).
    void dropWaiting() { m_turns.clear(); }

    // One exchange completing on length, as a turn of its own: queued
    // behind the turns before it; `done` runs with its answer. `classic`:
    // the classic cycle judges the answer again and reports its own outcome
    // (its events are marked so and counted once).
    // `following`: what the asker submits next if this is answered (see
    // Link::start).
    void submit(const Request &request, Link::Done done, bool classic = false,
                const std::optional<Following> &following = std::nullopt);

    // The classic cycle reports what became of its requests.
    void note(LineEvent e);

signals:
    void lineEvent(const kt::link::LineEvent &event);
    void opened();
    void closed();
    void rateChanged(qint32 rate);
    // The device failed or went away; the line is closed.
    void lost(const QString &device, const QString &reason);
    // No turn holds the line and none waits.
    void released();

private:
    struct Turn
    {
        Policy policy;
        Granted granted;
    };
    void grantNext();
    void scheduleGrant();
    void startHeld();
    void forward(const LineEvent &e);
    // The open is over and succeeded: the layer starts afresh on the line.
    void startOnLine(qint32 rate);

    void stampArrivals();

    // Declared first, gone last: the connection and the layer read through it.
    std::shared_ptr<ArrivalStampedIo> m_stamped;
    std::unique_ptr<cComm> m_comm;
    std::unique_ptr<Link> m_link;
    QTimer *m_poll = nullptr;
    ClassicCycle *m_classic = nullptr;
    TickSource m_clock;
    std::function<bool()> m_classicBusy;
    QVector<Turn> m_turns;
    bool m_held = false;
    bool m_quiet = false;   // the turn held now: see setQuiet()
    bool m_grantScheduled = false;
    bool m_classicExchange = false;   // the layer's exchange out is judged by the classic cycle
    bool m_layerOnly = false;
    Timing m_timing;
};

} // namespace kt::link
