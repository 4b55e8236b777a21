#include "ui/calibrationdialog.h"

#include <QCloseEvent>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "protocol/registers.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"

namespace kt {

using commission::CalibrationJob;
using commission::CalibrationResult;

CalibrationDialog::CalibrationDialog(frmMain *window, CommissionPanel *tools)
    : QDialog(window), w(window), m_tools(tools)
{
    setObjectName(QStringLiteral("calibrationDialog"));
    m_texts.add(this, QT_TR_NOOP("校准"), [this](const QString &t) { setWindowTitle(t); });

    labLive = new QLabel(this);
    labLive->setObjectName(QStringLiteral("labLive"));
    editReference = new QLineEdit(this);
    editReference->setObjectName(QStringLiteral("editReference"));
    auto *validator = new QDoubleValidator(-100000.0, 100000.0, 4, editReference);
    // The reference is typed with a point, whatever the system's language.
    validator->setLocale(QLocale::c());
    validator->setNotation(QDoubleValidator::StandardNotation);
    editReference->setValidator(validator);
    labUnit = new QLabel(this);
    labUnit->setObjectName(QStringLiteral("labUnit"));
    labReadings = new QLabel(this);
    labReadings->setObjectName(QStringLiteral("labReadings"));
    labProposal = new QLabel(this);
    labProposal->setObjectName(QStringLiteral("labProposal"));
    labResult = new QLabel(this);
    labResult->setObjectName(QStringLiteral("labResult"));
    labResult->setWordWrap(true);
    cmdStart = new QPushButton(this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdWrite = new QPushButton(this);
    cmdWrite->setObjectName(QStringLiteral("cmdWrite"));
    cmdCancel = new QPushButton(this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_texts.add(cmdStart, QT_TR_NOOP("开始"), [this](const QString &t) { cmdStart->setText(t); });
    m_texts.add(cmdWrite, QT_TR_NOOP("写入"), [this](const QString &t) { cmdWrite->setText(t); });
    m_texts.add(cmdCancel, QT_TR_NOOP("取消"), [this](const QString &t) { cmdCancel->setText(t); });
    cmdWrite->setEnabled(false);
    cmdCancel->setEnabled(false);

    auto *form = new QFormLayout;
    auto *labLiveName = new QLabel(this);
    auto *labRefName = new QLabel(this);
    auto *labReadName = new QLabel(this);
    auto *labPropName = new QLabel(this);
    m_texts.add(labLiveName, QT_TR_NOOP("实时值"), [labLiveName](const QString &t) { labLiveName->setText(t); });
    m_texts.add(labRefName, QT_TR_NOOP("参考值"), [labRefName](const QString &t) { labRefName->setText(t); });
    m_texts.add(labReadName, QT_TR_NOOP("读数"), [labReadName](const QString &t) { labReadName->setText(t); });
    m_texts.add(labPropName, QT_TR_NOOP("偏移值"), [labPropName](const QString &t) { labPropName->setText(t); });
    form->addRow(labLiveName, labLive);
    auto *ref = new QHBoxLayout;
    ref->addWidget(editReference);
    ref->addWidget(labUnit);
    ref->addWidget(cmdStart);
    form->addRow(labRefName, ref);
    form->addRow(labReadName, labReadings);
    form->addRow(labPropName, labProposal);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdWrite);
    buttons->addWidget(cmdCancel);
    auto *all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    all->addWidget(labResult);

    connect(cmdStart, &QPushButton::clicked, this, &CalibrationDialog::start);
    connect(editReference, &QLineEdit::returnPressed, this, &CalibrationDialog::start);
    connect(cmdWrite, &QPushButton::clicked, this, &CalibrationDialog::write);
    connect(cmdCancel, &QPushButton::clicked, this, &CalibrationDialog::cancel);
    // Until a calibration samples, the live value is the window's own, as
    // its reads (classic, tools or trend) bring it.
    connect(w->CH1, &QLineEdit::textChanged, this, &CalibrationDialog::showWindowValue);
    m_texts.add(this, [this] { showWindowValue(); });
}

CalibrationDialog::~CalibrationDialog() = default;

void CalibrationDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        m_texts.retranslate();
    QDialog::changeEvent(event);
}

void CalibrationDialog::closeEvent(QCloseEvent *event)
{
    // Closing is giving up: a proposal is not written, a run is stopped.
    if (m_job && m_job->result().status == CalibrationResult::Proposed)
        cancel();
    else if (m_job && !m_job->result().over() && m_tools->running())
        m_tools->stop();
    QDialog::closeEvent(event);
}

void CalibrationDialog::showWindowValue()
{
    if (m_job && m_job->phase() != CalibrationJob::Phase::Done && m_job->result().status == CalibrationResult::Running)
        return;
    const QString unit = LiveValueUnitText();
    labLive->setText(w->CH1->text().isEmpty() ? QStringLiteral("-") : w->CH1->text() + QLatin1Char(' ') + unit);
    labUnit->setText(unit);
}

QString CalibrationDialog::LiveValueUnitText() const
{
    return commission::CalibrationUnit(w->sensor->currentIndex());
}

void CalibrationDialog::start()
{
    bool ok = false;
    const double reference = QLocale::c().toDouble(editReference->text().trimmed(), &ok);
    if (!ok) {
        labResult->setText(m_texts.text(QT_TR_NOOP("请输入参考值")));
        editReference->setFocus();
        return;
    }
    if (m_job && !m_job->result().over() && m_job->result().status != CalibrationResult::Running)
        m_job->cancel();
    CalibrationJob::Options o;
    o.reference = reference;
    o.askFirst = true;
    m_job = std::make_unique<CalibrationJob>(o, [] { return QDateTime::currentDateTimeUtc(); }, [this] { progress(); });
    m_where = m_tools->where();
    labProposal->clear();
    labResult->clear();
    if (!m_tools->runJob(m_texts.text(QT_TR_NOOP("校准")), m_job.get(), [this](bool) { over(); }))
        return;
    cmdStart->setEnabled(false);
    editReference->setEnabled(false);
}

void CalibrationDialog::progress()
{
    const CalibrationResult &r = m_job->result();
    const int input = r.inputPosition;
    const QVector<double> &readings = m_job->readings();
    if (!readings.isEmpty()) {
        const commission::SampleStats s = commission::Summarise(readings);
        const QString unit = commission::CalibrationUnit(input);
        labUnit->setText(unit);
        labLive->setText(commission::CalibrationNumber(readings.last(), input) + QLatin1Char(' ') + unit);
        labReadings->setText(m_texts.text(QT_TR_NOOP("%1/%2 次, 平均 %3, 离散 %4"))
                                 .arg(readings.size())
                                 .arg(m_job->options().samples)
                                 .arg(commission::CalibrationNumber(s.mean, input), commission::CalibrationNumber(s.spread, input)));
    }
    if (r.status == CalibrationResult::Proposed)
        labProposal->setText(QStringLiteral("%1 → %2").arg(commission::TenthsText(r.asFound.offsetTenths),
                                                           commission::TenthsText(r.proposedTenths)));
}

void CalibrationDialog::over()
{
    const CalibrationResult &r = m_job->result();
    if (r.status == CalibrationResult::Proposed) {
        // The line is given back while the technician decides.
        cmdWrite->setEnabled(true);
        cmdCancel->setEnabled(true);
        cmdWrite->setFocus();
        labResult->setText(m_texts.text(QT_TR_NOOP("按 写入 写入新的偏移值, 或 取消")));
        return;
    }
    cmdWrite->setEnabled(false);
    cmdCancel->setEnabled(false);
    cmdStart->setEnabled(true);
    editReference->setEnabled(true);
    if (r.status == CalibrationResult::Running)
        return;   // stopped: the panel has said so
    if (r.written || r.asLeft.taken)
        m_tools->showValues({Setting{&RegisterAt(reg::kOffset), static_cast<quint16>(static_cast<qint16>(r.asLeft.offsetTenths))}});
    QString text = commission::CalibrationStatusText(r);
    if (r.asLeft.taken)
        labProposal->setText(commission::TenthsText(r.asLeft.offsetTenths));
    if (r.asLeft.taken)
        text += QStringLiteral(": ")
                + m_texts.text(QT_TR_NOOP("校准后 平均 %1 %2, 离散 %3"))
                      .arg(commission::CalibrationNumber(r.asLeft.stats.mean, r.inputPosition),
                           commission::CalibrationUnit(r.inputPosition),
                           commission::CalibrationNumber(r.asLeft.stats.spread, r.inputPosition));
    const QString problem = commission::CalibrationProblemText(r);
    if (!problem.isEmpty())
        text += QStringLiteral("; ") + problem;
    labResult->setText(text);
    w->AppendMonitor(commission::CalibrationLine(r, m_where));
    emit finished(r);
}

void CalibrationDialog::write()
{
    if (!m_job || m_job->result().status != CalibrationResult::Proposed)
        return;
    m_job->confirm();
    cmdWrite->setEnabled(false);
    cmdCancel->setEnabled(false);
    if (!m_tools->runJob(m_texts.text(QT_TR_NOOP("校准")), m_job.get(), [this](bool) { over(); })) {
        cmdWrite->setEnabled(true);
        cmdCancel->setEnabled(true);
    }
}

void CalibrationDialog::cancel()
{
    if (!m_job || m_job->result().status != CalibrationResult::Proposed)
        return;
    m_job->cancel();
    over();
}

} // namespace kt
