#include "core/audio/DecodableAudio.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TestAudio.h"
#include "tests/support/UnopenableFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace aurel {
namespace {

class DecodableAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tmp)));
    }
    std::string file(const char* name) const { return dir.path().toStdString() + "/" + name; }

    QTemporaryDir dir;
    // A temporary copy the decoder may make goes into the test's folder.
    std::string tmp = dir.path().toStdString() + "/tmp";
    test::ScopedEnv tmpdir{"TMPDIR", tmp.c_str()};
};

// A file plays when its first seconds give sound: songs in the usual formats do, also one
// damaged further on; no file that cannot be opened or holds no audio does.
TEST_F(DecodableAudioTest, AFileGivesSoundWhenItsStartDecodes)
{
    struct Case {
        const char* name;
        std::string path;
        bool decodable;
    };
    std::vector<Case> cases;
    for (const char* name : {"tone.wav", "tone.flac", "tone.mp3", "tone.ogg"}) {
        ASSERT_TRUE(test::writeToneFile(file(name), 440, 2, 44100, 2)) << name;
        cases.push_back({name, file(name), true});
    }
    ASSERT_TRUE(test::writeDamagedMp3(file("damaged.mp3"), 8));
    cases.push_back({"an MP3 damaged in its middle", file("damaged.mp3"), true});
    ASSERT_TRUE(test::writeSongThatBreaksOff(file("cut.flac"), 1, 10));
    cases.push_back({"a FLAC that breaks off after a second", file("cut.flac"), true});
    const std::string unopenable = dir.path().toStdString() + "/unopenable";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(unopenable)));
    for (const test::UnopenableFile& f : test::makeUnopenableFiles(unopenable))
        cases.push_back({f.name, f.path, false});
    for (const Case& c : cases)
        EXPECT_EQ(hasDecodableAudio(c.path), c.decodable) << c.name;
}

// A check nobody waits for any more ends without reading: a stop asked for before it
// starts opens nothing, and one asked for as the reading goes on ends it at the next
// packet.
TEST_F(DecodableAudioTest, AStopRequestEndsTheCheck)
{
    ASSERT_TRUE(test::writeToneFile(file("tone.flac"), 440, 2, 44100, 2));
    int asked = 0;
    EXPECT_FALSE(hasDecodableAudio(file("tone.flac"), [&asked] { return ++asked > 0; }));
    EXPECT_EQ(asked, 1) << "asked once, before the file is opened";

    asked = 0;
    EXPECT_FALSE(hasDecodableAudio(file("tone.flac"), [&asked] { return ++asked > 1; }))
        << "stopped before the first packet";
    EXPECT_EQ(asked, 2) << "nothing is read after the stop";

    asked = 0;
    EXPECT_TRUE(hasDecodableAudio(file("tone.flac"), [&asked] { return ++asked < 0; }));
    EXPECT_GE(asked, 2) << "asked before the open and before the packets";
}

} // namespace
} // namespace aurel
