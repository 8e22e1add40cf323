#pragma once

#include "app/MainWindow.h"
#include "app/services/Application.h"
#include "platform/ui/TrayHost.h"

#include <memory>
#include <utility>

namespace aurel::test {

namespace detail {

// Holds the services of a WindowUnderTest: as its first base it is made before the
// window and destroyed after it.
struct OwnServices {
    explicit OwnServices(Application::InstanceRule rule) : ownServices(rule) {}
    Application ownServices;
};

} // namespace detail

// The main window over services of its own, made as the program makes them: the
// Application (its single-instance claim first), the window with it, then start().
// The window goes first, then the services. Unguarded unless the test asks for the
// program's rule. GUI thread only.
class WindowUnderTest : private detail::OwnServices, public MainWindow {
public:
    explicit WindowUnderTest(Application::InstanceRule rule = Application::InstanceRule::Unguarded,
                             std::unique_ptr<TrayHost> trayHost = TrayHost::create())
        : OwnServices(rule)
        , MainWindow(ownServices, std::move(trayHost))
    {
        ownServices.start();
    }

    Application& application() { return ownServices; }
};

} // namespace aurel::test
