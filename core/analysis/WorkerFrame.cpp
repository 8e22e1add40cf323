#include "core/analysis/WorkerFrame.h"

#include "core/audio/Decoder.h"
#include "core/files/DescriptorIo.h"
#include "platform/files/PrivateTempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr int kCalibrationSteps = 2000000;
constexpr double kFastFactor = 1.35;
constexpr double kFastSlackMs = 0.5;
constexpr size_t kMaxExtensionBytes = 8;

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
    if (n < 1)
        return 1;
    if (n < 3)
        return n;
    std::vector<double> elapsedMs(size_t(n), 1e9);
    std::vector<double> sink(size_t(n), 0.0);
    std::vector<std::thread> threads;
    threads.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([i, &elapsedMs, &sink] {
            const auto began = std::chrono::steady_clock::now();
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
    static const int fast0 = CalibrateFastCores();
    static const int hw = int(std::thread::hardware_concurrency());
    static bool logged = false;
    if (!logged) {
        logged = true;
        if (std::getenv("AUREL_DETECT_LOG")) {
            std::fprintf(stderr, "[detect] cpu procs=%d fastCores=%d\n", hw, fast0);
            std::fflush(stderr);
        }
    }
    return detail::pickWorkerCount(requested, fast0, hw, playbackStreams(), std::getenv("AUREL_DETECT_THREADS"));
}

std::mutex& detectMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string copyAsciiTemp(const std::string& pathUtf8, std::string& out)
{
    out.clear();
    std::error_code ec;
    const fs::path source = fsPath(pathUtf8);
    if (!fs::exists(source, ec) || fs::is_directory(source, ec))
        return {};
    const auto size = fs::file_size(source, ec);
    if (ec)
        return {};
    const std::string folder = privateTempDir();
    if (folder.empty())
        return {};

    char name[64];
    std::snprintf(name, sizeof name, "aureld_%016llx%s",
                  detail::tempCopyHash(pathUtf8 + std::to_string(size)),
                  detail::tempCopyExtension(source.filename().string()).c_str());
    const std::string target = folder + "/" + name;

    // Write under a name of our own, then rename over the shared name in one step.
    std::random_device random;
    const std::string staging = target + ".part" + std::to_string(random()) + std::to_string(::getpid());
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {};
    const int dst = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (dst < 0) {
        ::close(in);
        return {};
    }
    bool ok = fdio::copyAll(in, dst);
    ::close(in);
    ok = (::close(dst) == 0) && ok;
    if (!ok || ::rename(staging.c_str(), target.c_str()) != 0) {
        ::unlink(staging.c_str());
        return {};
    }
    out = target;
    return target;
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
    const double threshold = fastest * kFastFactor + kFastSlackMs;
    const int count = int(std::count_if(elapsedMs.begin(), elapsedMs.end(), [&](double t) { return t <= threshold; }));
    return std::min(n, std::max(2, count));
}

int pickWorkerCount(int requested, int fastCores, int hardwareThreads, int streams, const char* threadsOverride)
{
    if (threadsOverride && *threadsOverride) {
        const int v = std::atoi(threadsOverride);
        if (v >= 0) {
            int a = std::min(requested, v);
            if (hardwareThreads > 0 && hardwareThreads < a)
                a = hardwareThreads;
            return a;
        }
    }
    int c = fastCores;
    if (streams > 0)
        c = c > 2 ? (c + 1) / 2 : 2;
    int a = std::min(requested, c);
    if (hardwareThreads > 0 && hardwareThreads < a)
        a = hardwareThreads;
    return a <= 0 ? 1 : a;
}

std::string tempCopyExtension(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = fileName.substr(dot);
    return ext.size() > kMaxExtensionBytes ? std::string() : ext;
}

} // namespace detail
} // namespace aurel
