#include "link/line.h"

#include <QCoreApplication>

#include <QMetaObject>

#include "link/classiccycle.h"
#include "link/arrivalstamped.h"
#include "serial/cComm.h"
#include "serial/ratetable.h"
#include "serial/sio.h"

namespace kt::link {

Line::Line(std::shared_ptr<SerialIo> io, TickSource clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock))
{
    m_stamped = std::make_shared<ArrivalStampedIo>(std::move(io), [this] { return m_link ? m_link->nowUs() : 0; });
    m_comm = std::make_unique<cComm>(m_stamped, m_clock);
    m_poll = new QTimer(this);
    m_poll->setObjectName(QStringLiteral("timerPCComm"));
    m_comm->InitObject(m_poll);
    m_link = std::make_unique<Link>(m_comm->io(), m_comm->PortNo());
    connect(m_link.get(), &Link::lineEvent, this, &Line::forward);
    m_classic = new ClassicCycle(this, m_stamped.get(), m_clock);
    // A turn waiting behind the classic cycle starts once it awaits nothing.
    connect(m_classic, &ClassicCycle::idle, this, &Line::classicIdle);
    connect(m_comm.get(), &cComm::OnSend, this, [this](const QByteArray &frame) {
        // Only what reached the line counts as sent.
        if (!m_comm->LastSendError().isEmpty())
            return;
        LineEvent e;
        e.kind = LineEvent::Sent;
        e.atUs = m_link->nowUs();
        e.bytes = frame;
        e.cycleShows = true;
        emit lineEvent(e);
    });
    connect(m_comm.get(), &cComm::OnLost, this, [this](const QString &device, const QString &reason) {
        m_link->lineLost(reason);
        emit lost(device, reason);
    });
}

Line::~Line()
{
    // Stamping ends first, handing the layer its own notice back; the
    // layer then lets go of it before the connection goes.
    m_stamped->setStamping(m_comm->PortNo(), false);
    m_link.reset();
}

void Line::stampArrivals()
{
    // A line of the layer alone (the command-line tool) has no classic
    // cycle: the layer listens itself.
    if (m_layerOnly)
        return;
    // While the classic cycle has the line, the judge hears each piece the
    // moment it comes.
    m_stamped->setStamping(m_comm->PortNo(), true,
                           [this](const QByteArray &bytes, qint64 atUs) { m_classic->heard(bytes, atUs); });
}

SerialIo *Line::io() const { return m_comm->io(); }

bool Line::isOpen() const { return m_comm->PortOpen(); }

qint32 Line::port() const { return m_comm->PortNo(); }

qint32 Line::rate() const { return m_comm->PortOpen() ? RateForCode(m_comm->BaudCode()) : 0; }

bool Line::opening() const { return m_comm->Opening(); }

void Line::setLayerOnly()
{
    m_layerOnly = true;
    m_stamped->setStamping(m_comm->PortNo(), false);
    m_poll->stop();
    m_comm->InitObject(nullptr);
    m_link->setListening(true);
}

void Line::startOnLine(qint32 rate)
{
    // Another device may be behind the number now: nothing learnt of the
    // one before (its answering station, its own frames) holds.
    m_link->judge().reset(true);
    m_link->lineChanged(rate);
    m_classic->lineReset();
    // The layer reads the line while a turn holds it: the poll stays quiet.
    if (m_held)
        m_poll->stop();
    else
        stampArrivals();
}

void Line::open(qint32 port, qint32 rate, OpenDone done)
{
    const QPointer<Line> self(this);
    m_comm->OpenCommLater(port, rate, [this, self, port, rate, done = std::move(done)](qint32 result) {
        if (!self)
            return;
        if (result == cComm::Opened) {
            m_link->setPort(port);
            startOnLine(rate);
            emit opened();
        }
        // The turns asked for while the device was being opened go now,
        // whatever came of it (a classic press then says the port is not
        // open, as it would have said before).
        if (!m_turns.isEmpty())
            scheduleGrant();
        if (done)
            done(result);
    });
}

void Line::close()
{
    const bool was = m_comm->PortOpen();
    const bool wasOpening = m_comm->Opening();
    // A request still out ends now as a port error: its answer can no longer
    // come, and what is asked next goes to the port opened next.
    if (m_link->busy())
        m_link->lineLost(QCoreApplication::translate("kt::link::Line", "串口已关闭"));
    m_comm->CloseComm();
    if (was)
        emit closed();
    if (wasOpening && !m_turns.isEmpty())
        scheduleGrant();
}

void Line::changeRate(qint32 rate, RateDone done)
{
    // Closed and opened again at the new rate, not changed in place: the
    // device behind the number may have changed meanwhile (the next module
    // of a batch plugged in, an adapter that dropped and came back), and an
    // open finds the one there now.
    const qint32 port = m_comm->PortNo();
    m_comm->CloseComm();
    const QPointer<Line> self(this);
    m_comm->OpenCommLater(port, rate, [this, self, rate, done = std::move(done)](qint32 result) {
        if (!self)
            return;
        const bool open = result == cComm::Opened;
        if (open) {
            startOnLine(rate);
            emit rateChanged(rate);
        } else {
            emit closed();
        }
        if (!m_turns.isEmpty())
            scheduleGrant();
        if (done)
            done(open);
    });
}

bool Line::free() const
{
    return !m_held && m_turns.isEmpty() && !(m_classicBusy && m_classicBusy());
}

void Line::classicIdle()
{
    if (!m_turns.isEmpty())
        scheduleGrant();
}

void Line::take(Policy policy, Granted granted)
{
    // A classic press goes out at once, as it always has, unless the line
    // is given to the layer or someone asked before it.
    if (policy == Policy::Classic && !m_held && m_turns.isEmpty() && !m_comm->Opening()) {
        granted();
        return;
    }
    m_turns.append({policy, std::move(granted)});
    scheduleGrant();
}

bool Line::hold(bool classic)
{
    // The classic cycle's requests still out lapse as unanswered; an answer
    // to one that comes now is judged by the layer (late, given to no one).
    if (m_held || m_comm->Opening())
        return false;
    startHeld();
    m_classicExchange = classic;
    return true;
}

void Line::startHeld()
{
    m_held = true;
    m_classicExchange = false;
    m_poll->stop();
    // The layer reads the line itself now, with the same judge.
    m_stamped->setStamping(m_comm->PortNo(), false);
    m_classic->lineReset();
}

void Line::give()
{
    if (!m_held)
        return;
    m_held = false;
    m_quiet = false;
    m_classicExchange = false;
    // A job's own timing ends with its turn.
    m_link->setTiming(m_timing);
    if (m_comm->PortOpen() && !m_layerOnly) {
        // Whatever the line still holds (a late answer, the module's own
        // frame) belongs to the turn that ended: the layer judges it, and
        // the classic cycle starts from an empty line.
        m_link->drain();
        m_comm->GetData();
        m_poll->start();
    }
    m_classic->lineReset();
    stampArrivals();
    if (m_turns.isEmpty())
        emit released();
    else
        scheduleGrant();
}

void Line::scheduleGrant()
{
    if (m_grantScheduled)
        return;
    m_grantScheduled = true;
    // From the event loop: the one who gave the line back (or the classic
    // cycle reporting itself idle) finishes first.
    QMetaObject::invokeMethod(this, [this] { grantNext(); }, Qt::QueuedConnection);
}

void Line::grantNext()
{
    m_grantScheduled = false;
    const QPointer<Line> self(this);
    // Nothing goes out before the open is over.
    while (self && !m_held && !m_turns.isEmpty() && !m_comm->Opening()) {
        // The layer does not start while the classic cycle awaits an answer
        // or collects a frame: classicIdle() brings it back here.
        if (m_turns.first().policy == Policy::OnLength && m_classicBusy && m_classicBusy())
            return;
        Turn turn = m_turns.takeFirst();
        if (turn.policy == Policy::OnLength)
            startHeld();
        turn.granted();
    }
}

void Line::submit(const Request &request, Link::Done done, bool classic, const std::optional<Following> &following)
{
    take(Policy::OnLength, [this, request, done = std::move(done), classic, following]() mutable {
        m_classicExchange = classic;
        m_link->submit(
            request,
            [this, done = std::move(done)](const Answer &a) {
                give();
                if (done)
                    done(a);
            },
            following);
    });
}

void Line::note(LineEvent e)
{
    e.cycleShows = true;
    if (e.atUs == 0)
        e.atUs = m_link->nowUs();
    emit lineEvent(e);
}

void Line::forward(const LineEvent &e)
{
    if (!m_classicExchange && !m_quiet) {
        emit lineEvent(e);
        return;
    }
    LineEvent marked = e;
    marked.quiet = m_quiet;
    if (!m_classicExchange) {
        emit lineEvent(marked);
        return;
    }
    marked.cycleShows = true;
    marked.counted = e.kind == LineEvent::Sent;
    emit lineEvent(marked);
}

} // namespace kt::link
