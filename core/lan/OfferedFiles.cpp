/*
 * Hashes and compares whole paths by the text after their last slash, so one set serves as a map
 * from file name to path. The constructor fills it; pathOf and names then only read it. Stored
 * paths and bare names must hash alike, or a lookup would search the wrong bucket.
 */
#include "core/lan/OfferedFiles.h"

#include <QHashFunctions>

namespace aurel {
namespace {

QStringView fileNameOf(QStringView path)
{
    // Without a slash lastIndexOf gives -1, so the whole text is the name; "/m/a.mp3" gives
    // "a.mp3" and "/m/" an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

OfferedFiles::OfferedFiles(const QStringList& paths)
{
    paths_.reserve(size_t(paths.size()));
    for (const QString& path : paths) {
        if (fileNameOf(path).isEmpty())
            continue;
        // The later path of a name replaces the earlier one.
        if (const auto it = paths_.find(fileNameOf(path)); it != paths_.end())
            paths_.erase(it);
        // insert leaves an equal element in place, so without the erase the earlier path would
        // stay.
        paths_.insert(path);
    }
}

QString OfferedFiles::pathOf(QStringView name) const
{
    const auto it = paths_.find(name);
    return it == paths_.end() ? QString() : *it;
}

QStringList OfferedFiles::names() const
{
    QStringList names;
    names.reserve(qsizetype(paths_.size()));
    for (const QString& path : paths_)
        names.append(fileNameOf(path).toString());
    return names;
}

size_t OfferedFiles::ByName::operator()(const QString& path) const noexcept
{
    return qHash(fileNameOf(path));
}

size_t OfferedFiles::ByName::operator()(QStringView name) const noexcept
{
    return qHash(name);
}

bool OfferedFiles::ByName::operator()(const QString& a, const QString& b) const noexcept
{
    return fileNameOf(a) == fileNameOf(b);
}

bool OfferedFiles::ByName::operator()(const QString& path, QStringView name) const noexcept
{
    return fileNameOf(path) == name;
}

bool OfferedFiles::ByName::operator()(QStringView name, const QString& path) const noexcept
{
    return name == fileNameOf(path);
}

} // namespace aurel
