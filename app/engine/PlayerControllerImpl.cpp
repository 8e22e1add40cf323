/*
 * Builds the player controller and bounds the life of the engine core behind it. Both public
 * create() overloads end in createPlayerController, which takes a factory for sound outputs. The
 * constructor makes the core and starts its workers; the destructor shuts it down before its share
 * of the core is released. The other methods pass their arguments on unchanged.
 */
#include "app/engine/PlayerControllerImpl.h"

#include "platform/audio/PlatformAudioOutput.h"

namespace aurel {

std::unique_ptr<PlayerController> PlayerController::create()
{
    return create(MeasurementCache::kFloorEntries);
}

std::unique_ptr<PlayerController> PlayerController::create(size_t measurementFloor)
{
    return detail::createPlayerController([] { return createPlatformAudioOutput(); }, measurementFloor);
}

namespace detail {

std::unique_ptr<PlayerController> createPlayerController(AudioOutputFactory outputFactory, size_t measurementFloor)
{
    // Registered before a controller exists, so that Qt knows the type by this name; repeating it
    // for a further controller does no harm.
    qRegisterMetaType<DisplayState>("aurel::DisplayState");
    return std::make_unique<PlayerControllerImpl>(std::move(outputFactory), measurementFloor);
}

PlayerControllerImpl::PlayerControllerImpl(AudioOutputFactory outputFactory, size_t measurementFloor)
    : core_(std::make_shared<ControllerCore>(this, std::move(outputFactory), measurementFloor))
{
    // Kept out of the core's own constructor: the core gives its threads shared_from_this(), which
    // works only once a shared_ptr owns it.
    core_->startWorkers();
}

PlayerControllerImpl::~PlayerControllerImpl()
{
    // A thread still running after the bounded wait at quit may hold the core; after
    // this nothing it does reaches this object or the window.
    core_->shutdown();
}

} // namespace detail
} // namespace aurel

namespace aurel::detail {

double PlayerControllerImpl::detectFull(const std::string& path)
{
    return core_->detectFull(path);
}

std::string PlayerControllerImpl::failureSummary(const std::string& path)
{
    return core_->failureSummary(path);
}

void PlayerControllerImpl::preloadCache(const std::vector<std::string>& paths)
{
    core_->preloadCache(paths);
}

// Ends in the same save as requestSaveAs, with the current song's own extension and a bitrate of
// 0.
void PlayerControllerImpl::requestSave(const std::string& outDir)
{
    core_->requestSave(outDir);
}

void PlayerControllerImpl::requestSaveAs(const std::string& outDir, const std::string& ext, long bitrate)
{
    core_->requestSaveAs(outDir, ext, bitrate);
}

} // namespace aurel::detail
