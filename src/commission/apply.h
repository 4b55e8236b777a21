#pragma once
// Writing settings into the module so that each is known to have taken: the
// write, its echo, then a read-back compared with what was written. The rate
// is written last, whatever order the changes come in: after its echo the
// port is reopened at the new rate, and the read-back there proves contact.
#include <QVector>

#include "commission/job.h"
#include "protocol/moduleconfig.h"

namespace kt::commission {

struct ChangeResult
{
    enum Status {
        Pending,      // not reached yet
        Verified,     // echoed and read back equal
        Refused,      // the module answered the write with an exception
        NoAnswer,     // the write got no answer
        Unconfirmed,  // an answer that is not the write's echo
        Mismatch,     // read back different
        NoReadBack,   // the read-back got no answer (after a rate change: no contact at the new rate)
        NotSent,      // left out: the module stopped answering, or the port failed
        PortFailed,   // the serial routines failed, or the port did not reopen
    };
    SettingChange change;
    Status status = Pending;
    quint8 exceptionCode = 0;   // Refused
    quint16 readBack = 0;       // Mismatch
    QString error;              // PortFailed
    bool ok() const { return status == Verified; }
};

class ApplyJob : public Job
{
public:
    // The results follow the changes' order, with the rate moved last.
    explicit ApplyJob(QVector<SettingChange> changes);

    Action start() override;
    Action answered(const link::Answer &answer) override;
    Action reopened(bool open) override;

    const QVector<ChangeResult> &results() const { return m_results; }
    bool allVerified() const;
    // The rate the port is at when the job is over: the new one once the
    // module's echo confirmed a rate change (0: unchanged).
    qint32 followedRate() const { return m_followedRate; }

private:
    enum class Phase { Write, ReadBack };
    Action next();
    Action giveUpRest(ChangeResult::Status status, const QString &error = {});

    QVector<ChangeResult> m_results;
    int m_index = 0;
    Phase m_phase = Phase::Write;
    qint32 m_followedRate = 0;
};

} // namespace kt::commission
