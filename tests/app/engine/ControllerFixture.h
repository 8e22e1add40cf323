#pragma once

// Shared by the engine tests: the real controller playing to a fake device, in a
// folder of the test's own, with every state it showed kept in order.

#include "app/engine/PlayerControllerImpl.h"
#include "tests/support/FakeAudioOutput.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace aurel::test {

class ControllerFixture : public ::testing::Test {
protected:
    // `speed`: how many times real time the fake device plays.
    explicit ControllerFixture(double speed) : speed_(speed) {}

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        log_ = std::make_shared<FakeDeviceLog>();
        log_->speed = speed_;
        controller_ = detail::createPlayerController(fakeOutputFactory(log_));
        // Snapshots arrive on the test's thread, the one that created the controller.
        controller_->setStateCallback([this](const DisplayState& s) { seen_.push_back(s); });
    }
    // The controller goes first: seen_, which its callback fills, is declared after it
    // and would otherwise be destroyed before it.
    void TearDown() override { controller_.reset(); }

    detail::ControllerCore& core() { return static_cast<detail::PlayerControllerImpl&>(*controller_).core(); }

    QTemporaryDir dir_;
    std::shared_ptr<FakeDeviceLog> log_;
    std::unique_ptr<PlayerController> controller_;
    std::vector<DisplayState> seen_;

private:
    double speed_;
};

} // namespace aurel::test
