/*
 * Decides how many threads a measurement may use. The first request for a worker count times a
 * busy loop on all hardware threads and keeps the resulting fast-core figure for the life of the
 * process. Later requests combine that figure with the live playback count and the developer
 * switch. The arithmetic sits in two pure functions in detail, apart from the timing and the
 * shared state.
 */
#include "core/analysis/WorkerFrame.h"

#include "core/config/DeveloperSwitches.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr int kCalibrationSteps = 2000000;
constexpr double kFastFactor = 1.35;
constexpr double kFastSlackMs = 0.5;

std::atomic<int> g_playbackStreams{0};

fs::path fsPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

void playbackStreamBegin()
{
    g_playbackStreams.fetch_add(1);
}

int playbackStreamEnd()
{
    int previous = g_playbackStreams.load();
    // A failed exchange reloads previous, so the clamped decrement is recomputed from the current
    // count; a plain fetch_sub could take an unmatched end below 0.
    while (!g_playbackStreams.compare_exchange_weak(previous, previous > 0 ? previous - 1 : 0)) {
    }
    return previous;
}

int playbackStreams()
{
    return g_playbackStreams.load();
}

int CalibrateFastCores()
{
    const int n = int(std::thread::hardware_concurrency());
    // hardware_concurrency gives 0 when the number is unknown, which counts as one core here.
    if (n < 1)
        return 1;
    if (n < 3)
        return n;
    std::vector<double> elapsedMs(size_t(n), 1e9);
    std::vector<double> sink(size_t(n), 0.0);
    std::vector<std::thread> threads;
    threads.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // Each thread writes only its own slots, and the joins come before the read, so no lock is
        // needed.
        threads.emplace_back([i, &elapsedMs, &sink] {
            const auto began = std::chrono::steady_clock::now();
            // volatile keeps the loop from being optimised away.
            volatile double c = 1.0 + 0.001 * i;
            for (int step = 0; step < kCalibrationSteps; ++step)
                c = c * 1.0000007 + 0.5;
            const auto ended = std::chrono::steady_clock::now();
            sink[size_t(i)] = c;
            elapsedMs[size_t(i)] =
                double(std::chrono::duration_cast<std::chrono::nanoseconds>(ended - began).count()) / 1e6;
        });
    }
    for (auto& t : threads)
        t.join();
    return detail::countFastCores(elapsedMs);
}

int PickWorkerCount(int requested)
{
    // Initialised once, even with concurrent first callers; those wait for the calibration.
    static const int fast0 = CalibrateFastCores();
    static const int hw = int(std::thread::hardware_concurrency());
    static bool logged = false;
    if (!logged) {
        logged = true;
        if (switches().detectLog()) {
            std::fprintf(stderr, "[detect] cpu procs=%d fastCores=%d\n", hw, fast0);
            std::fflush(stderr);
        }
    }
    return detail::pickWorkerCount(requested, fast0, hw, playbackStreams(), switches().detectThreads());
}

std::mutex& detectMutex()
{
    static std::mutex mutex;
    return mutex;
}

void rmNoThrow(const std::string& pathUtf8)
{
    std::error_code ec;
    fs::remove(fsPath(pathUtf8), ec);
}

namespace detail {

int countFastCores(const std::vector<double>& elapsedMs)
{
    const int n = int(elapsedMs.size());
    double fastest = 1e30;
    for (double t : elapsedMs)
        fastest = std::min(fastest, t);
    // Times of 4, 5 and 9 ms give a threshold of 5.9 ms, so two cores count as fast.
    const double threshold = fastest * kFastFactor + kFastSlackMs;
    const int count = int(std::count_if(elapsedMs.begin(), elapsedMs.end(), [&](double t) { return t <= threshold; }));
    return std::min(n, std::max(2, count));
}

int pickWorkerCount(int requested, int fastCores, int hardwareThreads, int streams, std::optional<int> threadsOverride)
{
    // The override bypasses the playback reduction and the final floor of 1, so 0 stays 0.
    if (threadsOverride) {
        int a = std::min(requested, *threadsOverride);
        if (hardwareThreads > 0 && hardwareThreads < a)
            a = hardwareThreads;
        return a;
    }
    int c = fastCores;
    // Halves rounding up, but not below 2: 8 becomes 4, 5 becomes 3.
    if (streams > 0)
        c = c > 2 ? (c + 1) / 2 : 2;
    int a = std::min(requested, c);
    if (hardwareThreads > 0 && hardwareThreads < a)
        a = hardwareThreads;
    return a <= 0 ? 1 : a;
}

} // namespace detail
} // namespace aurel
