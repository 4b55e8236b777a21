/*
 * Shows a filtered copy of another view's record in a window of its own. Each entry is sorted into
 * a kind by its opening words, then shown if that kind's box is ticked and its text matches the
 * search. New entries arrive through the source's appended signal and go through add() one at a
 * time, while a changed box or query makes rebuild() refill the view from the record. Both paths
 * share accepts(), so live and refilled lines obey the same filter. Hidden kinds and window
 * geometry are kept in the user settings.
 */
#include "ui/frmMonitor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include "serial/usersettings.h"
#include "ui/monitorview.h"

namespace kt {

namespace {

// The settings the window is remembered by.
const char kGeometryKey[] = "MonitorWindow/Geometry";
// Holds the box indices that are switched off, so "4" alone hides the search lines. With nothing
// saved the list is empty and every kind is shown. Reordering kKinds would change what saved
// indices mean.
const char kHiddenKindsKey[] = "MonitorWindow/HiddenKinds";

struct Opening {
    const char *context;
    const char *source;
};

// The opening words of each kind of line, as the parts that write them
// word them (their translation contexts and Chinese sources).
constexpr Opening kSent[] = {{"protocol", "发送: "}};
constexpr Opening kReceived[] = {{"protocol", "接收: "}};
constexpr Opening kDropped[] = {{"protocol", "丢弃: 校验错误 (%1 字节) "},
                                {"kt::CommissionPanel", "丢弃: 校验错误 (%1 字节) "},
                                {"protocol", "迟到的应答: %1, 未采用"}};
constexpr Opening kSearch[] = {{"kt::SearchController", "开始检测: COM%1, 波特率 = %2"},
                               {"kt::SearchController", "完成检测: COM%1, 波特率 = %2, %3"},
                               {"kt::SearchController", "收到: \r\n    "},
                               {"kt::SearchController", "检测完成!"},
                               {"kt::SearchController", "快速查找: %1 个串口同时查找"},
                               {"kt::SearchController", "快速查找完成: COM%1, 波特率 = %2 (%3)"},
                               {"kt::SearchController", "快速查找已停止"}};

// The fixed words before the first placeholder or line end: "完成检测: COM".
QString head(const QString &text)
{
    qsizetype end = text.size();
    for (const QChar stop : {QLatin1Char('%'), QLatin1Char('\r'), QLatin1Char('\n')}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return text.left(end);
}

template<size_t N>
bool opensWith(const QString &line, const Opening (&openings)[N])
{
    for (const Opening &o : openings) {
        const QString chinese = head(QString::fromUtf8(o.source));
        const QString shown = head(QCoreApplication::translate(o.context, o.source));
        if ((!chinese.isEmpty() && line.startsWith(chinese)) || (!shown.isEmpty() && line.startsWith(shown)))
            return true;
    }
    return false;
}

// The kinds in the order of the filter's boxes.
constexpr MonitorLineKind kKinds[] = {MonitorLineKind::Sent, MonitorLineKind::Received, MonitorLineKind::Dropped,
                                      MonitorLineKind::Outcome, MonitorLineKind::Search};
// Parallel to kKinds: the same index picks the kind, its name and its box. The macro only marks
// the words for translation.
constexpr const char *kKindNames[] = {QT_TRANSLATE_NOOP("kt::frmMonitor", "发送"),
                                      QT_TRANSLATE_NOOP("kt::frmMonitor", "接收"),
                                      QT_TRANSLATE_NOOP("kt::frmMonitor", "丢弃"),
                                      QT_TRANSLATE_NOOP("kt::frmMonitor", "结果"),
                                      QT_TRANSLATE_NOOP("kt::frmMonitor", "查找")};

} // namespace

MonitorLineKind MonitorLineKindOf(const MonitorRecord::Entry &entry)
{
    if (entry.kind == MonitorRecord::Kind::Decoding)
        return MonitorLineKind::Received;
    const QString line = QString::fromUtf8(entry.text);
    if (opensWith(line, kSent))
        return MonitorLineKind::Sent;
    if (opensWith(line, kReceived))
        return MonitorLineKind::Received;
    if (opensWith(line, kDropped))
        return MonitorLineKind::Dropped;
    if (opensWith(line, kSearch))
        return MonitorLineKind::Search;
    // Outcome has no table of openings: it is whatever no other kind claimed, including lines
    // whose wording is not listed above.
    return MonitorLineKind::Outcome;
}

// Plain text is tried first, so a word made of hex digits still matches as a word. Only then is
// the query read as bytes: "0a-ff" becomes "0AFF", then "0A FF". An odd number of digits, as in
// "010", is no byte string and fails. A blank query matches everything.
bool MonitorTextMatches(const QString &text, const QString &query)
{
    const QString q = query.trimmed();
    if (q.isEmpty())
        return true;
    if (text.contains(q, Qt::CaseInsensitive))
        return true;
    // Hex bytes in any spacing: "0103", "01 03", "01-03", "01:03".
    static const QRegularExpression separators(QStringLiteral("[\\s:,-]"));
    QString digits = q;
    digits.remove(separators);
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    if (!hex.match(digits).hasMatch())
        return false;
    QStringList bytes;
    for (qsizetype i = 0; i < digits.size(); i += 2)
        bytes << digits.mid(i, 2).toUpper();
    return text.contains(bytes.join(QLatin1Char(' ')));
}

frmMonitor::frmMonitor(MonitorView *source, QWidget *parent) : QWidget(parent, Qt::Window), m_source(source)
{
    setObjectName(QStringLiteral("frmMonitor"));
    setAttribute(Qt::WA_QuitOnClose, false);
    m_texts.add(this, QT_TR_NOOP("监视窗口"), [this](const QString &t) { setWindowTitle(t); });

    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setClearButtonEnabled(true);
    m_texts.add(txtSearch, QT_TR_NOOP("查找 (文字或十六进制, 如 00 03)"),
                [this](const QString &t) { txtSearch->setPlaceholderText(t); });
    connect(txtSearch, &QLineEdit::textChanged, this, &frmMonitor::setQuery);

    auto *filters = new QHBoxLayout;
    filters->addWidget(txtSearch, 1);
    const QStringList hidden = UserSettings().value(QLatin1String(kHiddenKindsKey)).toStringList();
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        auto *box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("chkKind%1").arg(i));
        // Set before toggled is connected, so restoring the boxes neither writes the settings nor
        // runs rebuild() while later entries of m_boxes are still null.
        box->setChecked(!hidden.contains(QString::number(i)));
        m_texts.add(box, kKindNames[i], [box](const QString &t) { box->setText(t); });
        connect(box, &QCheckBox::toggled, this, [this] {
            QStringList off;
            for (size_t k = 0; k < std::size(kKinds); ++k)
                if (!m_boxes[k]->isChecked())
                    off << QString::number(k);
            UserSettings().setValue(QLatin1String(kHiddenKindsKey), off);
            rebuild();
        });
        m_boxes[i] = box;
        filters->addWidget(box);
    }
    labCount = new QLabel(this);
    labCount->setObjectName(QStringLiteral("labCount"));
    filters->addWidget(labCount);

    m_view = new MonitorView(this);
    m_view->setObjectName(QStringLiteral("viewMonitor"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setFollowOnlyAtEnd(true);
    m_view->limitRecord(MonitorView::kMaxLines, MonitorView::kMaxChars);
    // Without a source the window stays empty. The font and the two display switches are read from
    // it once, here.
    if (source) {
        m_view->setFont(source->font());
        m_view->setShowTimes(source->showTimes());
        m_view->setShowDecoding(source->showDecoding());
        // Saving is the session's record, from the main window.
        connect(m_view, &MonitorView::saveRequested, source, &MonitorView::saveRequested);
        connect(source, &MonitorView::appended, this, [this](quint64 sequence) {
            if (!m_source)
                return;
            // Returning false ends the backward walk after one entry, so each signal adds at most
            // one.
            m_source->record().forEachBackward(sequence, [this](const MonitorRecord::Entry &e) {
                add(e);
                return false;
            });
        });
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_view, 1);
    m_texts.add(this, [this] { showCount(); });

    resize(720, 480);
    // Comes after resize(), so 720 x 480 stands when no geometry was saved.
    restoreGeometry(UserSettings().value(QLatin1String(kGeometryKey)).toByteArray());
    rebuild();
}

frmMonitor::~frmMonitor() = default;

// The enum value is used directly as the index, which holds only while kKinds lists the kinds in
// the enum's order.
QCheckBox *frmMonitor::kindBox(MonitorLineKind kind) const { return m_boxes[static_cast<int>(kind)]; }

bool frmMonitor::kindShown(MonitorLineKind kind) const { return kindBox(kind)->isChecked(); }

// A real change fires toggled, which saves the hidden kinds and rebuilds; setting the present
// state again does nothing.
void frmMonitor::setKindShown(MonitorLineKind kind, bool shown) { kindBox(kind)->setChecked(shown); }

void frmMonitor::setQuery(const QString &query)
{
    if (txtSearch->text() != query)
        txtSearch->setText(query);   // comes back here through textChanged
    // When setText() above has already re-entered this method, the query is stored by now and the
    // outer call stops here, so the view is rebuilt once.
    if (m_query == query)
        return;
    m_query = query;
    rebuild();
}

bool frmMonitor::accepts(const MonitorRecord::Entry &e) const
{
    return kindShown(MonitorLineKindOf(e)) && MonitorTextMatches(QString::fromUtf8(e.text), m_query);
}

void frmMonitor::add(const MonitorRecord::Entry &e)
{
    if (!accepts(e))
        return;
    if (e.kind == MonitorRecord::Kind::Decoding)
        m_view->appendDecoding(QString::fromUtf8(e.text).mid(2), e.msecs);   // without its "→ "
    else
        m_view->appendEntry(QString::fromUtf8(e.text), e.msecs);
    ++m_shown;
    showCount();
}

// Walks the record from its newest entry and stops once enough lines are picked, then adds them in
// reverse to restore their order. Any change of filter therefore ends with the view scrolled to
// the bottom.
void frmMonitor::rebuild()
{
    m_view->limitRecord(MonitorView::kMaxLines, MonitorView::kMaxChars);
    m_view->clear();
    m_shown = 0;
    if (!m_source)
        return;
    // The newest entries that pass, as many as the view holds, oldest first.
    std::vector<MonitorRecord::Entry> picked;
    qsizetype lines = 0;
    m_source->record().forEachBackward(m_source->record().firstSequence(), [&](const MonitorRecord::Entry &e) {
        if (!accepts(e))
            return true;
        picked.push_back(e);
        // Counts text lines, not entries: an entry with two line breaks takes three of the view's
        // lines.
        lines += e.text.count('\n') + 1;
        return lines < MonitorView::kMaxLines;
    });
    // Keeps the view's own signals silent during the refill, until the method returns.
    const QSignalBlocker quiet(m_view);
    for (auto it = picked.rbegin(); it != picked.rend(); ++it)
        add(*it);
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
    showCount();
}

void frmMonitor::showCount()
{
    labCount->setText(QCoreApplication::translate("kt::frmMonitor", "%1 条").arg(m_shown));
}

// Called from closeEvent() only, so moving or resizing the window is not saved until it closes.
void frmMonitor::savePlace() const { UserSettings().setValue(QLatin1String(kGeometryKey), saveGeometry()); }

void frmMonitor::closeEvent(QCloseEvent *event)
{
    savePlace();
    QWidget::closeEvent(event);
}

void frmMonitor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        m_texts.retranslate();
    QWidget::changeEvent(event);
}

} // namespace kt
