/*
 * Turns estimates into the records the cache stores and back, so that a cache hit can stand in for
 * a fresh estimate.
 */
#include "core/cache/KnownEstimates.h"

#include "core/cache/MeasurementCache.h"

namespace aurel {

FileEstimateRecord fileEstimateRecord(const TuningEstimate& e, const std::string& analysis)
{
    return FileEstimateRecord{.analysis = analysis,
                              .ok = e.ok,
                              .noReference = e.noReference,
                              .ambiguous = e.ambiguous,
                              .refHz = e.refHz,
                              .confidence = e.confidence,
                              .spreadCents = e.spreadCents,
                              .altHz = e.altHz,
                              .frameCount = e.frameCount};
}

// Has to copy the same members as fileEstimateRecord, or one is lost on the way through the cache;
// r.analysis is not carried over.
TuningEstimate estimateFromRecord(const FileEstimateRecord& r)
{
    TuningEstimate e;
    e.ok = r.ok;
    e.noReference = r.noReference;
    e.ambiguous = r.ambiguous;
    e.refHz = r.refHz;
    e.confidence = r.confidence;
    e.spreadCents = r.spreadCents;
    e.altHz = r.altHz;
    e.frameCount = r.frameCount;
    return e;
}

std::optional<TuningEstimate> knownEstimateIn(MeasurementCache& cache, const std::string& pathUtf8,
                                              const std::string& analysis)
{
    // An empty analysis name matches nothing; a match may hash the whole file, so this can be
    // slow.
    const std::optional<FileEstimateRecord> record = cache.lookupEstimate(pathUtf8, analysis);
    if (!record)
        return std::nullopt;
    // A record with ok false is returned too: a value here does not mean success.
    return estimateFromRecord(*record);
}

} // namespace aurel
