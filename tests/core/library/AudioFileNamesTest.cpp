/*
 * Checks that the dialog filter, the list of sound suffixes and the two predicates agree with each
 * other, MIDI being the one difference.
 */
#include "core/library/AudioFileNames.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace aurel {
namespace {

// The file dialogs offer what LAN sharing serves; the library takes MIDI files too.
TEST(AudioFileNames, TheDialogsOfferTheSoundFilesAndTheLibraryAlsoTakesMidi)
{
    EXPECT_EQ(audioFileFilter(),
              QString::fromUtf8("音频文件 (*.mp3 *.wav *.flac *.m4a *.m4b *.aac *.ogg *.oga *.opus *.wma *.ape *.wv "
                                "*.tta *.aiff *.aif *.caf *.amr *.ac3 *.mp4 *.mka *.webm);;所有文件 (*.*)"));
    // As many as the filter above names; a suffix added to the list has to change both
    // expectations.
    EXPECT_EQ(soundFileExtensions().size(), 21);
    for (const QString& ext : soundFileExtensions()) {
        EXPECT_TRUE(isSoundFileExtension(ext)) << ext.toStdString();
        // isAudio takes a whole path, while isSoundFileExtension takes the bare suffix.
        EXPECT_TRUE(isAudio(QStringLiteral("/m/song.") + ext)) << ext.toStdString();
    }
    for (const char* midi : {"mid", "midi"}) {
        // MIDI belongs to the library only, so the two predicates must disagree here.
        EXPECT_FALSE(isSoundFileExtension(QLatin1String(midi))) << midi;
        EXPECT_TRUE(isAudio(QStringLiteral("/m/song.") + QLatin1String(midi))) << midi;
    }
    EXPECT_FALSE(isSoundFileExtension(QStringLiteral("MP3"))) << "the suffix is lowered by the caller";
    EXPECT_FALSE(isSoundFileExtension(QStringLiteral(".mp3"))) << "without its dot";
}

} // namespace
} // namespace aurel
