/*
 * Checks the list of remembered batch folders, newest first, and the sweep that deletes leftover
 * temporary save files, using paths under a temporary directory.
 */
#include "core/save/BatchOutputFolders.h"
#include "core/save/OutputFiles.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace aurel {
namespace {

namespace fs = std::filesystem;

TEST(BatchOutputFolders, TheNewestFoldersAreRememberedOnceEach)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto folder = [&](int n) { return dir.path() + QStringLiteral("/out%1").arg(n); };
    // Two more than the limit, so the oldest entries have to drop out.
    for (int n = 1; n <= kRememberedBatchFolders + 2; ++n)
        rememberBatchOutputFolder(folder(n));
    rememberBatchOutputFolder(folder(5) + QStringLiteral("/")); // the same folder again
    rememberBatchOutputFolder(QStringLiteral("  "));
    QStringList expected{folder(5)};
    for (int n = kRememberedBatchFolders + 2; expected.size() < kRememberedBatchFolders; --n)
        if (n != 5)
            expected.append(folder(n));
    // With a limit of 8, for example, out1 to out10 go in and the result is out5, out10, out9,
    // out8, out7, out6, out4, out3: a repeated folder moves to the front, and the blank one takes
    // no place.
    EXPECT_EQ(rememberedBatchOutputFolders(), expected);
}

// The sweep takes every folder it is given: the save folder and each batch's.
TEST(BatchOutputFolders, TheSweepCoversEveryOutputFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string music = dir.path().toStdString() + "/Music";
    const std::string batch = dir.path().toStdString() + "/converted";
    std::vector<std::string> litter;
    for (const std::string& folder : {music, batch}) {
        fs::create_directories(folder);
        litter.push_back(folder + "/.tmp_aurel_4242_1_song_432Hz.flac");
        std::ofstream(litter.back()) << "partial";
        // Must follow the write, which stamps the file with the present time.
        fs::last_write_time(litter.back(), fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    EXPECT_EQ(sweepStaleSaveFiles({music, batch}), 2);
    for (const std::string& file : litter)
        EXPECT_FALSE(fs::exists(file)) << file;
}

} // namespace
} // namespace aurel
