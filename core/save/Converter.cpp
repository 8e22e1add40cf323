#include "core/save/Converter.h"

#include "core/analysis/WorkerFrame.h"
#include "core/config/DeveloperSwitches.h"
#include "core/save/SaveFormats.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr int kCalibrationRuns = 3;
constexpr int kMaxWorkers = 8;          // without AUREL_CONVERT_WORKERS
constexpr int kSmallMachineCores = 7;   // up to this many fast cores keep 2 free
constexpr int kSmallReserve = 2;
constexpr int kPlayingConversions = 2;  // conversions at once while music plays
constexpr auto kBrakePoll = std::chrono::milliseconds(50);

// The source's own format, when these words are the format.
constexpr std::array<const char*, 3> kSameFormatWords = {kSameFormatChoice, "same", ".same"};

fs::path fsPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool asksSameFormat(const std::string& format)
{
    return std::find(kSameFormatWords.begin(), kSameFormatWords.end(), format) != kSameFormatWords.end();
}

// The output extension of `path` for `format`. The source's extension is looked for in
// the whole path (from its last "."), folders included, and lowered byte by byte.
std::string outputExtension(const std::string& path, const std::string& format)
{
    if (!asksSameFormat(format))
        return format;
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    const bool kept = std::find(kSaveFormats.begin(), kSaveFormats.end(), ext) != kSaveFormats.end();
    return kept ? ext : std::string(kFallbackSaveFormat);
}

// The file name after its last "/" or "\", cut before its last ".".
std::string outputStem(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Where one file of the batch goes.
struct Plan {
    std::string extension;
    std::string outputName;
    // The name an earlier file of the list already takes, when this one had to give way;
    // empty otherwise.
    std::string yieldedName;
};

// Names every file of the list before any worker starts, in list order, so the first
// file of a clashing pair keeps the plain name whichever worker runs first. Every
// regular name ends in "_432Hz" + extension, so the " (n)" names never meet one.
std::vector<Plan> planOutputs(const std::vector<std::string>& files, const std::string& format)
{
    std::vector<Plan> plans;
    plans.reserve(files.size());
    std::set<std::string> taken;
    for (const std::string& file : files) {
        Plan plan;
        plan.extension = outputExtension(file, format);
        plan.outputName = SavePipeline::buildOutputName(outputStem(file), plan.extension);
        if (!taken.insert(plan.outputName).second) {
            plan.yieldedName = plan.outputName;
            const std::string base = plan.outputName.substr(0, plan.outputName.size() - plan.extension.size());
            for (int n = 2;; ++n) {
                plan.outputName = base + " (" + std::to_string(n) + ")" + plan.extension;
                if (taken.insert(plan.outputName).second)
                    break;
            }
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// The state of one runBatch call, shared by reference with its workers.
struct Batch {
    Batch(const std::vector<std::string>& files, const std::vector<Plan>& plans, const std::string& outDir,
          long bitrate, const Converter::ItemCallback& onItem, const Converter::StartCallback& onStart,
          const std::atomic<bool>* stop, const Converter::SaveFunction& save, SaveControl* control,
          const KnownEstimate& known)
        : files(files), plans(plans), outDir(outDir), bitrate(bitrate), onItem(onItem), onStart(onStart),
          stop(stop), save(save), control(control), known(known), count(int(files.size()))
    {
    }

    const std::vector<std::string>& files;
    const std::vector<Plan>& plans;
    const std::string& outDir;
    long bitrate;
    const Converter::ItemCallback& onItem;
    const Converter::StartCallback& onStart;
    const std::atomic<bool>* stop;
    const Converter::SaveFunction& save;
    SaveControl* control;
    const KnownEstimate& known;
    int count;

    std::atomic<int> next{0};   // the next file to take
    std::atomic<int> active{0}; // conversions running now
    // Files finished. Counted under callbackMutex, so the reports reach the receiver
    // numbered 1, 2, 3 ... in the order they are made.
    std::atomic<int> done{0};
    // Held around every call of either callback: no two reports overlap.
    std::mutex callbackMutex;

    bool stopped() const { return (stop && stop->load()) || (control && control->cancelled()); }
};

// Counts this worker into `active`, or returns false when the batch was stopped first.
// While a playback stream runs only two conversions may run: the slot is taken by a
// compare-and-swap, so two workers can never both take the last one.
bool enterConversion(Batch& b)
{
    if (playbackStreams() <= 0) {
        b.active.fetch_add(1);
        return true;
    }
    int running = b.active.load();
    for (;;) {
        if (b.stopped())
            return false;
        if (running < kPlayingConversions) {
            if (b.active.compare_exchange_weak(running, running + 1))
                return true;
            continue; // `running` holds the new count
        }
        std::this_thread::sleep_for(kBrakePoll);
        running = b.active.load();
    }
}

SaveResult convertOne(Batch& b, int i)
{
    const Plan& plan = b.plans[size_t(i)];
    try {
        if (b.save)
            return b.save(b.files[size_t(i)], b.outDir, plan.outputName, plan.extension, b.bitrate);
        return SavePipeline::saveNamed(b.files[size_t(i)], b.outDir, plan.outputName, plan.extension, b.bitrate, 0,
                                       b.control, {}, b.known);
    } catch (const std::exception& e) {
        SaveResult failed;
        failed.message = std::string("转换出错：") + e.what();
        return failed;
    } catch (...) {
        SaveResult failed;
        failed.message = "转换出错：未知错误";
        return failed;
    }
}

// One worker: takes files in list order until the list is used up or the batch stops.
void workerLoop(Batch& b)
{
    for (;;) {
        const int i = b.next.fetch_add(1);
        if (i >= b.count || b.stopped() || !enterConversion(b))
            return;

        Converter::ItemResult item;
        item.src = b.files[size_t(i)];
        if (b.onStart) {
            const std::lock_guard<std::mutex> lock(b.callbackMutex);
            b.onStart(i + 1, b.count, b.files[size_t(i)]);
        }

        const SaveResult r = convertOne(b, i);
        item.ok = r.ok;
        item.out = r.outPath;
        item.landingHz = r.landingHz;
        item.outHz = r.outHz;
        item.message = r.message;
        // Said only when the copy really carries the new name (not when it was kept
        // under its temporary name).
        const Plan& plan = b.plans[size_t(i)];
        if (r.ok && !plan.yieldedName.empty() && fsPath(r.outPath).filename() == fsPath(plan.outputName))
            item.message += "（同批已有文件写出 " + plan.yieldedName + "，本文件另存为 " + plan.outputName + "）";

        b.active.fetch_sub(1);
        {
            const std::lock_guard<std::mutex> lock(b.callbackMutex);
            const int d = b.done.fetch_add(1) + 1;
            if (b.onItem)
                b.onItem(d, b.count, item);
        }
    }
}

} // namespace

int ConvertFastCores()
{
    static const int fast = [] {
        std::array<int, kCalibrationRuns> runs{};
        for (int& r : runs)
            r = std::max(1, CalibrateFastCores());
        std::sort(runs.begin(), runs.end());
        return runs[kCalibrationRuns / 2];
    }();
    return fast;
}

int ConvertWorkers()
{
    if (const std::optional<int> forced = switches().convertWorkers())
        return *forced;
    return detail::convertWorkerCount(ConvertFastCores());
}

void Converter::runBatch(const std::vector<std::string>& files, const std::string& outDir,
                         const std::string& format, const ItemCallback& onItem, const StartCallback& onStart,
                         long bitrate, const std::atomic<bool>* stop, const SaveFunction& save,
                         SaveControl* control, const KnownEstimate& known)
{
    if (files.empty())
        return;

    // The folder is made once here; one that cannot be made shows in every file's result.
    {
        std::error_code ec;
        const fs::path folder = fsPath(outDir);
        if (!fs::exists(fs::status(folder, ec)) || ec) {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
        }
    }

    const std::vector<Plan> plans = planOutputs(files, format);
    Batch batch(files, plans, outDir, bitrate, onItem, onStart, stop, save, control, known);
    const int workers = std::min(batch.count, ConvertWorkers());
    if (workers < 2) {
        workerLoop(batch);
        return;
    }

    std::vector<std::thread> threads;
    threads.reserve(size_t(workers));
    for (int w = 0; w < workers; ++w) {
        try {
            threads.emplace_back([&batch] { workerLoop(batch); });
        } catch (const std::system_error&) {
            break; // the threads that did start share the list
        }
    }
    if (threads.empty())
        workerLoop(batch);
    for (std::thread& t : threads)
        t.join();
}

namespace detail {

int convertReserve(int fastCores)
{
    return fastCores <= kSmallMachineCores ? kSmallReserve : fastCores / 4;
}

int convertWorkerCount(int fastCores)
{
    const int workers = std::min(fastCores - convertReserve(fastCores), kMaxWorkers);
    return workers > 0 ? workers : 1;
}

} // namespace detail
} // namespace aurel
