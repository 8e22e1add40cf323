#include "platform/audio/FloatResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <vector>

namespace aurel::ff {
namespace {

// 7.1. Wider layouts (16 channels, 22.2) swresample does remix, but by summing: a tone
// on every channel comes out near four times too loud and clips.
constexpr int kWidestStandardLayout = 8;

// An AVChannelLayout that is released on every path.
struct Layout {
    AVChannelLayout value{};
    ~Layout() { av_channel_layout_uninit(&value); }
};

// The fold for channels of unknown place; matrix[out * inChannels + in].
std::vector<double> foldMatrix(int inChannels, int outChannels)
{
    std::vector<double> matrix(size_t(inChannels) * size_t(outChannels), 0.0);
    const int used = outChannels == 1 ? 1 : 2;
    std::vector<int> feeding(size_t(used), 0);
    for (int in = 0; in < inChannels; ++in)
        ++feeding[size_t(in % used)];
    for (int in = 0; in < inChannels; ++in) {
        const int out = in % used;
        matrix[size_t(out) * size_t(inChannels) + size_t(in)] = 1.0 / feeding[size_t(out)];
    }
    return matrix;
}

SwrPtr makeWithLayouts(AVChannelLayout& in, int inRate, AVChannelLayout& out, int outRate,
                       const std::vector<double>* matrix)
{
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, outRate, &in, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr) < 0
        || !raw) {
        swr_free(&raw);
        return nullptr;
    }
    SwrPtr swr(raw);
    // A standard downmix adds channels up (5.1 to stereo: front, centre and surround
    // into each side); scaled down where a sum could pass full scale, it never clips.
    if (!matrix && av_opt_set_double(swr.get(), "rematrix_maxval", 1.0, 0) < 0)
        return nullptr;
    if (matrix && swr_set_matrix(swr.get(), matrix->data(), in.nb_channels) < 0)
        return nullptr;
    if (swr_init(swr.get()) < 0)
        return nullptr;
    return swr;
}

} // namespace

SwrPtr makeFloatResampler(int inRate, int inChannels, int outRate, int outChannels)
{
    if (inRate < 1 || outRate < 1 || inChannels < 1 || outChannels < 1)
        return nullptr;
    Layout in, out;
    av_channel_layout_default(&in.value, inChannels);
    av_channel_layout_default(&out.value, outChannels);
    const bool placed = inChannels <= kWidestStandardLayout && outChannels <= kWidestStandardLayout
        && in.value.order == AV_CHANNEL_ORDER_NATIVE && out.value.order == AV_CHANNEL_ORDER_NATIVE;
    if (placed || inChannels == outChannels) {
        if (SwrPtr swr = makeWithLayouts(in.value, inRate, out.value, outRate, nullptr))
            return swr;
    }
    // Wider than 7.1 on one side, or a remix swresample cannot make: the fold, between
    // layouts that only count channels.
    av_channel_layout_uninit(&in.value);
    av_channel_layout_uninit(&out.value);
    in.value.order = AV_CHANNEL_ORDER_UNSPEC;
    in.value.nb_channels = inChannels;
    out.value.order = AV_CHANNEL_ORDER_UNSPEC;
    out.value.nb_channels = outChannels;
    const std::vector<double> matrix = foldMatrix(inChannels, outChannels);
    return makeWithLayouts(in.value, inRate, out.value, outRate, &matrix);
}

} // namespace aurel::ff
