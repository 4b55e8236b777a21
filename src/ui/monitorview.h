#pragma once
// The monitor pane: the classic multi-line text of every frame and search
// line, kept short enough to stay quick, with the whole session's record
// behind it (log/monitorrecord.h).
//
// The pane keeps at most kMaxLines lines and kMaxChars characters, whichever
// is reached first (one line may hold a 20 KB frame: 60 KB of hex text), and
// drops its oldest lines. Its context menu offers copying, clearing, saving
// the record, and three options: the time in front of each line, a decoding
// line after each received frame, and holding the view still while lines
// keep arriving.
#include <QPlainTextEdit>
#include <functional>

#include "log/monitorrecord.h"
#include "ui/textbook.h"

class QAction;

namespace kt {

class MonitorView : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 20000;
    // How many of the oldest lines go at once when the bound is passed: the
    // pane holds between kMaxLines - kTrimLines and kMaxLines lines.
    static constexpr int kTrimLines = 1000;
    // UTF-16 units: 8 MiB of text.
    static constexpr int kMaxChars = 4 * 1024 * 1024;

    explicit MonitorView(QWidget *parent = nullptr);

    // Wall time in ms since the epoch; tests pass their own.
    using WallClock = std::function<qint64()>;
    void setWallClock(WallClock clock);
    qint64 now() const { return m_clock(); }

    // Appends one entry (lines separated by "\r\n" or "\n") standing for
    // the instant `msecs` (the clock's now when negative).
    void appendEntry(const QString &text, qint64 msecs = -1);
    // "→ " + meaning after a received frame: recorded always, shown while
    // decoding is on.
    void appendDecoding(const QString &meaning, qint64 msecs = -1);
    // The classic CLR: the pane becomes a single space; the record stays.
    void clearView();

    bool showTimes() const { return m_showTimes; }
    bool showDecoding() const { return m_showDecoding; }
    bool scrollPaused() const { return m_scrollPaused; }
    void setShowTimes(bool on);
    void setShowDecoding(bool on);
    void setScrollPaused(bool on);

    const MonitorRecord &record() const { return m_record; }
    MonitorRecord &record() { return m_record; }

    // The context menu's actions, for the window's own menus and tests.
    QAction *copyAction() const { return m_copy; }
    QAction *selectAllAction() const { return m_selectAll; }
    QAction *clearAction() const { return m_clear; }
    QAction *saveAction() const { return m_save; }
    QAction *timesAction() const { return m_times; }
    QAction *decodingAction() const { return m_decoding; }
    QAction *pauseAction() const { return m_pause; }
    QMenu *buildMenu(QWidget *parent);

    // Room at the right of the text, in pixels, for a control that lies over
    // the pane's upper right (the classic CLR button): no line runs under it.
    void setTextRightMargin(int pixels);
    int textRightMargin() const { return m_rightMargin; }

    // New lines are followed while the view is at its end; once the user has
    // scrolled back the view stays where it is until scrolled to the end
    // again (the monitor window; the pane keeps its classic behaviour).
    void setFollowOnlyAtEnd(bool on) { m_followOnlyAtEnd = on; }

    // The record of a view that mirrors another keeps only what a view can
    // show: `lines` lines or `bytes` bytes (the source keeps the session).
    void limitRecord(qsizetype lines, qsizetype bytes);

signals:
    // An entry went into the record (shown or not): its sequence number.
    void appended(quint64 sequence);
    // 保存记录… was chosen; the window asks for a file and writes it.
    void saveRequested();
    // 显示时间 or 显示解码 changed (to be remembered).
    void optionsChanged();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString render(const MonitorRecord::Entry &e);
    void show(const QString &text);
    void enforceBounds();
    void rebuild();

    MonitorRecord m_record;
    TimeStampText m_stamp;
    WallClock m_clock;
    quint64 m_viewFrom = 0;     // first record entry the pane shows (after a clear)
    bool m_cleared = false;     // the pane starts with CLR's space
    bool m_showTimes = false;
    bool m_showDecoding = false;
    bool m_scrollPaused = false;
    bool m_followOnlyAtEnd = false;
    int m_rightMargin = 0;

    QAction *m_copy = nullptr;
    QAction *m_selectAll = nullptr;
    QAction *m_clear = nullptr;
    QAction *m_save = nullptr;
    QAction *m_times = nullptr;
    QAction *m_decoding = nullptr;
    QAction *m_pause = nullptr;
    TextBook m_texts{"kt::MonitorView"};
};

} // namespace kt
