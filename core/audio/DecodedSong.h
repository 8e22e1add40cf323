#pragma once

// A song decoded whole into memory by one read from its start on a fresh decoder: its
// interleaved frames and where each block that read delivered ended, so that the song
// can be handed on block by block exactly as a read of its own would hand it. The robust
// measurement of a save keeps it for the copy that follows. Owned by one thread.

#include <vector>

namespace aurel {

struct DecodedSong {
    int rate = 0;
    int channels = 0;
    std::vector<float> interleaved;
    // The frames delivered up to the end of each block, in order.
    std::vector<long long> blockEnds;

    bool empty() const { return blockEnds.empty(); }
};

} // namespace aurel
