#pragma once

#include <QString>

#include <memory>

namespace aurel {

// Puts a downloaded, verified installer in the user's hands, so that the program can
// quit and let it replace the running version.
//
// On Windows the shell opens the installer with its associated program. On Linux a
// downloaded installer is not run by the player: the folder that holds it is opened in
// the desktop's file manager (QDesktopServices), where the user starts it. GUI thread
// only.
class InstallerHandOver {
public:
    virtual ~InstallerHandOver() = default;

    // True when the desktop took the request; false when nothing could be opened (the
    // program must then not quit, since nothing will replace it).
    virtual bool handOver(const QString& installerPath) = 0;

    static std::unique_ptr<InstallerHandOver> create();
};

} // namespace aurel
