#pragma once

// The measurement cache as the lookup of file estimates that a save's robust measurement
// takes instead of estimating a song again (TuningService::KnownEstimate), and the
// conversions between an estimate and the record the cache keeps of it.

#include "core/analysis/TuningEstimate.h"
#include "core/cache/CacheEntry.h"

#include <optional>
#include <string>

namespace aurel {

class MeasurementCache;

// The record of `estimate`, made by the analysis named `analysis`: the members a
// decision reads.
FileEstimateRecord fileEstimateRecord(const TuningEstimate& estimate, const std::string& analysis);

// The estimate a record stands for: the members it keeps, the others at their defaults
// (no decision reads them).
TuningEstimate estimateFromRecord(const FileEstimateRecord& record);

// The estimate `cache` keeps for the song at `pathUtf8` under `analysis`, while the song
// is as it was measured (MeasurementCache::lookupEstimate). Any thread.
std::optional<TuningEstimate> knownEstimateIn(MeasurementCache& cache, const std::string& pathUtf8,
                                              const std::string& analysis);

} // namespace aurel
