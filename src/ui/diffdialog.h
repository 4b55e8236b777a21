#pragma once
// 载入配置's question before anything is written: the settings in which the
// module and the file differ, the module's value beside the file's, and
// 写入 or 取消. Accepting is the caller's cue to write; the dialog itself
// sends nothing.
#include <QDialog>
#include <QVector>

#include "protocol/moduleconfig.h"

namespace kt {

class DiffDialog : public QDialog
{
    Q_OBJECT
public:
    DiffDialog(const QVector<SettingChange> &changes, QWidget *parent);

    const QVector<SettingChange> &changes() const { return m_changes; }

private:
    QVector<SettingChange> m_changes;
};

} // namespace kt
