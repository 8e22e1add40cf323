#pragma once

// Room that the file estimates of one thread share, one song after the other (the
// precise measurement of a queue of songs). The buffers of the decoded audio keep their
// capacity from song to song, so that measuring a long queue does not map and fault in
// some 40 MB of fresh memory for every song, which costs the kernel about a fifth of a
// precise measurement. What an estimate yields does not depend on the room it used.
//
// One thread uses an object at a time; release() gives the memory back.

#include <memory>

namespace aurel {
namespace detail {
class SongReading;
}

class EstimationRoom {
public:
    EstimationRoom();
    ~EstimationRoom();
    EstimationRoom(const EstimationRoom&) = delete;
    EstimationRoom& operator=(const EstimationRoom&) = delete;

    // Gives the buffers' memory back; the next estimate maps it again.
    void release();

    // The reading the estimates open their songs in.
    detail::SongReading& reading() { return *reading_; }

private:
    std::unique_ptr<detail::SongReading> reading_;
};

} // namespace aurel
