#pragma once

#include "platform/settings/Settings.h"

#include <QString>
#include <QVariant>

namespace aurel::test {

// Sets one value of the program's settings (openSettings()) until the end of the scope,
// then removes it again. The test program's settings folder is private to it
// (TestMain), so nothing of the user's is touched.
class ScopedSetting {
public:
    ScopedSetting(const char* key, const QVariant& value) : key_(QLatin1String(key))
    {
        openSettings()->setValue(key_, value);
    }
    ~ScopedSetting() { openSettings()->remove(key_); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString key_;
};

} // namespace aurel::test
