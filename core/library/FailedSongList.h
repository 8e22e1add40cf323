#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace aurel {

// The failed-song list: absolute paths of the songs whose reference pitch could not be
// measured, in the order they failed, each once. It lives in memory for the whole run
// and in the settings value "hardSongs" across runs; every change writes the whole
// list and flushes it. A song leaves the list only through remove().
//
// Not thread-safe: the program keeps one, beside the other lists the user keeps, and
// uses it on the GUI thread.
class FailedSongList {
public:
    // The settings value that holds the list. Stored in the user's settings file.
    static constexpr const char* kSettingsKey = "hardSongs";

    // Reads the stored list, each song once, without a look at the disk per song. The
    // songs that no longer exist leave it through dropMissing once a look has found
    // them. The stored value is not rewritten here.
    void load();
    // The songs a look found missing leave the list in memory; the stored value loses
    // them at the next change.
    void dropMissing(const QStringList& missing);

    const QStringList& songs() const { return songs_; }
    bool contains(const QString& path) const { return songs_.contains(path); }

    // Lists the song at the end and clears its retry-pass mark, so that the next
    // automatic re-measurement takes it again. False (nothing written) when the song is
    // listed already.
    bool add(const QString& path);
    // Unlists every occurrence of the song; its other per-song values stay. False
    // (nothing written) when the song was not listed.
    bool remove(const QString& path);
    // Unlists every song for which `has` is false, with one write. False (nothing
    // written) when every listed song is kept.
    bool keepOnly(const std::function<bool(const QString&)>& has);

private:
    void store() const;

    QStringList songs_;
};

} // namespace aurel
