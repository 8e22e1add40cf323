/*
 * Keeps one song reading alive for the room's lifetime.
 */
#include "core/analysis/EstimationRoom.h"

#include "core/analysis/SongReading.h"

namespace aurel {

EstimationRoom::EstimationRoom() : reading_(std::make_unique<detail::SongReading>()) {}

// Defaulted here because unique_ptr needs the complete SongReading to delete it.
EstimationRoom::~EstimationRoom() = default;

void EstimationRoom::release()
{
    reading_->release();
}

} // namespace aurel
