#pragma once

// The lyrics that travel with an audio file on disk (a sidecar LRC file beside it, or the
// lyrics tag inside it) and the tags that name the song to the online lyrics service.
// Every call opens and closes what it uses; reentrant. Called on the GUI thread (loading
// lyrics) and on save threads (lyrics carried into a saved copy), each on its own files.

#include "core/lyrics/LyricsText.h"

#include <string>
#include <vector>

namespace aurel::lyrics {

struct Tags {
    std::string title;  // UTF-8
    std::string artist; // UTF-8
    std::string album;  // UTF-8
    double durationSec = 0; // 0 when unknown
};

// The existing sidecar LRC file of an audio file ("song.lrc", "song.LRC", "song.Lrc",
// then the same for the name cut at its second-to-last dot), or empty.
std::string findSidecarLrc(const std::string& audioPathUtf8);

// The raw value of the first non-empty lyrics tag of an audio file (bytes as stored), or
// empty.
std::string readEmbeddedLyrics(const std::string& audioPathUtf8);

// Fills `out` with the file's title, artist, album and duration; tags stored in GBK are
// decoded to UTF-8. True when the title or the artist is known.
bool readTags(const std::string& audioPathUtf8, Tags& out);

// The lyrics of an audio file: the sidecar's timed lines, else the lyrics tag's timed
// lines, else its plain lines (time 0). `source`, when given, becomes "lrc" or
// "embedded" (empty when nothing was found).
bool loadForAudio(const std::string& audioPathUtf8, std::vector<Line>& lines, std::string* source = nullptr);

// The lyric text a saved copy of the song carries, in UTF-8: the sidecar's text as the
// file holds it, else the lyrics tag; empty when there is none.
std::string lyricsTextForSave(const std::string& audioPathUtf8);

// What writeSidecarLrcFromSource may do with a sidecar file that is already there.
enum class ExistingSidecar {
    Keep,       // a new file only: whatever has the name keeps its bytes
    ReplaceOwn, // the sidecar of an earlier copy of the same source, which this save replaces
};

// Writes the lyric text of `sourceAudio` as the sidecar LRC file of `destinationAudio`
// (its name with ".lrc" in place of its extension). A new file is created exclusively;
// a symbolic link of that name is never followed. With ExistingSidecar::ReplaceOwn an
// existing regular file is replaced whole (replaceFile), a link or anything else still
// not. False when there is no text, the name is taken and may not be replaced, or the
// file cannot be written.
bool writeSidecarLrcFromSource(const std::string& sourceAudioUtf8, const std::string& destinationAudioUtf8,
                               ExistingSidecar existing);

} // namespace aurel::lyrics
