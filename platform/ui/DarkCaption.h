#pragma once

#include <memory>

class QWindow;

namespace aurel {

// Asks the window system to draw a window's caption (title bar) in the program's dark
// colour, the window background #1a0a2e, so that dialogs and the main window do not
// carry a light caption over a dark body.
//
// On Windows this is the desktop window manager's attribute call; on Linux the window
// manager draws its own decoration and offers no such request, so apply() does
// nothing and returns false. Callers treat the call as best effort either way and
// repeat it on every show of a window. GUI thread only.
class DarkCaption {
public:
    virtual ~DarkCaption() = default;

    // True when the dark caption was requested for `window`; false when there is no
    // window or the platform cannot do it (the default caption stays).
    virtual bool apply(QWindow* window) = 0;

    static std::unique_ptr<DarkCaption> create();
};

} // namespace aurel
