/*
 * Tells by its extension whether a file is a song and builds the dialog filter.
 * soundFileExtensions is the common source: audioExts adds the dots and the MIDI extensions,
 * isAudio tests against that wider set, and audioFileFilter names only the sound files.
 */
#include "core/library/AudioFileNames.h"

#include <QFileInfo>

namespace aurel {

namespace {

// Notes for a synthesiser rather than recorded sound: the library takes them in, the
// dialogs and the LAN share leave them out.
const char* const kMidiExtensions[] = {"mid", "midi"};

} // namespace

const QStringList& soundFileExtensions()
{
    // Built at the first call and kept for the whole run, so the returned reference stays valid;
    // C++ makes this initialisation thread-safe.
    static const QStringList exts = {
        QStringLiteral("mp3"), QStringLiteral("wav"),  QStringLiteral("flac"), QStringLiteral("m4a"),
        QStringLiteral("m4b"), QStringLiteral("aac"),  QStringLiteral("ogg"),  QStringLiteral("oga"),
        QStringLiteral("opus"), QStringLiteral("wma"), QStringLiteral("ape"),  QStringLiteral("wv"),
        QStringLiteral("tta"), QStringLiteral("aiff"), QStringLiteral("aif"),  QStringLiteral("caf"),
        QStringLiteral("amr"), QStringLiteral("ac3"),  QStringLiteral("mp4"),  QStringLiteral("mka"),
        QStringLiteral("webm"),
    };
    return exts;
}

bool isSoundFileExtension(const QString& suffix)
{
    return soundFileExtensions().contains(suffix);
}

const QSet<QString>& audioExts()
{
    static const QSet<QString> exts = [] {
        QSet<QString> dotted;
        for (const QString& ext : soundFileExtensions())
            dotted.insert(QLatin1Char('.') + ext);
        for (const char* ext : kMidiExtensions)
            dotted.insert(QLatin1Char('.') + QLatin1String(ext));
        return dotted;
    }();
    return exts;
}

bool isAudio(const QString& path)
{
    // "/m/Live.Set.FLAC" has the suffix "FLAC", which becomes ".flac" and is found; a name without
    // a dot gives just ".", which is not in the set.
    return audioExts().contains(QLatin1Char('.') + QFileInfo(path).suffix().toLower());
}

QString audioFileFilter()
{
    QStringList patterns;
    for (const QString& ext : soundFileExtensions())
        patterns.append(QStringLiteral("*.") + ext);
    return QString::fromUtf8("音频文件 (") + patterns.join(QLatin1Char(' ')) + QString::fromUtf8(");;所有文件 (*.*)");
}

} // namespace aurel
