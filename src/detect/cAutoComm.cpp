#include "detect/cAutoComm.h"

#include <QStringList>
#include <cmath>
#include <utility>

#include "codec/codec.h"
#include "codec/rounding.h"
#include "protocol/replies.h"
#include "serial/cComm.h"

namespace kt {

namespace {

QVector<qint32> parseBaudList(const char *text)
{
    QVector<qint32> rates;
    const QStringList pieces = QString::fromLatin1(text).split(QLatin1Char(','));
    for (const QString &piece : pieces)
        rates << piece.toInt();
    return rates;
}


} // namespace

int ExpectedAnswerLength(const QByteArray &probe)
{
    const int bytes = modbus::answerBytes(probe);
    return bytes > 0 ? bytes : static_cast<int>(probe.size());
}

qint32 ProbeTimeoutMs(int probeBytes, qint32 rate)
{
    if (rate <= 0)
        return static_cast<qint32>(kMinProbeWait.count());
    const int bits = probeBytes * modbus::kBitsPerByte;
    const qint32 t = RoundHalfEvenToInt(bits / static_cast<double>(rate) * kProbeTimeFactor * 1000.0);
    return t < kMinProbeWait.count() ? static_cast<qint32>(kMinProbeWait.count()) : t;
}

qint32 ProbeWaitMs(int probeBytes, int answerBytes, qint32 rate, qint32 frameGapMs, qint32 pollMs)
{
    if (rate <= 0)
        return ProbeTimeoutMs(probeBytes, rate);
    // Everything that crosses the line for one probe, rounded up to the ms.
    const qint64 bytes = qint64(probeBytes) * (kAllowProbeEcho ? 2 : 1) + answerBytes;
    const qint64 lineMs = (modbus::lineTimeUs(bytes, rate) + 999) / 1000;
    // The poll that reads the answer's last bytes may come one poll after
    // them; the frame is announced at the first poll more than the frame gap
    // after that one, which is up to one more poll on top of the gap.
    const qint64 noticeMs = qint64(frameGapMs) + 2 * qint64(pollMs);
    const qint64 base = lineMs + kModuleTurnaround.count() + noticeMs;
    const qint64 withSlack = (base * (100 + kTimerSlackPercent) + 99) / 100;
    const qint32 oldRule = ProbeTimeoutMs(probeBytes, rate);
    return withSlack > oldRule ? static_cast<qint32>(withSlack) : oldRule;
}

std::optional<QByteArray> AnswerInFrame(const QByteArray &frame, const QByteArray &probe)
{
    // A frame that is only the echo stays whole here and is refused below
    // as a copy of the probe.
    const QByteArray rest = StripAdapterEcho(frame, probe);
    if (rest.isEmpty() || rest == probe || rest.size() > 0xFFFF)
        return std::nullopt;
    if (!kt::CheckCRC(rest, static_cast<quint16>(rest.size())))
        return std::nullopt;
    return rest;
}

cAutoComm::cAutoComm(QObject *parent) : QObject(parent), m_BaudList(parseBaudList(kDetectBaudList)) {}

cAutoComm::~cAutoComm()
{
    // Released between the steps of a probe (from a pending UI event): the
    // rest of that probe goes with it, so the timer it still ticks is not
    // left running for a step no one will take.
    if (m_pending != Step::None && m_tick && m_oTimer)
        m_oTimer->stop();
    unsubscribe();
}

void cAutoComm::InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff)
{
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(kFirstProbeDelay);
    }
    // A port this detector opened on another connection is not left open.
    if (m_holdsPort && m_oComm && m_oComm != oFrmComm)
        m_oComm->CloseComm();
    m_holdsPort = false;

    unsubscribe();
    m_oComm = oFrmComm;
    m_oTimer = oFrmTimer;
    // Direct connections only: the tick must run inside the timer's own
    // emission, after the owner's handler, and the owner's connections
    // before ours keep that order.
    if (m_oComm) {
        connect(m_oComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm, Qt::DirectConnection);
        connect(m_oComm, &cComm::OnSend, this, &cAutoComm::oComm_OnSend, Qt::DirectConnection);
        connect(m_oComm, &QObject::destroyed, this, &cAutoComm::partnerGone, Qt::DirectConnection);
    }
    if (m_oTimer) {
        m_tick = connect(m_oTimer, &QTimer::timeout, this, &cAutoComm::oTimer_Timer, Qt::DirectConnection);
        connect(m_oTimer, &QObject::destroyed, this, &cAutoComm::partnerGone, Qt::DirectConnection);
    }

    m_ProbeFrame = arrSendBuff;
    m_DetectState = Idle;
    m_ComPort = 0;
    m_BaudIdx = -1;
    m_pending = Step::None;
}

void cAutoComm::StartAutoDetect()
{
    m_DetectState = ProbeNext;
    m_ComPort = 0;
    m_BaudIdx = -1;
    m_pending = Step::None;
    if (m_oTimer)
        m_oTimer->start();
}

bool cAutoComm::CheckCRC(const QByteArray &Data, quint16 Nums) const { return kt::CheckCRC(Data, Nums); }

void cAutoComm::GetCRC(const QByteArray &Data, quint16 Nums, quint8 &crcL, quint8 &crcH) const
{
    kt::GetCRC(Data, Nums, crcL, crcH);
}

QString cAutoComm::GetHEXString(const QByteArray &bData) const { return kt::GetHEXString(bData); }

QByteArray cAutoComm::GetByteArrForHexString(const QString &inHexString, const QString &Delimiter) const
{
    return kt::GetByteArrForHexString(inHexString, Delimiter);
}

qint32 cAutoComm::Baudrate() const
{
    return m_BaudIdx >= 0 && m_BaudIdx < m_BaudList.size() ? m_BaudList.at(m_BaudIdx) : 0;
}

qint32 cAutoComm::CurrentWaitMs() const
{
    qint32 gap = static_cast<qint32>(kFrameGap.count());
    qint32 poll = static_cast<qint32>(kPollInterval.count());
    if (m_oComm) {
        gap = m_oComm->FrameGapMs();
        if (m_oComm->oTimer() && m_oComm->oTimer()->interval() > 0)
            poll = m_oComm->oTimer()->interval();
    }
    return ProbeWaitMs(static_cast<int>(m_ProbeFrame.size()), ExpectedAnswerLength(m_ProbeFrame), Baudrate(), gap,
                       poll);
}

void cAutoComm::oComm_OnComm()
{
    // Only bytes that came while a pair's port is open and its wait runs
    // are this pair's. Frames completed between pairs, before the search or
    // after it are no one's: the next open drops them.
    if (m_DetectState != Waiting && m_DetectState != Answered)
        return;
    // Sets the timer for the answer; a wait not yet set is not set at all.
    m_pending = Step::None;
    restartTimer(static_cast<qint32>(kAnswerSettle.count()));
    m_DetectState = Answered;
}

void cAutoComm::oComm_OnSend(const QByteArray &SendBytes)
{
    Q_UNUSED(SendBytes);
}

void cAutoComm::oTimer_Timer()
{
    if (!m_oTimer)
        return;
    m_oTimer->stop();
    const Step pending = std::exchange(m_pending, Step::None);
    if (!m_oComm)
        return;
    switch (m_DetectState) {
    case ProbeNext: pending == Step::OpenPort ? openPort() : probeNextPair(); break;
    case Waiting: pending == Step::ArmWait ? armWait() : noAnswer(); break;
    case Answered: judgeAnswer(); break;
    default: break;
    }
}

bool cAutoComm::goesOn(const QPointer<cAutoComm> &self)
{
    return self && self->m_oComm && self->m_oTimer;
}

void cAutoComm::pend(Step step)
{
    m_pending = step;
    restartTimer(0);
}

void cAutoComm::probeNextPair()
{
    const qint32 last = static_cast<qint32>(m_BaudList.size()) - 1;
    if (m_BaudIdx >= last || m_ComPort == 0) {
        m_BaudIdx = -1;
        ++m_ComPort;
        if (m_ComPort > kDetectLastPort) {
            m_DetectState = Idle;
            emit AllOK();
            return;
        }
    }
    ++m_BaudIdx;
    const QPointer<cAutoComm> self(this);
    emit StartDetect(m_ComPort, m_BaudList.at(m_BaudIdx));
    if (!goesOn(self))
        return;
    m_oComm->CloseComm();
    m_holdsPort = false;
    // Pending UI events (the connection's poll among them) run before the open.
    pend(Step::OpenPort);
}

void cAutoComm::openPort()
{
    const qint32 last = static_cast<qint32>(m_BaudList.size()) - 1;
    const qint32 port = m_ComPort;
    const qint32 rate = Baudrate();
    const qint32 result = m_oComm->OpenComm(port, rate);
    if (result == cComm::Opened && m_oComm->PortOpen()) {
        m_holdsPort = true;
        // From here the pair is under test: whatever completes on the line
        // (the connection dropped what was pending when it opened) is its.
        m_DetectState = Waiting;
        m_oComm->SendData(m_ProbeFrame);
        // Pending UI events run before the wait is set; an answer announced
        // meanwhile has set the timer itself and cancelled this step.
        pend(Step::ArmWait);
        return;
    }

    const QPointer<cAutoComm> self(this);
    emit EndDetect(port, rate, false);
    if (!goesOn(self))
        return;
    // A rate the connection does not take (3), or a port someone else
    // opened meanwhile (2), skips this rate alone. A port that cannot be
    // opened (1) is given up for its remaining rates.
    if (result != cComm::BadRate && result != cComm::AlreadyOpen)
        m_BaudIdx = last;
    commonTail();
}

void cAutoComm::armWait() { restartTimer(CurrentWaitMs()); }

void cAutoComm::noAnswer()
{
    m_oComm->CloseComm();
    m_holdsPort = false;
    restartTimer(static_cast<qint32>(kNextProbeDelay.count()));
    m_DetectState = ProbeNext;
    emit EndDetect(m_ComPort, Baudrate(), false);
}

void cAutoComm::judgeAnswer()
{
    m_RecvBuff = m_oComm->GetData();
    m_ContinueFlag = false;
    m_oComm->CloseComm();
    m_holdsPort = false;
    // The port is closed: nothing more can come for this pair.
    m_DetectState = ProbeNext;
    const qint32 port = m_ComPort;
    const qint32 rate = Baudrate();

    const std::optional<QByteArray> answer = AnswerInFrame(m_RecvBuff, m_ProbeFrame);
    if (!answer) {
        // Noise, a fragment, a bad CRC or the adapter's echo alone.
        restartTimer(static_cast<qint32>(kNextProbeDelay.count()));
        emit EndDetect(port, rate, false);
        return;
    }

    const QPointer<cAutoComm> self(this);
    // Locals, not members: a receiver may release the detector, and the
    // receivers after it must not be handed references into freed memory.
    const QByteArray outData = *answer;
    bool isContinue = false;
    emit RecvData(outData, isContinue);
    if (!goesOn(self))
        return;
    m_ContinueFlag = isContinue;
    emit EndDetect(port, rate, true);
    if (!goesOn(self))
        return;
    if (!m_ContinueFlag) {
        m_DetectState = Idle;
        emit AllOK();
        return;
    }
    commonTail();
}

void cAutoComm::commonTail()
{
    restartTimer(static_cast<qint32>(kNextProbeDelay.count()));
    m_DetectState = ProbeNext;
}

void cAutoComm::restartTimer(qint32 ms)
{
    if (!m_oTimer)
        return;
    m_oTimer->stop();
    m_oTimer->setInterval(ms);
    m_oTimer->start();
}

void cAutoComm::unsubscribe()
{
    if (m_oComm)
        disconnect(m_oComm, nullptr, this, nullptr);
    if (m_oTimer)
        disconnect(m_oTimer, nullptr, this, nullptr);
}

void cAutoComm::partnerGone()
{
    // The connection or the timer was released under the search: the search
    // ends here, silently (its owner is going away). A port the detector
    // opened on a connection that is still there is closed.
    if (m_holdsPort && m_oComm)
        m_oComm->CloseComm();
    m_holdsPort = false;
    m_pending = Step::None;
    m_DetectState = Idle;
}

} // namespace kt
