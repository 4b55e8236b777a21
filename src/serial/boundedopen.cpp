#include "serial/boundedopen.h"

#include <QSerialPort>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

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
} // namespace

TrialOpen RunBounded(std::function<TrialOpen()> attempt, std::chrono::milliseconds limit)
{
    auto shared = std::make_shared<Shared>();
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
    // one still running at exit ends with the process.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();

    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; }))
        return TrialOpen{};
    return shared->result;
}

TrialOpen TryOpen(const QString &path, std::chrono::milliseconds limit)
{
    return RunBounded(
        [path] {
            QSerialPort port;
            port.setPortName(path);
            TrialOpen r;
            if (port.open(QIODevice::ReadWrite)) {
                port.close();
                r.outcome = TrialOpen::Opened;
            } else {
                r.outcome = TrialOpen::Refused;
                r.qtError = port.error();
                r.errorText = port.errorString();
            }
            return r;
        },
        limit);
}

namespace {
struct Handover {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    TrialOpen result;
    std::unique_ptr<QSerialPort> port;
};
} // namespace

std::unique_ptr<QSerialPort> OpenBounded(const QString &path, TrialOpen &outcome, std::chrono::milliseconds limit)
{
    auto shared = std::make_shared<Handover>();
    QThread *target = QThread::currentThread();
    QThread *thread = QThread::create([shared, path, target] {
        auto port = std::make_unique<QSerialPort>();
        port->setPortName(path);
        TrialOpen r;
        if (port->open(QIODevice::ReadWrite)) {
            r.outcome = TrialOpen::Opened;
        } else {
            r.outcome = TrialOpen::Refused;
            r.qtError = port->error();
            r.errorText = port->errorString();
        }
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
    thread->start();

    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; })) {
        shared->abandoned = true;
        outcome = TrialOpen{};
        return nullptr;
    }
    outcome = shared->result;
    return std::move(shared->port);
}

} // namespace kt
