/*
 * Accepts only a path that names an existing file, then has the desktop open the folder around it.
 */
#include "platform/ui/InstallerHandOver.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace aurel {

namespace {

class FileManagerHandOver final : public InstallerHandOver {
public:
    bool handOver(const QString& installerPath) override
    {
        const QFileInfo installer(installerPath);
        // Without this check a missing installer in an existing folder could still report true.
        if (!installer.isFile())
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(installer.absolutePath()));
    }
};

} // namespace

std::unique_ptr<InstallerHandOver> InstallerHandOver::create()
{
    return std::make_unique<FileManagerHandOver>();
}

} // namespace aurel
