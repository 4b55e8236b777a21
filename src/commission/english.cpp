#include "commission/english.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace kt::commission {

namespace {

// One translator for the process, not owned by an application object: the
// window reads its options under a short-lived QCoreApplication before the
// QApplication exists.
QTranslator &catalogue()
{
    static QTranslator t;
    return t;
}

// The application it is installed in: the translators go with it.
QPointer<QCoreApplication> g_installedIn;

} // namespace

bool UsingEnglish() { return g_installedIn && g_installedIn == QCoreApplication::instance(); }

bool UseEnglish()
{
    if (UsingEnglish())
        return true;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    if (catalogue().isEmpty() && !catalogue().load(QString::fromLatin1(kCatalog)))
        return false;
    if (!QCoreApplication::installTranslator(&catalogue()))
        return false;
    g_installedIn = app;
    return true;
}

void UseChinese()
{
    if (!UsingEnglish())
        return;
    QCoreApplication::removeTranslator(&catalogue());
    g_installedIn.clear();
}

} // namespace kt::commission
