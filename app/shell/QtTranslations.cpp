#include "app/shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace aurel {

namespace {

const char* const kQtBase = "qtbase";
// The program's own language, for a locale without a Qt translation.
const char* const kProgramLanguage = "qtbase_zh_CN";

} // namespace

QTranslator* installQtTranslations(QCoreApplication* app)
{
    if (!app)
        return nullptr;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(app);
    // The locale's languages in the user's order of preference (LC_ALL, LC_MESSAGES,
    // LANG), each tried from its full name down to the language alone.
    if (translator->load(QLocale::system(), QLatin1String(kQtBase), QStringLiteral("_"), folder)
        || translator->load(QLatin1String(kProgramLanguage), folder)) {
        app->installTranslator(translator);
        return translator;
    }
    delete translator;
    return nullptr;
}

} // namespace aurel
