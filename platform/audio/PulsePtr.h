#pragma once

// Owning handles for PulseAudio objects, so every path out of the output releases what
// it took, in the order PulseAudio needs.

#include <pulse/pulseaudio.h>

#include <memory>

namespace aurel::pulse {

// The main loop: stopped (its thread joined) and freed. Release the stream and the
// context first, with the loop locked.
struct MainloopFreer {
    void operator()(pa_threaded_mainloop* loop) const
    {
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};
// The context: disconnected and unreferenced. Caller holds the main loop lock.
struct ContextCloser {
    void operator()(pa_context* context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
// The stream: disconnected without draining and unreferenced. Caller holds the main
// loop lock.
struct StreamCloser {
    void operator()(pa_stream* stream) const
    {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
// A pending operation: unreferenced (cancel it first when its result is no longer
// wanted). Caller holds the main loop lock.
struct OperationUnref {
    void operator()(pa_operation* op) const { pa_operation_unref(op); }
};

using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopFreer>;
using ContextPtr = std::unique_ptr<pa_context, ContextCloser>;
using StreamPtr = std::unique_ptr<pa_stream, StreamCloser>;
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

} // namespace aurel::pulse
