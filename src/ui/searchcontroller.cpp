#include "ui/searchcontroller.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "codec/codec.h"
#include "commission/texts.h"
#include "detect/cAutoComm.h"
#include "detect/fastscan.h"
#include "protocol/registers.h"
#include "serial/cComm.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"
#include "ui/textfit.h"

namespace kt {

namespace {

// The classic search's probe: the five registers from 0x0000.
const QString kProbeRequest = QStringLiteral("00 03 00 00 00 05");

QString Seconds(qint64 us) { return QString::number(double(us) / 1e6, 'f', 2) + QStringLiteral(" s"); }

} // namespace

SearchController::SearchController(frmMain *window, Hooks hooks)
    : QObject(window), w(window), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("searchController"));
    if (!m_hooks.io)
        m_hooks.io = std::make_shared<NoSerialIo>();
    // An idle detector from the start, replaced at each search.
    m_oAC = NewDetector();
}

// The window has released the detector and the scan by now (Release), while
// its connection was still there.
SearchController::~SearchController() = default;

bool SearchController::fastRunning() const { return m_scan && m_scan->running(); }

void SearchController::Release()
{
    if (m_scan)
        m_scan->stop();
    m_scan.reset();
    ReleaseDetector();
    m_searching = false;
}

void SearchController::Stop()
{
    if (fastRunning()) {
        w->AppendMonitor(tr("快速查找已停止"));
        m_scan->stop();
        return;
    }
    StopSearch();
}

// ---- 自动查找 ----

cAutoComm *SearchController::NewDetector()
{
    auto *ac = new cAutoComm(this);
    connect(ac, &cAutoComm::StartDetect, this, &SearchController::oAC_StartDetect);
    connect(ac, &cAutoComm::EndDetect, this, &SearchController::oAC_EndDetect);
    connect(ac, &cAutoComm::RecvData, this, &SearchController::oAC_RecvData, Qt::DirectConnection);
    connect(ac, &cAutoComm::AllOK, this, &SearchController::oAC_AllOK);
    return ac;
}

void SearchController::ReleaseDetector()
{
    if (!m_oAC)
        return;
    cAutoComm *ac = m_oAC;
    m_oAC = nullptr;
    // Its subscriptions end now; the object goes once its own call returns,
    // as this may run inside one of its events.
    ac->disconnect();
    if (w->oComm())
        QObject::disconnect(w->oComm(), nullptr, ac, nullptr);
    if (w->Timer1())
        QObject::disconnect(w->Timer1(), nullptr, ac, nullptr);
    ac->deleteLater();
}

void SearchController::Command1_Click()
{
    if (m_searching) {
        StopSearch();
        return;
    }
    if (fastRunning())
        return;
    w->CH1->setText(QStringLiteral(" "));
    w->bt->setCurrentIndex(0);
    w->just1->setText(QStringLiteral(" "));
    w->fhGPRSaddr->setText(QStringLiteral(" "));
    const QByteArray probe = CloseRequest(kProbeRequest);
    if (m_hooks.takeLine)
        m_hooks.takeLine();
    m_searching = true;
    // The button stays usable while the search runs: pressed again, it stops it.
    ShowSearchButton();
    ReleaseDetector();
    m_oAC = NewDetector();
    m_oAC->InitComm(w->oComm(), w->Timer1(), probe);
    m_oAC->StartAutoDetect();
}

void SearchController::oAC_StartDetect(qint32 CurCommPort, qint32 CurBaudrate)
{
    w->AppendMonitor(tr("开始检测: COM%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void SearchController::oAC_EndDetect(qint32 CurCommPort, qint32 CurBaudrate, bool isOK)
{
    // A device that is there but would not open is named with its reason,
    // not as a timeout; a number without a device stays a timeout.
    QString result = isOK ? tr("通讯正常") : tr("通讯超时");
    const cComm *c = w->oComm();
    if (!isOK && c && !c->PortOpen() && c->PortNo() == CurCommPort && !c->LastOpenError().isEmpty()
        && c->io()->sio_exists(CurCommPort))
        result = tr("无法打开: ") + c->LastOpenError();
    w->AppendMonitor(tr("完成检测: COM%1, 波特率 = %2, %3").arg(CurCommPort).arg(CurBaudrate).arg(result));
}

void SearchController::oAC_RecvData(const QByteArray &outData, bool &isContinue)
{
    if (!m_oAC)
        return;
    w->AppendMonitor(tr("收到: \r\n    ") + m_oAC->GetHEXString(outData));
    isContinue = false;
    const int portIndex = w->ComboPort->findData(m_oAC->ComPort());
    if (portIndex >= 0)
        w->ComboPort->setCurrentIndex(portIndex);
    const int rateIndex = w->Combt->findData(m_oAC->Baudrate());
    if (rateIndex >= 0)
        w->Combt->setCurrentIndex(rateIndex);
    // The probe reads registers 0x0000 to 0x0004: the live value, the
    // station, a reserved word, the module's rate and the offset. They are
    // shown as their own read buttons would show them.
    if (m_hooks.show)
        m_hooks.show(ReadAnswerValues(outData, kBlockFirst, kBlockCount));
}

void SearchController::ShowSearchButton()
{
    QPushButton *b = w->Command1;
    if (!b)
        return;
    b->setText(m_searching ? tr("停止") : tr("自动查找"));
    CondenseToFit(b, b->text(), ButtonTextRoom(b));
}

void SearchController::StopSearch()
{
    if (!m_searching)
        return;
    const qint32 port = m_oAC ? m_oAC->ComPort() : 0;
    const qint32 rate = m_oAC ? m_oAC->Baudrate() : 0;
    ReleaseDetector();
    if (m_hooks.giveLineBack)
        m_hooks.giveLineBack();
    w->oComm()->CloseComm();
    m_searching = false;
    w->SetButtonState();
    ShowSearchButton();
    w->Command1->setEnabled(true);
    w->AppendMonitor(port > 0 ? tr("检测已停止: COM%1, 波特率 = %2").arg(port).arg(rate) : tr("检测已停止"));
}

void SearchController::oAC_AllOK()
{
    w->AppendMonitor(tr("检测完成!"));
    m_searching = false;
    ReleaseDetector();
    ShowSearchButton();
    w->Command1->setEnabled(true);
}

// ---- 快速查找 ----

QString SearchController::AfterNoAnswer(const QString &line) const
{
    // A module that keeps silent is most often at another rate or on
    // another port than the ones chosen: the fast search finds it.
    const QAction *key = w->tools() ? w->tools()->actFastSearch : nullptr;
    if (!key || key->shortcut().isEmpty())
        return line;
    return tr("%1 — %2 查找模块").arg(line, key->shortcut().toString(QKeySequence::NativeText));
}

void SearchController::FastSearch()
{
    if (running() || (w->tools() && w->tools()->running()))
        return;
    QVector<int> ports;
    for (int i = 0; i < w->ComboPort->count(); ++i)
        ports << w->ComboPort->itemData(i).toInt();
    if (ports.isEmpty()) {
        if (m_hooks.inform)
            m_hooks.inform(tr("警告"), tr("未发现串口!"));
        return;
    }
    // The search owns the lines, as the classic one does: the window's
    // port is closed first, and opened again only where a module answered.
    // Closed as 关闭 closes it: a request still waiting there ends now, and
    // its answer cannot be taken for one sent after the search.
    if (m_hooks.closePort)
        m_hooks.closePort();
    if (m_hooks.groupsEnabled)
        m_hooks.groupsEnabled(false);
    w->Command1->setEnabled(false);
    w->AppendMonitor(tr("快速查找: %1 个串口同时查找").arg(ports.size()));
    m_fastClock.start();
    m_scan = std::make_unique<FastScan>(m_hooks.io, ports, FastScanRates());
    m_scan->setStopAtFirst(true);
    m_scan->setRateMemory(RateMemory::InSettings());
    connect(m_scan.get(), &FastScan::probed, this, [this](int port, qint32 rate, const link::Answer &a) {
        // A probe no module answered is said in the classic search's word.
        const QString result = a.outcome == link::Outcome::NoAnswer ? tr("通讯超时")
                                                                    : commission::DescribeAnswer(a, commission::Said::Brief);
        w->AppendMonitor(tr("快速查找: COM%1, 波特率 = %2, %3").arg(port).arg(rate).arg(result));
    });
    connect(m_scan.get(), &FastScan::refused, this, [this](int port, qint32 rate, const QString &reason) {
        w->AppendMonitor(tr("快速查找: COM%1, 波特率 = %2, 无法打开 (%3)").arg(port).arg(rate).arg(reason));
    });
    connect(m_scan.get(), &FastScan::fixedRate, this, [this](int port, qint32 rate) {
        w->AppendMonitor(tr("快速查找: COM%1 的波特率由串口服务器设定, 不能更改, 只以 %2 查找").arg(port).arg(rate));
    });
    connect(m_scan.get(), &FastScan::finished, this, &SearchController::FastSearchDone);
    m_scan->start();
}

void SearchController::FastSearchDone()
{
    const QString took = Seconds(m_fastClock.nsecsElapsed() / 1000);
    if (const FastScanPort *found = m_scan->found()) {
        const int portIndex = w->ComboPort->findData(found->number);
        if (portIndex >= 0)
            w->ComboPort->setCurrentIndex(portIndex);
        const int rateIndex = w->Combt->findData(found->rate);
        if (rateIndex >= 0)
            w->Combt->setCurrentIndex(rateIndex);
        QVector<RegisterValue16> values = ReadAnswerValues(found->answer.frame, kBlockFirst, kBlockCount);
        if (found->inputPosition >= 0)
            values.append({reg::kInput, quint16(found->inputPosition)});
        if (m_hooks.show)
            m_hooks.show(values);
        w->AppendMonitor(tr("快速查找完成: COM%1, 波特率 = %2 (%3)").arg(found->number).arg(found->rate).arg(took));
    } else {
        w->AppendMonitor(tr("快速查找完成: 未发现模块 (%1)").arg(took));
    }
    const bool found = m_scan->found() != nullptr;
    if (m_hooks.groupsEnabled)
        m_hooks.groupsEnabled(true);
    w->SetButtonState();
    w->Command1->setEnabled(true);
    // Not deleted inside its own signal.
    m_scan.release()->deleteLater();
    // The module found is the one the user wants to talk to: the port opens
    // at its rate, as 打开 would open it, ready for the next press.
    if (found && m_hooks.openPort)
        m_hooks.openPort();
    emit idle();
}

} // namespace kt
