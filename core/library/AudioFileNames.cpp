#include "core/library/AudioFileNames.h"

#include <QFileInfo>

namespace aurel {

const QSet<QString>& audioExts()
{
    static const QSet<QString> exts = {
        QStringLiteral(".mp3"),  QStringLiteral(".wav"),  QStringLiteral(".flac"), QStringLiteral(".m4a"),
        QStringLiteral(".m4b"),  QStringLiteral(".ogg"),  QStringLiteral(".oga"),  QStringLiteral(".aac"),
        QStringLiteral(".wma"),  QStringLiteral(".ape"),  QStringLiteral(".opus"), QStringLiteral(".mp4"),
        QStringLiteral(".aiff"), QStringLiteral(".aif"),  QStringLiteral(".caf"),  QStringLiteral(".wv"),
        QStringLiteral(".tta"),  QStringLiteral(".mid"),  QStringLiteral(".midi"), QStringLiteral(".amr"),
        QStringLiteral(".ac3"),  QStringLiteral(".mka"),  QStringLiteral(".webm"),
    };
    return exts;
}

bool isAudio(const QString& path)
{
    return audioExts().contains(QLatin1Char('.') + QFileInfo(path).suffix().toLower());
}

} // namespace aurel
