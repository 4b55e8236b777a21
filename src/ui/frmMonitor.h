#pragma once
// 监视窗口: the monitor's record in a window of its own, resizable and
// remembered, for reading a long session: the same entries as the pane
// under the buttons, with the same context menu, narrowed by a filter (what
// was sent, received, dropped, the outcomes, the search's lines) and by a
// search field that takes text or hex bytes. It follows new lines unless the
// user has scrolled back to read.
#include <QPointer>
#include <QWidget>

#include "log/monitorrecord.h"
#include "ui/textbook.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kt {

class MonitorView;

// What an entry of the record is, for the filter.
enum class MonitorLineKind { Sent, Received, Dropped, Outcome, Search };

// Read from the line's opening words, in Chinese or in the language of the
// moment (the record keeps lines as they were shown). A decoding line
// belongs to the frame it follows: received.
MonitorLineKind MonitorLineKindOf(const MonitorRecord::Entry &entry);

// Whether `text` holds `query`: as text, ignoring case, or, when the query
// is hex bytes ("0103", "01 03", "01-03"), as those bytes in the monitor's
// spaced form ("01 03").
bool MonitorTextMatches(const QString &text, const QString &query);

class frmMonitor : public QWidget
{
    Q_OBJECT
public:
    // Shows the entries of `source`'s record and follows it; `source`
    // outlives the window or takes it along (a child of the main window).
    explicit frmMonitor(MonitorView *source, QWidget *parent = nullptr);
    ~frmMonitor() override;

    bool kindShown(MonitorLineKind kind) const;
    void setKindShown(MonitorLineKind kind, bool shown);
    void setQuery(const QString &query);
    // The entries shown, as the view holds them.
    MonitorView *view() const { return m_view; }
    int shownEntries() const { return m_shown; }

    QCheckBox *kindBox(MonitorLineKind kind) const;
    QLineEdit *searchField() const { return txtSearch; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool accepts(const MonitorRecord::Entry &e) const;
    void add(const MonitorRecord::Entry &e);
    void rebuild();
    void savePlace() const;
    void showCount();

    QPointer<MonitorView> m_source;
    MonitorView *m_view = nullptr;
    QLineEdit *txtSearch = nullptr;
    QCheckBox *m_boxes[5] = {};
    QLabel *labCount = nullptr;
    QString m_query;
    int m_shown = 0;
    TextBook m_texts{"kt::frmMonitor"};
};

} // namespace kt
