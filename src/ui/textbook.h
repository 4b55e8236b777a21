#pragma once
// The texts a window shows, kept by their Chinese source so that a change of
// language can show every one of them again at once. A window adds each
// text where it makes the control (marked with QT_TR_NOOP, so lupdate
// finds it) and calls retranslate() on QEvent::LanguageChange.
//
//     m_texts.add(QT_TR_NOOP("读取"), [b](const QString &t) { b->setText(t); });
#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace kt {

class TextBook
{
public:
    // context: the translation context of the sources, the class name of
    // the window that marks them with QT_TR_NOOP ("kt::frmMain").
    explicit TextBook(const char *context) : m_context(context) {}

    // Shows the source's translation through apply now and after every
    // change of language, for as long as guard lives.
    void add(const QObject *guard, const char *source, std::function<void(const QString &)> apply)
    {
        m_entries.push_back({QPointer<const QObject>(guard), source, std::move(apply)});
        refresh_(m_entries.back());
    }

    // Runs refresh now and after every change of language, for texts that
    // are not one source each (a caption chosen by state, list entries).
    void add(const QObject *guard, std::function<void()> refresh)
    {
        m_entries.push_back({QPointer<const QObject>(guard), nullptr,
                             [refresh = std::move(refresh)](const QString &) { refresh(); }});
        refresh_(m_entries.back());
    }

    // In the order the texts were added, so a later entry may override an
    // earlier one of the same control.
    void retranslate() const
    {
        for (const Entry &e : m_entries)
            if (e.guard)
                refresh_(e);
    }

    QString text(const char *source) const { return QCoreApplication::translate(m_context, source); }

private:
    struct Entry {
        QPointer<const QObject> guard;
        const char *source; // null: a refresh of its own
        std::function<void(const QString &)> apply;
    };
    void refresh_(const Entry &e) const { e.apply(e.source ? text(e.source) : QString()); }
    const char *m_context;
    std::vector<Entry> m_entries;
};

} // namespace kt
