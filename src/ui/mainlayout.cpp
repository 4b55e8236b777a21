#include "ui/mainlayout.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "protocol/fields.h"
#include "ui/artwork.h"
#include "ui/framestyle.h"
#include "ui/frmMain.h"
#include "ui/monitorview.h"
#include "ui/textbook.h"

namespace kt {

namespace {

// "Active border" system colour of the classic desktop, under the title.
const QColor kActiveBorder(180, 180, 180);

// The rates the port list offers, as bits per second. 43000 and 56000 are
// offered but refused when opening: the rate table lacks them.
constexpr qint32 kPortRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};

// The status line lies under the classic client area, as wide as the monitor.
constexpr int kStatusTwips = frmMain::kStatusLinePx * kTwipsPerPixel;

using K = ControlKind;
using E = ListEntries;

} // namespace

// The texts are the window's own, in its translation context.
const QVector<ControlRow> &MainLayout()
{
    static const QVector<ControlRow> rows{
        // name, container, kind, left, top, width, height, points, text, tip, entries, flags
        {"Label5", nullptr, K::Title, 225, 120, 6975, 615, kTitlePt,
         QT_TRANSLATE_NOOP("kt::frmMain", "KT20-M/KT30-M调试软件")},

        {"Frame1", nullptr, K::Group, 240, 840, 3930, 1095, kSmallPt, QT_TRANSLATE_NOOP("kt::frmMain", "通迅口")},
        {"ComboPort", "Frame1", K::PortList, 120, 240, 975, 300, kSmallPt},
        {"Combt", "Frame1", K::List, 1200, 240, 1215, 330, kGroupPt, nullptr,
         QT_TRANSLATE_NOOP("kt::frmMain", "不支持43000"), E::PortRates},
        {"Command1", "Frame1", K::Button, 2475, 225, 1335, 735, kWindowPt,
         QT_TRANSLATE_NOOP("kt::frmMain", "自动查找"), QT_TRANSLATE_NOOP("kt::frmMain", "请先关闭串口")},
        {"cmdOpenPort", "Frame1", K::Button, 1440, 585, 585, 345, kSmallPt, QT_TRANSLATE_NOOP("kt::frmMain", "打开")},
        {"cmdClosePort", "Frame1", K::Button, 480, 600, 555, 345, kSmallPt, QT_TRANSLATE_NOOP("kt::frmMain", "关闭")},

        // The station addressed, beside the port group.
        {"labStation", nullptr, K::Label, 4290, 1080, 2910, 345, kSmallPt, nullptr, nullptr, E::None, SansFace},

        {"Frame3", nullptr, K::Group, 270, 2160, 3135, 855, kGroupPt, QT_TRANSLATE_NOOP("kt::frmMain", "实时数据")},
        {"CH1", "Frame3", K::Edit, 105, 315, 1695, 375, kWindowPt},
        {"Command8", "Frame3", K::Button, 2025, 315, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"Frame6", nullptr, K::Group, 270, 3150, 3135, 855, kGroupPt,
         QT_TRANSLATE_NOOP("kt::frmMain", "设备温度(℃)")},
        {"device", "Frame6", K::Edit, 105, 315, 1695, 375, kWindowPt},
        {"Command13", "Frame6", K::Button, 2025, 315, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"Frame5", nullptr, K::Group, 270, 4095, 3135, 855, kGroupPt, QT_TRANSLATE_NOOP("kt::frmMain", "站地址设置")},
        {"fhGPRSaddr", "Frame5", K::Edit, 1080, 360, 855, 375, kWindowPt, "1"},
        {"Command21", "Frame5", K::Button, 120, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "设置")},
        {"Command20", "Frame5", K::Button, 2160, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"Frame7", nullptr, K::Group, 270, 5040, 3135, 855, kGroupPt, QT_TRANSLATE_NOOP("kt::frmMain", "波特率")},
        {"bt", "Frame7", K::List, 960, 360, 1215, 330, kGroupPt, nullptr,
         QT_TRANSLATE_NOOP("kt::frmMain", "不支持43000"), E::ModuleRates},
        {"Command6", "Frame7", K::Button, 120, 360, 735, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "设置")},
        {"Command7", "Frame7", K::Button, 2280, 360, 735, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"Frame2", nullptr, K::Group, 270, 5985, 3135, 855, kGroupPt, QT_TRANSLATE_NOOP("kt::frmMain", "偏移值设置"),
         QT_TRANSLATE_NOOP("kt::frmMain", "(-12.8-12.7)")},
        {"just1", "Frame2", K::Edit, 1080, 360, 855, 375, kWindowPt, "0"},
        {"Command3", "Frame2", K::Button, 120, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "设置")},
        {"Command2", "Frame2", K::Button, 2160, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},
        // On the group's top border, at the right.
        {"Command24", "Frame2", K::Button, 2340, 0, 780, 330, kSmallPt, QT_TRANSLATE_NOOP("kt::frmMain", "还原"),
         QT_TRANSLATE_NOOP("kt::frmMain", "把偏移值恢复为上次从模块读到的值")},

        {"Frame11", nullptr, K::Group, 3555, 2160, 3360, 855, kGroupPt,
         QT_TRANSLATE_NOOP("kt::frmMain", "自动发送功能")},
        {"Command19", "Frame11", K::Button, 120, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "打开")},
        {"Command22", "Frame11", K::Button, 1080, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "关闭")},
        {"Command10", "Frame11", K::Button, 2040, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"autosenden", nullptr, K::Circle, 6975, 2565, 375, 375, kWindowPt},

        {"Frame12", nullptr, K::Group, 3555, 3120, 3360, 855, kGroupPt,
         QT_TRANSLATE_NOOP("kt::frmMain", "自动发送协议")},
        {"protocol", "Frame12", K::EditableList, 960, 360, 1215, 330, kGroupPt,
         QT_TRANSLATE_NOOP("kt::frmMain", "请选择"), QT_TRANSLATE_NOOP("kt::frmMain", "不支持43000"), E::Protocols},
        {"Command25", "Frame12", K::Button, 120, 360, 735, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "设置")},
        {"Command9", "Frame12", K::Button, 2280, 360, 735, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"Frame13", nullptr, K::Group, 3555, 4080, 3360, 855, kGroupPt,
         QT_TRANSLATE_NOOP("kt::frmMain", "自动发送时间间隔（S）")},
        {"SNEDTIME", "Frame13", K::Edit, 1080, 360, 975, 375, kWindowPt, "10"},
        {"Command27", "Frame13", K::Button, 120, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "设置")},
        {"Command26", "Frame13", K::Button, 2160, 360, 855, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"Frame4", nullptr, K::Group, 3555, 4995, 3360, 855, kGroupPt, QT_TRANSLATE_NOOP("kt::frmMain", "输入类型")},
        {"sensor", "Frame4", K::EditableList, 855, 360, 1665, 330, kGroupPt,
         QT_TRANSLATE_NOOP("kt::frmMain", "请选择"), nullptr, E::Sensors},
        {"Command12", "Frame4", K::Button, 45, 360, 735, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "设置")},
        {"Command11", "Frame4", K::Button, 2565, 360, 735, 375, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "读取")},

        {"txtMonitor", nullptr, K::Monitor, 270, 6975, 6450, 1605, kSmallPt},
        // CLR lies over the monitor's upper right, just left of its scroll bar.
        {"Command23", nullptr, K::Button, 5580, 7155, 825, 330, kWindowPt, QT_TRANSLATE_NOOP("kt::frmMain", "清空"),
         nullptr, E::None, OnTop},

        {"statusLine", nullptr, K::Label, 270, 8760, 6450, kStatusTwips, kSmallPt, nullptr, nullptr, E::None,
         SansFace | Selectable},
        // 工具: in the free space at the lower right of the groups, under
        // 输入类型 and above the monitor.
        {"cmdTools", nullptr, K::Button, 5700, 6210, 1215, 420, kGroupPt, QT_TRANSLATE_NOOP("kt::frmMain", "工具")},
    };
    return rows;
}

const QVector<const char *> &MainFocusOrder()
{
    // The monitor has the focus when the window opens; 工具 comes last.
    static const QVector<const char *> order{
        "txtMonitor", "Command21", "Command20", "Command6",  "Command7",  "fhGPRSaddr", "bt",
        "cmdClosePort", "cmdOpenPort", "ComboPort", "just1", "Command2",  "Command3",  "CH1",
        "Command8",   "Combt",     "Command1",  "Command23", "Command24", "Command27",  "Command26",
        "SNEDTIME",   "Command25", "Command9",  "protocol",  "Command10", "Command22",  "Command19",
        "sensor",     "Command11", "Command12", "Command13", "device",    "cmdTools"};
    return order;
}

QSize MainWindowSize()
{
    return TwipsSize(kMainClientTwips.width(), kMainClientTwips.height()) + QSize(0, frmMain::kStatusLinePx);
}

namespace {

QWidget *makeControl(const ControlRow &row)
{
    switch (row.kind) {
    case K::Title:
    case K::Label:
        return new QLabel;
    case K::Group:
        return new QGroupBox;
    case K::Button:
        return new QPushButton;
    case K::Edit:
        return new QLineEdit(QString::fromUtf8(row.text));
    case K::List:
    case K::EditableList:
        return new QComboBox;
    case K::PortList:
        return new PortList;
    case K::Circle:
        return new FilledCircle;
    case K::Monitor:
        return new MonitorView;
    }
    return new QWidget;
}

void fillList(QComboBox *list, ListEntries entries)
{
    switch (entries) {
    case E::None:
        break;
    case E::PortRates:
        // Each entry carries its rate, so nothing reads a number back from the text.
        for (const qint32 rate : kPortRates)
            list->addItem(QString::number(rate), rate);
        break;
    case E::ModuleRates:
        list->addItems(BtEntries());
        break;
    case E::Sensors:
        list->addItems(SensorEntries());
        break;
    case E::Protocols:
        list->addItems(ProtocolEntries());
        break;
    }
}

// The kind's own settings and texts, after the control got its place and font.
void finishControl(QWidget *w, const ControlRow &row, TextBook &texts)
{
    switch (row.kind) {
    case K::Title: {
        auto *label = static_cast<QLabel *>(w);
        texts.add(label, row.text, [label](const QString &t) { label->setText(t); });
        QFont titleFont = label->font();
        titleFont.setBold(true);
        label->setFont(titleFont);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
        pal.setColor(QPalette::Window, kActiveBorder);
        label->setPalette(pal);
        break;
    }
    case K::Label:
        if (row.text) {
            auto *label = static_cast<QLabel *>(w);
            texts.add(label, row.text, [label](const QString &t) { label->setText(t); });
        }
        if (row.flags & Selectable)
            static_cast<QLabel *>(w)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        break;
    case K::Group: {
        auto *g = static_cast<QGroupBox *>(w);
        texts.add(g, row.text, [g](const QString &t) { g->setTitle(t); });
        // Caption in the border line, so the controls placed under it sit
        // inside the frame.
        g->setStyle(classicFrameStyle());
        break;
    }
    case K::Button: {
        auto *b = static_cast<QPushButton *>(w);
        b->setAutoDefault(false);
        texts.add(b, row.text, [b](const QString &t) { b->setText(t); });
        break;
    }
    case K::Edit:
        static_cast<QLineEdit *>(w)->setAlignment(Qt::AlignCenter);
        break;
    case K::List:
    case K::EditableList: {
        auto *list = static_cast<QComboBox *>(w);
        list->setEditable(row.kind == K::EditableList);
        fillList(list, row.entries);
        if (row.kind == K::EditableList) {
            // Nothing chosen until the user or a reply chooses; the prompt
            // stands in the field meanwhile.
            list->setCurrentIndex(-1);
            texts.add(list, row.text, [list](const QString &t) {
                if (list->currentIndex() < 0)
                    list->setEditText(t);
            });
        }
        if (row.entries == E::Protocols)
            texts.add(list, [list] {
                const QStringList entries = ProtocolEntries();
                for (int i = 0; i < list->count() && i < entries.size(); ++i)
                    list->setItemText(i, entries.at(i));
            });
        break;
    }
    case K::PortList:
    case K::Circle:
        break;
    case K::Monitor: {
        auto *monitor = static_cast<MonitorView *>(w);
        monitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        monitor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        break;
    }
    }
    if (row.tip)
        texts.add(w, row.tip, [w](const QString &t) { w->setToolTip(t); });
}

} // namespace

QHash<QString, QWidget *> BuildMainLayout(QWidget *window, TextBook &texts)
{
    window->setFixedSize(MainWindowSize());
    window->setFont(songFont(kWindowPt));

    QHash<QString, QWidget *> controls;
    for (const ControlRow &row : MainLayout()) {
        QWidget *parent = row.parent ? controls.value(QString::fromLatin1(row.parent)) : window;
        Q_ASSERT(parent);
        QWidget *w = makeControl(row);
        w->setParent(parent);
        w->setObjectName(QString::fromLatin1(row.name));
        w->setGeometry(row.pixels());
        // Every control has its own size: those of a group do not inherit
        // the group's caption size.
        w->setFont(row.flags & SansFace ? sansFont(row.points) : songFont(row.points));
        finishControl(w, row, texts);
        controls.insert(w->objectName(), w);
    }

    // A widget joins the end of its window's focus chain when it gets its
    // parent, so re-parenting every control in the order wanted lays the
    // chain out exactly (setTabOrder in this Qt leaves a widget behind when it
    // already sits earlier among the same parent's children).
    for (const char *name : MainFocusOrder()) {
        QWidget *w = controls.value(QString::fromLatin1(name));
        Q_ASSERT(w);
        QWidget *p = w->parentWidget();
        const QRect g = w->geometry();
        w->setParent(nullptr);
        w->setParent(p);
        w->setGeometry(g);
    }
    // Re-parenting also stacked them in that order.
    for (const ControlRow &row : MainLayout())
        if (row.flags & OnTop)
            controls.value(QString::fromLatin1(row.name))->raise();
    return controls;
}

} // namespace kt
