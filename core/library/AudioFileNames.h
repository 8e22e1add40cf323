#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace aurel {

// Which files are songs, by their names: the one list of audio extensions. Looks at names
// only; no file is opened or required to exist. Any thread.

// The 21 extensions of recorded sound, lower case, without the dot, in the order the file
// dialogs name them: what the file dialogs offer and what LAN sharing serves.
const QStringList& soundFileExtensions();

// True when `suffix` (lower case, without the dot) is one of soundFileExtensions().
bool isSoundFileExtension(const QString& suffix);

// The 23 extensions the library takes in, each with its leading dot, lower case: the
// sound files and the MIDI files (".mid", ".midi"), which the dialogs do not offer.
const QSet<QString>& audioExts();

// True when "." followed by the lower-cased suffix of the path (the text after the last
// dot of the file name) is one of audioExts().
bool isAudio(const QString& path);

// The file dialogs' filter for adding songs: "音频文件 (*.mp3 *.wav … *.webm);;所有文件 (*.*)",
// the sound files first, then every file.
QString audioFileFilter();

} // namespace aurel
