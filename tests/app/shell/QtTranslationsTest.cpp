/*
 * Loads Qt's own translations under several locale settings and checks which catalogue was chosen
 * and what the file dialog's label then says. A case sets the environment first, then installs,
 * looks the text up and takes the translator out again, since installed translators are shared by
 * the whole application. A null application is checked apart from these and must get no
 * translator.
 */
#include "app/shell/QtTranslations.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace aurel {
namespace {

QString qtTranslation(const char* name)
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') + QLatin1String(name);
}

TEST(QtTranslations, QtsOwnDialogTextsSpeakTheLocalesLanguage)
{
    if (!QFileInfo::exists(qtTranslation("qtbase_zh_CN.qm")))
        GTEST_SKIP() << "Qt's translations are not installed (Debian package qt6-translations-l10n)";
    struct Case {
        const char* lang;
        const char* file;
        const char* lookIn; // the file dialog's "Look in:"
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", "qtbase_zh_CN.qm", "查找范围："},
        {"de_DE.UTF-8", "qtbase_de.qm", "Suchen in:"},
        {"C", "qtbase_zh_CN.qm", "查找范围："}, // no language of its own: the program's
    };
    for (const Case& c : cases) {
        // LC_ALL outranks LC_MESSAGES, and both outrank LANG; a value from the machine running the
        // test would hide the one set below.
        test::ScopedEnv all("LC_ALL", nullptr);
        test::ScopedEnv messages("LC_MESSAGES", nullptr);
        test::ScopedEnv lang("LANG", c.lang);
        QTranslator* translator = installQtTranslations(QCoreApplication::instance());
        ASSERT_NE(translator, nullptr) << c.lang;
        EXPECT_EQ(QFileInfo(translator->filePath()).fileName(), QLatin1String(c.file)) << c.lang;
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8(c.lookIn)) << c.lang;
        // Without this, a text missing from the next case's catalogue could still be answered by
        // this one.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"))
        << "the test leaves Qt's texts as it found them";
}

TEST(QtTranslations, NoApplicationGetsNoTranslator)
{
    EXPECT_EQ(installQtTranslations(nullptr), nullptr);
}

} // namespace
} // namespace aurel
