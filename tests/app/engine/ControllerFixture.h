#pragma once

// Shared by the engine tests: the real controller playing to a fake device, in a
// folder of the test's own (its data folder too), with every state it showed kept in
// order.

#include "app/engine/LeftRunningThreads.h"
#include "app/engine/PlayerControllerImpl.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/ScopedSwitch.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace aurel::test {

// Decides when the engine's results arrive. Installed as a core's result hook, it holds
// every result of a held step on the thread that has it until the step is released,
// and counts the results of each step and song that have been dealt with (shown, or
// dropped as belonging to nothing that plays). Any thread; the hook keeps it alive.
class ResultGate : public std::enable_shared_from_this<ResultGate> {
public:
    using Step = detail::ControllerCore::ResultStep;

    detail::ControllerCore::ResultHook hook()
    {
        return [self = shared_from_this()](Step step, const std::string& path, const std::function<void()>& publish) {
            self->pass(step, path);
            publish();
            std::lock_guard lock(self->mutex_);
            ++self->done_[{step, path}];
        };
    }
    // Results of `step` wait from now on, until it is released.
    void hold(Step step)
    {
        std::lock_guard lock(mutex_);
        held_.insert(step);
    }
    void release(Step step)
    {
        {
            std::lock_guard lock(mutex_);
            held_.erase(step);
        }
        changed_.notify_all();
    }
    void releaseAll()
    {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        changed_.notify_all();
    }
    // How many results of `step` for `path` wait here now.
    int waiting(Step step, const std::string& path)
    {
        std::lock_guard lock(mutex_);
        const auto it = waiting_.find({step, path});
        return it == waiting_.end() ? 0 : it->second;
    }
    // How many results of `step` for `path` have been dealt with.
    int done(Step step, const std::string& path)
    {
        std::lock_guard lock(mutex_);
        const auto it = done_.find({step, path});
        return it == done_.end() ? 0 : it->second;
    }

private:
    void pass(Step step, const std::string& path)
    {
        std::unique_lock lock(mutex_);
        if (!held_.count(step))
            return;
        ++waiting_[{step, path}];
        changed_.wait(lock, [&] { return !held_.count(step); });
        --waiting_[{step, path}];
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<Step> held_;
    std::map<std::pair<Step, std::string>, int> waiting_;
    std::map<std::pair<Step, std::string>, int> done_;
};

// After a controller is gone: a thread its quit left running (a measurement or a save
// that outlasted the bound on a slow machine) ends and is joined within the test that
// made it, so that none ends in a later test or while the program exits.
inline void waitForThreadsLeftRunning()
{
    EXPECT_TRUE(waitUntil([] { return detail::LeftRunningThreads::stillRunning() == 0; }, 120000))
        << "a thread left running at quit never ended";
}

class ControllerFixture : public ::testing::Test {
protected:
    // `speed`: how many times real time the fake device plays.
    explicit ControllerFixture(double speed) : speed_(speed) {}

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Before the controller exists, so that all it keeps stays in the test's folder.
        dataDir_.emplace("AUREL_DATA_DIR", (dir_.path() + "/data").toLocal8Bit().constData());
        log_ = std::make_shared<FakeDeviceLog>();
        log_->speed = speed_;
        makeController();
    }
    // The controller goes first: seen_, which its callback fills, is declared after it
    // and would otherwise be destroyed before it. A held device write and held results
    // go on (a test that failed while holding them), so that quitting does not wait for
    // the play thread's pause lock and no thread stays behind blocked.
    void TearDown() override
    {
        log_->hold.release();
        gate_->releaseAll();
        controller_.reset();
        waitForThreadsLeftRunning();
    }

    // A new controller (a new run of the program: the cache is read back from its file),
    // its results passing the gate.
    void makeController()
    {
        controller_.reset();
        seen_.clear();
        controller_ = detail::createPlayerController(fakeOutputFactory(log_));
        core().setResultHook(gate_->hook());
        // Snapshots arrive on the test's thread, the one that created the controller.
        controller_->setStateCallback([this](const DisplayState& s) { seen_.push_back(s); });
    }

    detail::ControllerCore& core() { return static_cast<detail::PlayerControllerImpl&>(*controller_).core(); }

    // The state of the start just made once it shows its shift. A start whose shift needs
    // the song read (to check a cached measurement, or the first reading of the cache)
    // shows it from its play thread a moment later.
    DisplayState startShown()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (controller_->state().message.empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return controller_->state();
    }

    // A tone file in the test's folder.
    std::string tone(const std::string& name, double hz, double seconds, int rate = 44100, int channels = 1)
    {
        const std::string path = dir_.path().toStdString() + "/" + name;
        EXPECT_TRUE(writeToneFile(path, hz, seconds, rate, channels));
        return path;
    }
    // Samples the fake device received on stream `i` so far.
    size_t samplesWritten(size_t i)
    {
        const auto stream = log_->stream(i);
        if (!stream)
            return 0;
        std::lock_guard lock(log_->mutex);
        return stream->samples.size();
    }
    bool saw(const std::string& prefix) const
    {
        for (const auto& s : seen_)
            if (s.message.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // The messages shown, each change once.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> m;
        for (const auto& s : seen_)
            if (m.empty() || m.back() != s.message)
                m.push_back(s.message);
        return m;
    }

    QTemporaryDir dir_;
    std::optional<ScopedSwitch> dataDir_;
    std::shared_ptr<FakeDeviceLog> log_;
    std::shared_ptr<ResultGate> gate_ = std::make_shared<ResultGate>();
    std::unique_ptr<PlayerController> controller_;
    std::vector<DisplayState> seen_;

private:
    double speed_;
};

// The program's own controller on a sound server of the test's own, its sink recorded,
// in a data folder of the test's own.
class SinkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.running()) << server_.log();
        server_.useForThisProcess();
        ASSERT_TRUE(dir_.isValid());
        dataDir_.emplace("AUREL_DATA_DIR", (dir_.path() + "/data").toLocal8Bit().constData());
        ASSERT_TRUE(recorder_.start());
        controller_ = PlayerController::create();
        controller_->setStateCallback([this](const DisplayState& s) { seen_.push_back(s); });
    }
    void TearDown() override
    {
        controller_.reset();
        waitForThreadsLeftRunning();
    }

    std::string file(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    // Waits for the end of the play list, then returns what the sink played up to a
    // moment after it.
    Pcm recordedToTheEnd(int timeoutMs)
    {
        EXPECT_TRUE(waitUntil([&] { return !seen_.empty() && seen_.back().message == "播放结束"; }, timeoutMs));
        const long long atEnd = recorder_.recordedFrames();
        EXPECT_TRUE(waitUntil([&] { return recorder_.recordedFrames() > atEnd + kSinkRate / 5; }, 5000));
        return Pcm{recorder_.stop(), kSinkRate, 2};
    }

    static constexpr int kSinkRate = 48000;
    PrivatePulseServer server_;
    QTemporaryDir dir_;
    std::optional<ScopedSwitch> dataDir_;
    SinkRecorder recorder_{server_, kSinkRate, 2};
    std::unique_ptr<PlayerController> controller_;
    std::vector<DisplayState> seen_;
};

} // namespace aurel::test

namespace aurel {

// Failures name the state instead of printing its bytes.
inline void PrintTo(PlayState state, std::ostream* out)
{
    static const char* const names[] = {"Stopped", "Reserved", "Playing", "Paused", "Busy", "Error"};
    const int i = int(state);
    *out << (i >= 0 && i < 6 ? names[i] : "PlayState?") << "(" << i << ")";
}

inline void PrintTo(MeasurementOutcome outcome, std::ostream* out)
{
    static const char* const names[] = {"None", "Measuring", "Shifted", "PassedThrough432", "Undecided", "Failed"};
    const int i = int(outcome);
    *out << (i >= 0 && i < 6 ? names[i] : "MeasurementOutcome?") << "(" << i << ")";
}

} // namespace aurel
