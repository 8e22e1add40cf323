#pragma once

class QCoreApplication;
class QTranslator;

namespace aurel {

// Qt's own texts (the file dialogs' "Look in", "Directory", "Cancel", the buttons of
// message boxes, the edit menu of text fields) in the language of the user's locale,
// from Qt's translation files ("qtbase_<locale>.qm" in Qt's translations folder, the
// Debian package qt6-translations-l10n). A locale Qt has no translation for (the "C"
// locale included) gets the program's own language, Chinese.
//
// Installs the translator on `app` (its child) and returns it, or returns null and
// installs nothing when no translation file is there. Called once at start-up, on the
// GUI thread, after the application object exists.
QTranslator* installQtTranslations(QCoreApplication* app);

} // namespace aurel
