#include "app/engine/PlayerControllerImpl.h"

#include "platform/audio/PlatformAudioOutput.h"

namespace aurel {

std::unique_ptr<PlayerController> PlayerController::create()
{
    return detail::createPlayerController([] { return createPlatformAudioOutput(); });
}

namespace detail {

std::unique_ptr<PlayerController> createPlayerController(AudioOutputFactory outputFactory)
{
    qRegisterMetaType<DisplayState>("aurel::DisplayState");
    return std::make_unique<PlayerControllerImpl>(std::move(outputFactory));
}

PlayerControllerImpl::PlayerControllerImpl(AudioOutputFactory outputFactory)
    : core_(std::make_shared<ControllerCore>(this, std::move(outputFactory)))
{
    core_->startWorkers();
}

PlayerControllerImpl::~PlayerControllerImpl()
{
    // Detached threads may still hold the core; after this nothing they do reaches
    // this object or the window.
    core_->shutdown();
}

} // namespace detail
} // namespace aurel

namespace aurel::detail {

// Measurement, the failure list and saving join the engine with the pitch detector and
// the save pipeline; until they are part of the build these report that nothing could
// be measured or saved.
double PlayerControllerImpl::detectFull(const std::string&)
{
    return -1.0;
}

std::string PlayerControllerImpl::failureSummary(const std::string&)
{
    return {};
}

void PlayerControllerImpl::requestSave(const std::string&) {}

void PlayerControllerImpl::requestSaveAs(const std::string&, const std::string&, long) {}

void PlayerControllerImpl::preloadCache(const std::vector<std::string>&) {}

} // namespace aurel::detail
