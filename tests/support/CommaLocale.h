#pragma once

// LC_NUMERIC switched to a decimal-comma locale for the scope: an installed one, or one
// compiled by localedef into `folder` (found through LOCPATH). name() is empty when
// neither works, and the test then skips.

#include "tests/support/ScopedEnv.h"
#include "tests/support/TestAudio.h"

#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <optional>
#include <string>

namespace aurel::test {

class CommaLocale {
public:
    explicit CommaLocale(const std::string& folder)
    {
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                name_ = name;
                return;
            }
        }
        // Warnings make localedef exit non-zero although it wrote the locale; what counts
        // is whether setlocale then takes it.
        runTool("localedef", {"-c", "-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"});
        locpath_.emplace("LOCPATH", folder.c_str());
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            name_ = "de_DE.UTF-8";
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    const std::string& name() const { return name_; }

private:
    std::string saved_;
    std::string name_;
    std::optional<ScopedEnv> locpath_; // set only when the locale had to be compiled
};

} // namespace aurel::test
