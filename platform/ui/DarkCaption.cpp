#include "platform/ui/DarkCaption.h"

namespace aurel {

namespace {

// X11 and Wayland window managers decorate windows themselves and follow the desktop's
// own theme; there is no per-window caption colour to ask for, so the request is
// declined and the caller keeps the manager's caption.
class WindowManagerCaption final : public DarkCaption {
public:
    bool apply(QWindow*) override { return false; }
};

} // namespace

std::unique_ptr<DarkCaption> DarkCaption::create()
{
    return std::make_unique<WindowManagerCaption>();
}

} // namespace aurel
