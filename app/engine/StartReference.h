#pragma once

namespace aurel {

// The reference a start of a song is given: none, so that what is known of the song
// decides (the cache, else the quick and precise measurements); the user's own
// reference in Hz; or the user's choice to ignore measuring, so that the song plays as
// recorded. A reference the user gave, or ignoring, is final for the start: no
// measurement result replaces it. A value type; any thread.
class StartReference {
public:
    enum class Kind { Measure, Given, Ignored };

    static StartReference measure() { return StartReference(Kind::Measure, 0); }
    // A reference that is no frequency (0, negative, not a number) is none: the song is
    // measured.
    static StartReference given(double hz) { return hz > 0 ? StartReference(Kind::Given, hz) : measure(); }
    static StartReference ignored() { return StartReference(Kind::Ignored, 0); }

    Kind kind() const { return kind_; }
    // The reference given, in Hz; 0 unless the kind is Given.
    double hz() const { return hz_; }
    // Whether a measurement result may replace what this start plays by.
    bool takesResults() const { return kind_ == Kind::Measure; }

private:
    StartReference(Kind kind, double hz) : kind_(kind), hz_(hz) {}

    Kind kind_;
    double hz_;
};

} // namespace aurel
