#pragma once
// The interface is written in Chinese; its English is the catalogue that
// lrelease compiles from translations/ktsetup_en.ts into the program's
// resources. Each text is made by one function through the translation
// system, so the language it comes out in depends only on whether the
// catalogue is installed at the moment the text is made. The window installs
// it when English is chosen; ktctl, English throughout, before it says
// anything and before it opens a port: the serial layer words a refused open
// when it happens, not when it is shown.
#include <QString>

namespace kt::commission {

// Where the catalogue lives among the resources.
inline constexpr char kCatalog[] = ":/i18n/ktsetup_en.qm";

// Installs the English catalogue for the whole process: every text made
// afterwards is English. Calling it again while installed does nothing.
// False when the program carries no catalogue (built without Qt's Linguist
// tools, or not linked with the library that holds it), or when no
// QCoreApplication exists yet.
bool UseEnglish();
// Back to the texts as written (Chinese).
void UseChinese();
bool UsingEnglish();

} // namespace kt::commission
