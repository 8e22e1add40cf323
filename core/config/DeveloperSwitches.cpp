/*
 * Turns the text of environment variables into one value of typed switches and keeps the process's
 * copy behind a mutex. Both factory functions hand a lookup function to the same reader, so a text
 * is read alike whether it comes from getenv or from a given list. The read helpers turn a text
 * into a number, a folder or nothing, and fall back instead of reporting an error. loadSwitches
 * replaces the shared value as a whole, and switches() hands out copies of it.
 */
#include "core/config/DeveloperSwitches.h"

#include <QDir>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

namespace aurel {

namespace {

constexpr double kDefaultDeadbandCents = 3.0;
constexpr double kMaxDeadbandCents = 20.0;
constexpr int kDefaultEstimationPoints = 3;
constexpr int kMaxEstimationPoints = 12;
constexpr int kMaxPreciseWorkers = 8;
constexpr int kMaxConvertWorkers = 16;
constexpr int kMaxPort = 65535;

// A variable's text, or null when it is unset.
using Lookup = std::function<const char*(const char* name)>;

// An unset variable matches nothing, so a switch read as !isExactly(..., "0") is on when unset,
// and a text such as "00" or "false" leaves it on too.
bool isExactly(const char* value, const char* wanted)
{
    return value && std::strcmp(value, wanted) == 0;
}

// The whole text must be one decimal number (an optional leading "+" allowed, no
// blanks, no hexadecimal); from_chars reads it in the "C" locale whatever the user's.
double readDeadband(const char* value)
{
    if (!value || !*value)
        return kDefaultDeadbandCents;
    const char* first = value;
    const char* last = value + std::strlen(value);
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here: "+2.5"
    // gives 2.5.
    if (*first == '+')
        ++first;
    double cents = 0;
    const auto [end, ec] = std::from_chars(first, last, cents, std::chars_format::general);
    // The range test is a negated "inside" so that NaN, which from_chars can read and which fails
    // both comparisons, gives the default as well. "5 cents" gives it too, because reading stops
    // before the end of the text; 20 passes and 20.1 does not.
    if (ec != std::errc() || end != last || !(cents >= 0 && cents <= kMaxDeadbandCents))
        return kDefaultDeadbandCents;
    return cents;
}

int readEstimationPoints(const char* value)
{
    if (!value)
        return kDefaultEstimationPoints;
    // A decimal integer as atoi reads one, without its undefined overflow: the value
    // saturates long before it could, and is clamped afterwards anyway.
    const char* p = value;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long n = 0;
    // Once n reaches the cap it stays there, so no step computes more than 1000000 * 10 + 9. After
    // the clamp "7x" gives 7, "-4" gives 1, an empty text gives 1 and "500" gives 12.
    for (; *p >= '0' && *p <= '9'; ++p)
        n = std::min<long long>(n * 10 + (*p - '0'), 1000000);
    if (negative)
        n = -n;
    return int(std::clamp<long long>(n, 1, kMaxEstimationPoints));
}

std::optional<int> readDetectThreads(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    // atoi stops at the first character that is no digit and gives 0 when there is no number, so
    // "4x" counts as 4 and "abc" as 0. That 0 is returned as a given value, which a caller can
    // tell from nullopt.
    const int threads = std::atoi(value);
    if (threads < 0)
        return std::nullopt;
    return threads;
}

std::optional<int> readPreciseWorkers(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    const long workers = std::strtol(value, &end, 10);
    // Reading must have ended at the terminator, so "4x" and "4 " are refused. A number too large
    // for long comes back saturated and fails the range test.
    if (!end || *end != '\0' || workers < 1 || workers > kMaxPreciseWorkers)
        return std::nullopt;
    return int(workers);
}

std::optional<int> readConvertWorkers(const char* value)
{
    if (!value)
        return std::nullopt;
    // An empty text needs no test of its own: atoi gives 0 for it, which lies below the range.
    const int workers = std::atoi(value);
    if (workers < 1 || workers > kMaxConvertWorkers)
        return std::nullopt;
    return workers;
}

// The text as the environment's 8-bit encoding holds it, blanks around it allowed.
std::optional<int> readPort(const char* value)
{
    if (!value)
        return std::nullopt;
    bool ok = false;
    const int port = QString::fromLocal8Bit(value).trimmed().toInt(&ok);
    // The ok flag is needed because toInt gives 0 on failure, and 0 is itself an accepted port.
    if (!ok || port < 0 || port > kMaxPort)
        return std::nullopt;
    return port;
}

QString readFolder(const char* value)
{
    return value ? QDir::cleanPath(QString::fromLocal8Bit(value)) : QString();
}

// Guards the process's switches; every read copies them under it.
struct CurrentSwitches {
    std::mutex mutex;
    DeveloperSwitches value;
};

CurrentSwitches& current()
{
    // Built at the first call, which the language guards between threads, so switches() called
    // before loadSwitches() returns the defaults of the member initialisers.
    static CurrentSwitches instance;
    return instance;
}

} // namespace

// One place knows every variable's name: this function, which both constructors use.
class DeveloperSwitchesReader {
public:
    static DeveloperSwitches read(const Lookup& value)
    {
        DeveloperSwitches s;
        s.ffmpegLogVerbose_ = isExactly(value("AUREL_FFMPEG_LOG"), "1");
        s.detectLog_ = value("AUREL_DETECT_LOG") != nullptr;
        s.robustDebug_ = value("AUREL_ROBUST_DEBUG") != nullptr;
        s.offsetEstimator_ = !isExactly(value("AUREL_USE_OFFSET_EST"), "0");
        s.deadbandCents_ = readDeadband(value("AUREL_DEADBAND_CENTS"));
        s.yinKernel_ = isExactly(value("AUREL_EST_KERNEL"), "yin");
        s.multiPointEstimation_ = !isExactly(value("AUREL_EST_MULTIPOINT"), "0");
        s.estimationPoints_ = readEstimationPoints(value("AUREL_EST_POINTS"));
        s.yinRecheck_ = !isExactly(value("AUREL_EST_RECHECK"), "0");
        s.absoluteMerge_ = !isExactly(value("AUREL_ABS_MERGE"), "0");
        s.yinAllocPerFrame_ = value("AUREL_YIN_ALLOC") != nullptr;
        s.detectThreads_ = readDetectThreads(value("AUREL_DETECT_THREADS"));
        s.preciseWorkers_ = readPreciseWorkers(value("AUREL_PRECISE_WORKERS"));
        s.convertWorkers_ = readConvertWorkers(value("AUREL_CONVERT_WORKERS"));
        s.saveNoBypass_ = value("AUREL_SAVE_NOBYPASS") != nullptr;
        s.outReadback_ = isExactly(value("AUREL_OUT_READBACK"), "1");
        // An empty value counts as unset, as it does for the system's folder variables.
        s.dataDir_ = readFolder(value("AUREL_DATA_DIR"));
        const char* httpPort = value("AUREL_LAN_HTTP_PORT");
        const char* udpPort = value("AUREL_LAN_UDP_PORT");
        s.lanHttpPort_ = readPort(httpPort);
        s.lanUdpPort_ = readPort(udpPort);
        // Tests the pointers and not the ports read from them: with "abc" for the HTTP port,
        // lanHttpPort_ is empty and this is still true.
        s.lanPortsSet_ = httpPort || udpPort;
        return s;
    }
};

DeveloperSwitches DeveloperSwitches::fromEnvironment()
{
    return DeveloperSwitchesReader::read([](const char* name) -> const char* { return std::getenv(name); });
}

DeveloperSwitches DeveloperSwitches::fromValues(std::initializer_list<std::pair<const char*, const char*>> values)
{
    return DeveloperSwitchesReader::read([&values](const char* name) -> const char* {
        // The first pair with the name wins when it is listed twice, and its null text is returned
        // as it is, which the helpers take as unset.
        for (const auto& [variable, text] : values) {
            if (std::strcmp(variable, name) == 0)
                return text;
        }
        return nullptr;
    });
}

DeveloperSwitches switches()
{
    CurrentSwitches& s = current();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.value;
}

void loadSwitches()
{
    // The environment is read before the lock is taken, so other threads wait only for the
    // assignment and get either the old switches or the new ones, not a mixture.
    DeveloperSwitches loaded = DeveloperSwitches::fromEnvironment();
    CurrentSwitches& s = current();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.value = std::move(loaded);
}

} // namespace aurel
