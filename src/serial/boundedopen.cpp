#include "serial/boundedopen.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace kt {

namespace {
// Shared by the caller and the trial's thread, and kept alive by whichever
// of the two ends last: an abandoned trial still writes its outcome here.
struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    TrialOpen result;
};

// Opens of one device take turns, across the process. An open given up
// (its caller stopped waiting, or the port was closed meanwhile) goes on
// until the system answers it and holds the device until then; an open of
// the same device started meanwhile, by the fast search right after the
// window's open or the other way round, would be refused as busy and the
// device taken for absent. So each open waits, on its own thread, for the
// one before it to end, at most until its own limit.
class DeviceTurns
{
public:
    static DeviceTurns &instance()
    {
        static DeviceTurns turns;
        return turns;
    }
    // False when `device` was still being opened at `deadline`, or the
    // deadline has passed already (the open's thread started late).
    bool enter(const QString &device, std::chrono::steady_clock::time_point deadline)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_free.wait_until(lock, deadline, [&] { return m_opening.count(device) == 0; }))
            return false;
        m_opening.insert(device);
        return true;
    }
    void leave(const QString &device)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_opening.erase(device);
        }
        m_free.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::set<QString> m_opening;
};

// One open's turn at its device (none for an empty name), left when it goes.
class DeviceTurn
{
public:
    DeviceTurn(QString device, std::chrono::steady_clock::time_point deadline) : m_device(std::move(device))
    {
        m_entered = m_device.isEmpty() || DeviceTurns::instance().enter(m_device, deadline);
    }
    DeviceTurn(QString device, std::chrono::milliseconds limit)
        : DeviceTurn(std::move(device), std::chrono::steady_clock::now() + limit)
    {
    }
    ~DeviceTurn()
    {
        if (m_entered && !m_device.isEmpty())
            DeviceTurns::instance().leave(m_device);
    }
    DeviceTurn(const DeviceTurn &) = delete;
    DeviceTurn &operator=(const DeviceTurn &) = delete;
    bool entered() const { return m_entered; }

private:
    QString m_device;
    bool m_entered = false;
};

// Starts `attempt` on a thread of its own that reports into `shared`.
void Start(const std::shared_ptr<Shared> &shared, std::function<TrialOpen()> attempt)
{
    // A QThread, not a bare thread: the serial port's notifiers need the
    // event dispatcher a QThread brings.
    QThread *thread = QThread::create([shared, attempt = std::move(attempt)] {
        TrialOpen r = attempt();
        {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = std::move(r);
            shared->finished = true;
        }
        shared->done.notify_one();
    });
    // The thread object goes once the trial has ended, whenever that is;
    // one still running at exit ends with the process. It is handed to the
    // program's main thread, whose event loop outlives a caller that is a
    // worker thread itself.
    if (QCoreApplication::instance())
        thread->moveToThread(QCoreApplication::instance()->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace

TrialOpen RunBounded(std::function<TrialOpen()> attempt, std::chrono::milliseconds limit)
{
    auto shared = std::make_shared<Shared>();
    Start(shared, std::move(attempt));
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; }))
        return TrialOpen{};
    return shared->result;
}

std::vector<TrialOpen> RunAllBounded(std::vector<std::function<TrialOpen()>> attempts, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::shared_ptr<Shared>> shared;
    shared.reserve(attempts.size());
    for (auto &attempt : attempts) {
        shared.push_back(std::make_shared<Shared>());
        Start(shared.back(), std::move(attempt));
    }
    std::vector<TrialOpen> out(shared.size());
    for (size_t i = 0; i < shared.size(); ++i) {
        std::unique_lock<std::mutex> lock(shared[i]->mutex);
        if (shared[i]->done.wait_until(lock, deadline, [&] { return shared[i]->finished; }))
            out[i] = shared[i]->result;
    }
    return out;
}

std::function<TrialOpen()> OpenAttempt(const QString &path, std::chrono::milliseconds limit)
{
    // The caller's time counts from now, not from when the thread gets to
    // run: once it is up, nobody takes the outcome, and a device opened then
    // would only be held from whoever asks for it next.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return [path, deadline] {
        const DeviceTurn turn(path, deadline);
        if (!turn.entered())
            return TrialOpen{};
        QSerialPort port;
        const TrialOpen r = PortOpener(path)(port);
        if (r.outcome == TrialOpen::Opened)
            port.close();
        return r;
    };
}

TrialOpen TryOpen(const QString &path, std::chrono::milliseconds limit)
{
    return RunBounded(OpenAttempt(path, limit), limit);
}

namespace {
// Shared by the caller and the opening thread; kept by whichever ends last.
struct Handover {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;   // nobody takes the port any more
    TrialOpen result;
    std::unique_ptr<QSerialPort> port;
};

// Opens `path` on a thread of its own. The port, once open, is handed to
// `target` and left in `shared` unless the caller gave up meanwhile; then
// the thread closes it itself. The thread is returned not yet started.
QThread *OpenOnThread(const std::shared_ptr<Handover> &shared, Opener opener, QThread *target, const QString &device,
                      std::chrono::milliseconds limit)
{
    QThread *thread = QThread::create([shared, opener = std::move(opener), target, device, limit] {
        auto port = std::make_unique<QSerialPort>();
        // The device's turn is kept until a port given up is closed again.
        const DeviceTurn turn(device, limit);
        bool go = turn.entered();
        if (go) {
            const std::lock_guard<std::mutex> lock(shared->mutex);
            go = !shared->abandoned;   // nobody waits for this open any more
        }
        // TimedOut when the open before it went on to the limit.
        const TrialOpen r = go ? opener(*port) : TrialOpen{};
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
        shared->result = r;
        if (shared->abandoned) {
            port->close();   // nobody waits for it any more
            return;
        }
        if (r.outcome == TrialOpen::Opened) {
            // Only the object's own thread may give it away; its notifiers
            // follow it and are enabled again in the caller's event loop.
            port->moveToThread(target);
            shared->port = std::move(port);
        }
        shared->done.notify_one();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    return thread;
}
} // namespace

std::unique_ptr<QSerialPort> OpenBounded(const QString &path, TrialOpen &outcome, std::chrono::milliseconds limit)
{
    auto shared = std::make_shared<Handover>();
    OpenOnThread(shared, PortOpener(path), QThread::currentThread(), path, limit)->start();

    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; })) {
        shared->abandoned = true;
        outcome = TrialOpen{};
        return nullptr;
    }
    outcome = shared->result;
    return std::move(shared->port);
}

Opener PortOpener(const QString &path)
{
    return [path](QSerialPort &port) {
        port.setPortName(path);
        TrialOpen r;
        if (port.open(QIODevice::ReadWrite)) {
            r.outcome = TrialOpen::Opened;
        } else {
            r.outcome = TrialOpen::Refused;
            r.qtError = port.error();
            r.errorText = port.errorString();
        }
        return r;
    };
}

std::function<void()> OpenLater(const QString &path, QObject *context, OpenedLater done,
                                std::chrono::milliseconds limit)
{
    return OpenLater(PortOpener(path), context, std::move(done), limit, path);
}

std::function<void()> OpenLater(Opener opener, QObject *context, OpenedLater done, std::chrono::milliseconds limit,
                                const QString &device)
{
    auto shared = std::make_shared<Handover>();
    // Called once, on the context's thread, by whichever comes first: the
    // thread's end or the limit.
    auto deliver = std::make_shared<OpenedLater>(std::move(done));
    const auto settle = [shared, deliver] {
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->abandoned || !*deliver)
            return;
        TrialOpen outcome;   // TimedOut unless the thread is through
        std::unique_ptr<QSerialPort> port;
        if (shared->finished) {
            outcome = shared->result;
            port = std::move(shared->port);
        }
        shared->abandoned = true;
        lock.unlock();
        const OpenedLater call = std::move(*deliver);
        *deliver = nullptr;
        call(std::move(port), outcome);
    };
    QThread *thread = OpenOnThread(shared, std::move(opener), context->thread(), device, limit);
    // Queued to the context: the thread's end is signalled from the thread
    // itself, and a connection to a context that is gone is no more.
    QObject::connect(thread, &QThread::finished, context, settle, Qt::QueuedConnection);
    auto *limiter = new QTimer(context);
    limiter->setSingleShot(true);
    QObject::connect(limiter, &QTimer::timeout, context, settle);
    QObject::connect(limiter, &QTimer::timeout, limiter, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, limiter, &QObject::deleteLater, Qt::QueuedConnection);
    const auto giveUp = [shared, deliver] {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->abandoned = true;
        *deliver = nullptr;
        // A port already handed over but not yet delivered is closed here,
        // on the thread it was handed to.
        shared->port.reset();
    };
    // A receiver that goes takes nothing any more. The limiter goes once
    // the open is over, and this connection with it.
    QObject::connect(context, &QObject::destroyed, limiter, giveUp);
    limiter->start(limit);
    thread->start();
    return giveUp;
}

} // namespace kt
