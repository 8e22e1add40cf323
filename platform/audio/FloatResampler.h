#pragma once

// One converter between two interleaved float formats, for any channel counts: the
// pitch engine's format adapter and the sound output both convert with it.

#include "platform/audio/FfmpegPtr.h"

namespace aurel::ff {

// A resampler from `inChannels` interleaved float channels at `inRate` Hz to
// `outChannels` at `outRate`, initialised; null when it cannot be made.
//
// Counts up to 7.1 are remixed by swresample with their standard layouts. Wider ones
// either have no layout (9 to 15 channels: swresample cannot build a matrix for
// channels of unknown place) or one it remixes by plain sums that clip (16, 22.2), so
// those get a fold of their own: with
// one output channel every input is averaged into it; otherwise even inputs go to the
// first output channel and odd ones to the second (the usual order begins with front
// left, front right), each averaged, so a signal on every channel keeps its level;
// further output channels stay silent.
SwrPtr makeFloatResampler(int inRate, int inChannels, int outRate, int outChannels);

} // namespace aurel::ff
