#include "ui/monitorview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace kt {

MonitorView::MonitorView(QWidget *parent)
    : QPlainTextEdit(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("txtMonitor"));
    // Each append would otherwise stay on the undo stack for ever.
    setUndoRedoEnabled(false);

    m_copy = new QAction(this);
    m_texts.add(m_copy, QT_TR_NOOP("复制"), [a = m_copy](const QString &t) { a->setText(t); });
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copy, &QAction::triggered, this, &QPlainTextEdit::copy);
    m_selectAll = new QAction(this);
    m_texts.add(m_selectAll, QT_TR_NOOP("全选"), [a = m_selectAll](const QString &t) { a->setText(t); });
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    m_selectAll->setShortcutContext(Qt::WidgetShortcut);
    connect(m_selectAll, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    m_clear = new QAction(this);
    m_texts.add(m_clear, QT_TR_NOOP("清空"), [a = m_clear](const QString &t) { a->setText(t); });
    connect(m_clear, &QAction::triggered, this, &MonitorView::clearView);
    m_save = new QAction(this);
    m_texts.add(m_save, QT_TR_NOOP("保存记录…"), [a = m_save](const QString &t) { a->setText(t); });
    m_save->setObjectName(QStringLiteral("actSaveRecord"));
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_save->setShortcutContext(Qt::WindowShortcut);
    connect(m_save, &QAction::triggered, this, &MonitorView::saveRequested);
    addAction(m_save);
    m_times = new QAction(this);
    m_texts.add(m_times, QT_TR_NOOP("显示时间"), [a = m_times](const QString &t) { a->setText(t); });
    m_times->setCheckable(true);
    connect(m_times, &QAction::toggled, this, &MonitorView::setShowTimes);
    m_decoding = new QAction(this);
    m_texts.add(m_decoding, QT_TR_NOOP("显示解码"), [a = m_decoding](const QString &t) { a->setText(t); });
    m_decoding->setCheckable(true);
    connect(m_decoding, &QAction::toggled, this, &MonitorView::setShowDecoding);
    m_pause = new QAction(this);
    m_texts.add(m_pause, QT_TR_NOOP("暂停滚动"), [a = m_pause](const QString &t) { a->setText(t); });
    m_pause->setCheckable(true);
    connect(m_pause, &QAction::toggled, this, &MonitorView::setScrollPaused);
}

void MonitorView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        m_texts.retranslate();
    QPlainTextEdit::changeEvent(event);
}

void MonitorView::setWallClock(WallClock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

QString MonitorView::render(const MonitorRecord::Entry &e)
{
    if (e.kind == MonitorRecord::Kind::Decoding && !m_showDecoding)
        return {};
    QString text = QString::fromUtf8(e.text);
    if (!m_showTimes)
        return text;
    const QString prefix = m_stamp(e.msecs);
    text.prepend(prefix);
    text.replace(QLatin1Char('\n'), QLatin1Char('\n') + prefix);
    return text;
}

void MonitorView::show(const QString &text)
{
    // Appended at the end without rebuilding the text, so a line costs the
    // same however full the pane is; the block limit drops the oldest lines.
    QScrollBar *bar = verticalScrollBar();
    const int held = bar->value();
    const bool scrolledBack = m_followOnlyAtEnd && held < bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QLatin1Char('\n'));
    enforceBounds();
    if (m_scrollPaused || scrolledBack) {
        bar->setValue(held);
        return;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void MonitorView::enforceBounds()
{
    QTextDocument *d = document();
    // Over the line bound, the oldest lines go kTrimLines at a time: one cut
    // of a thousand lines costs far less than a thousand cuts of one, and
    // the cost of an append at the bound stays near its cost in an empty
    // pane.
    if (d->blockCount() > kMaxLines) {
        const QTextBlock keep = d->findBlockByNumber(d->blockCount() - kMaxLines + kTrimLines);
        if (keep.isValid()) {
            QTextCursor c(d);
            c.setPosition(keep.position(), QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
    }
    const int excess = d->characterCount() - kMaxChars;
    if (excess <= 0)
        return;
    // Whole lines go, up to and including the one that holds the excess;
    // the newest line stays whatever its size.
    QTextBlock cut = d->findBlock(excess).next();
    // The last block is the empty one after the final line end; the one
    // before it is the newest line.
    const QTextBlock newest = d->lastBlock().previous();
    if (!cut.isValid() || cut.blockNumber() > newest.blockNumber())
        cut = newest;
    if (!cut.isValid() || cut.position() == 0)
        return;
    QTextCursor c(d);
    c.setPosition(cut.position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

void MonitorView::appendEntry(const QString &text, qint64 msecs)
{
    if (msecs < 0)
        msecs = m_clock();
    const quint64 seq = m_record.append(msecs, text);
    // Rendered from the record, so the pane shows exactly what is saved.
    m_record.forEachBackward(seq, [&](const MonitorRecord::Entry &e) {
        show(render(e));
        return false;
    });
    emit appended(seq);
}

void MonitorView::appendDecoding(const QString &meaning, qint64 msecs)
{
    if (meaning.isEmpty())
        return;
    if (msecs < 0)
        msecs = m_clock();
    const quint64 seq = m_record.append(msecs, QStringLiteral("→ ") + meaning, MonitorRecord::Kind::Decoding);
    if (m_showDecoding) {
        m_record.forEachBackward(seq, [&](const MonitorRecord::Entry &e) {
            show(render(e));
            return false;
        });
    }
    emit appended(seq);
}

void MonitorView::setTextRightMargin(int pixels)
{
    m_rightMargin = qMax(0, pixels);
    setViewportMargins(0, 0, m_rightMargin, 0);
    // The margin is the pane's own frame area: in the text's colour, so it
    // reads as the text's border and not as a strip of window.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    setAutoFillBackground(true);
}

void MonitorView::limitRecord(qsizetype lines, qsizetype bytes)
{
    m_record = MonitorRecord(lines, bytes);
    m_viewFrom = 0;
}

void MonitorView::clearView()
{
    m_viewFrom = m_record.nextSequence();
    m_cleared = true;
    setPlainText(QStringLiteral(" "));
}

void MonitorView::rebuild()
{
    // The newest entries that fit the pane's bounds, from the last clear on.
    std::vector<QString> parts;
    qsizetype lines = 0, chars = 0;
    m_record.forEachBackward(m_viewFrom, [&](const MonitorRecord::Entry &e) {
        if (e.kind == MonitorRecord::Kind::Decoding && !m_showDecoding)
            return true;
        QString t = render(e);
        lines += t.count(QLatin1Char('\n')) + 1;
        chars += t.size() + 1;
        if (!parts.empty() && (lines >= kMaxLines || chars >= kMaxChars))
            return false;
        parts.push_back(std::move(t));
        return true;
    });
    QString text = m_cleared ? QStringLiteral(" ") : QString();
    text.reserve(static_cast<int>(chars) + 1);
    for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
        text += *p;
        text += QLatin1Char('\n');
    }
    setPlainText(text);
    if (!m_scrollPaused) {
        moveCursor(QTextCursor::End);
        ensureCursorVisible();
    }
}

void MonitorView::setShowTimes(bool on)
{
    if (m_times->isChecked() != on)
        m_times->setChecked(on);   // comes back here through toggled
    if (m_showTimes == on)
        return;
    m_showTimes = on;
    rebuild();
    emit optionsChanged();
}

void MonitorView::setShowDecoding(bool on)
{
    if (m_decoding->isChecked() != on)
        m_decoding->setChecked(on);
    if (m_showDecoding == on)
        return;
    m_showDecoding = on;
    rebuild();
    emit optionsChanged();
}

void MonitorView::setScrollPaused(bool on)
{
    if (m_pause->isChecked() != on)
        m_pause->setChecked(on);
    if (m_scrollPaused == on)
        return;
    m_scrollPaused = on;
    if (!on) {
        // The classic behaviour again: to the end.
        moveCursor(QTextCursor::End);
        ensureCursorVisible();
    }
}

QMenu *MonitorView::buildMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menuMonitor"));
    m_copy->setEnabled(textCursor().hasSelection());
    menu->addAction(m_copy);
    menu->addAction(m_selectAll);
    menu->addAction(m_clear);
    menu->addSeparator();
    menu->addAction(m_save);
    menu->addSeparator();
    menu->addAction(m_times);
    menu->addAction(m_decoding);
    menu->addAction(m_pause);
    return menu;
}

void MonitorView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Not exec(): the line's polling and the reply timer go on while it is up.
    menu->popup(event->globalPos());
}

} // namespace kt
