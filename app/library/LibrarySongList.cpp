#include "app/library/LibrarySongList.h"

#include <QHashFunctions>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace aurel {

namespace {

// A row's pitch changing by no more than this is not written, so unchanged rows are
// not touched.
constexpr double kPitchEpsilon = 0.001;
// More separate runs of changed rows than this are told as one change from the first to
// the last: a view repaints what it shows of it, and a notice per run would cost more.
constexpr size_t kMaxChangeNotices = 64;

bool asciiOnly(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x7F; });
}

// Where the file name starts, as QFileInfo::fileName cuts it on this system.
int fileNameStart(const QString& path)
{
    return int(path.lastIndexOf(QLatin1Char('/')) + 1);
}

struct ViewHash {
    size_t operator()(QStringView text) const noexcept { return qHash(text); }
};

} // namespace

LibrarySongList::LibrarySongList(QObject* parent) : QAbstractListModel(parent) {}

LibrarySongList::~LibrarySongList() = default;

int LibrarySongList::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return filtered_ ? int(matching_.size()) : int(shown_->songs.size());
}

QVariant LibrarySongList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Song& song = shown_->songs[size_t(filtered_ ? matching_[size_t(index.row())] : index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return song.path.mid(song.nameStart);
    case PathRole:
    case Qt::ToolTipRole:
        return song.path;
    case PitchRole:
        return song.hz;
    case MarkRole:
        return int(song.mark);
    case ManualHzRole:
        return song.manualHz;
    default:
        return {};
    }
}

QString LibrarySongList::pathAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return shown_->songs[size_t(filtered_ ? matching_[size_t(row)] : row)].path;
}

// ---- Rows ----------------------------------------------------------------------------

LibrarySongList::Song LibrarySongList::makeSong(const QString& path)
{
    Song song;
    song.path = path;
    song.nameStart = fileNameStart(path);
    const QString name = path.mid(song.nameStart);
    song.searchName = name.toLower();
    song.initials = initials_.keyOf(name);
    takeTag(song);
    return song;
}

bool LibrarySongList::takeTag(Song& song) const
{
    const double hz = tags_.tagFor(song.path);
    const SongMark mark = tags_.shownMarkOf(song.path);
    const double manualHz = tags_.manualHzOf(song.path);
    if (std::abs(song.hz - hz) <= kPitchEpsilon && song.mark == mark && std::abs(song.manualHz - manualHz) <= kPitchEpsilon)
        return false;
    song.hz = hz;
    song.mark = mark;
    song.manualHz = manualHz;
    return true;
}

bool LibrarySongList::matches(const Song& song) const
{
    return song.searchName.contains(query_) || (keyQuery_ && song.initials.contains(query_));
}

void LibrarySongList::filterShown()
{
    filtered_ = !query_.isEmpty();
    matching_.clear();
    if (!filtered_)
        return;
    const std::vector<Song>& songs = shown_->songs;
    for (size_t i = 0; i < songs.size(); ++i)
        if (matches(songs[i]))
            matching_.push_back(int(i));
}

int LibrarySongList::rowOfSong(int index) const
{
    if (!filtered_)
        return index;
    const auto it = std::lower_bound(matching_.begin(), matching_.end(), index);
    return it != matching_.end() && *it == index ? int(it - matching_.begin()) : -1;
}

// ---- The library ---------------------------------------------------------------------

void LibrarySongList::setLibrary(const QStringList& songs)
{
    const bool shown = showsLibrary();
    if (shown)
        beginResetModel();
    library_.songs.clear();
    library_.songs.reserve(size_t(songs.size()));
    for (const QString& path : songs)
        library_.songs.push_back(makeSong(path));
    if (shown) {
        filterShown();
        endResetModel();
    }
}

void LibrarySongList::appendToLibrary(const QStringList& songs)
{
    if (songs.isEmpty())
        return;
    std::vector<Song> made;
    made.reserve(size_t(songs.size()));
    for (const QString& path : songs)
        made.push_back(makeSong(path));
    std::vector<Song>& rows = library_.songs;
    const int first = int(rows.size());
    std::vector<int> shownAdded;
    if (showsLibrary()) {
        for (size_t i = 0; i < made.size(); ++i)
            if (!filtered_ || matches(made[i]))
                shownAdded.push_back(first + int(i));
    }
    const int firstRow = rowCount();
    if (!shownAdded.empty())
        beginInsertRows(QModelIndex(), firstRow, firstRow + int(shownAdded.size()) - 1);
    rows.insert(rows.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    if (filtered_ && showsLibrary())
        matching_.insert(matching_.end(), shownAdded.begin(), shownAdded.end());
    if (!shownAdded.empty())
        endInsertRows();
}

void LibrarySongList::removeFromLibrary(const QString& path)
{
    std::vector<Song>& rows = library_.songs;
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (rows[size_t(i)].path != path)
            continue;
        const int row = showsLibrary() ? rowOfSong(i) : -1;
        if (row >= 0)
            beginRemoveRows(QModelIndex(), row, row);
        rows.erase(rows.begin() + i);
        if (showsLibrary() && filtered_) {
            // The songs after it move up by one, hidden or shown.
            auto at = std::lower_bound(matching_.begin(), matching_.end(), i);
            if (at != matching_.end() && *at == i)
                at = matching_.erase(at);
            for (; at != matching_.end(); ++at)
                --*at;
        }
        if (row >= 0)
            endRemoveRows();
    }
}

void LibrarySongList::removeFromLibrary(const QStringList& paths)
{
    if (paths.size() <= 1) {
        if (!paths.isEmpty())
            removeFromLibrary(paths.first());
        return;
    }
    const QSet<QString> gone(paths.begin(), paths.end());
    const bool shown = showsLibrary();
    if (shown)
        beginResetModel();
    std::vector<Song>& rows = library_.songs;
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&gone](const Song& song) { return gone.contains(song.path); }),
               rows.end());
    if (shown) {
        filterShown();
        endResetModel();
    }
}

// ---- The list shown ------------------------------------------------------------------

void LibrarySongList::showLibrary()
{
    beginResetModel();
    shown_ = &library_;
    userList_.songs = {};
    filterShown();
    endResetModel();
}

void LibrarySongList::showUserList(const QStringList& songs)
{
    beginResetModel();
    shown_ = &userList_;
    userList_.songs.clear();
    userList_.songs.reserve(size_t(songs.size()));
    for (const QString& path : songs)
        userList_.songs.push_back(makeSong(path));
    filterShown();
    endResetModel();
}

void LibrarySongList::setSearch(const QString& text)
{
    const QString query = text.trimmed().toLower();
    // A query with a non-ASCII character is Chinese (or another script) typed as such:
    // only the name itself can match it.
    const bool keyQuery = !query.isEmpty() && asciiOnly(query);
    // A longer text that holds the last one matches only songs the last one matched: a
    // song whose name or key holds the new text holds the old one too.
    const bool narrowing = filtered_ && query.contains(query_) && (keyQuery || !keyQuery_);
    beginResetModel();
    query_ = query;
    keyQuery_ = keyQuery;
    if (narrowing) {
        const std::vector<Song>& songs = shown_->songs;
        matching_.erase(std::remove_if(matching_.begin(), matching_.end(),
                                       [&](int i) { return !matches(songs[size_t(i)]); }),
                        matching_.end());
    } else {
        filterShown();
    }
    endResetModel();
}

// ---- Pitch tags ----------------------------------------------------------------------

template <typename Affected>
void LibrarySongList::retag(Affected&& affected)
{
    std::vector<int> changedRows;
    for (Songs* list : {&library_, &userList_}) {
        std::vector<Song>& songs = list->songs;
        for (size_t i = 0; i < songs.size(); ++i) {
            Song& song = songs[i];
            if (!affected(song) || !takeTag(song) || list != shown_)
                continue;
            if (const int row = rowOfSong(int(i)); row >= 0)
                changedRows.push_back(row);
        }
    }
    announceChanged(changedRows);
}

void LibrarySongList::announceChanged(std::vector<int>& rows)
{
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    const QList<int> roles{PitchRole, MarkRole, ManualHzRole};
    std::vector<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    if (runs.size() > kMaxChangeNotices)
        runs = {{rows.front(), rows.back()}};
    for (const auto& [first, last] : runs)
        emit dataChanged(index(first), index(last), roles);
}

void LibrarySongList::setMeasuredPitches(const QList<QPair<QString, double>>& pitches)
{
    std::vector<MeasuredPitch> changes;
    changes.reserve(size_t(pitches.size()));
    for (const auto& [path, hz] : pitches)
        changes.push_back(MeasuredPitch{path.toStdString(), hz, hz > 0, hz > 0});
    setMeasurements(changes);
}

void LibrarySongList::setMeasurements(const std::vector<MeasuredPitch>& changes)
{
    if (changes.empty())
        return;
    // The changes are found by the hash of their path and of their file name, not by a
    // QString of each: a notice of every library song (the cache's load) then costs two
    // numbers per song while it is taken in, not a second copy of every path, and the
    // tags keep the path a row holds where there is such a row. A pitch reaches every
    // song of the same file name (see PitchTags), so the rows to look at again are those
    // of the names concerned (a hash shared by another name only makes a row be looked
    // at for nothing).
    std::vector<std::pair<size_t, size_t>> byPathHash; // (hash, index in `changes`), sorted
    std::vector<size_t> nameHashes;                    // sorted, each once
    byPathHash.reserve(changes.size());
    nameHashes.reserve(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        const QString path = QString::fromStdString(changes[i].path);
        byPathHash.emplace_back(qHash(path), i);
        nameHashes.push_back(qHash(pitchTagName(path)));
    }
    std::sort(byPathHash.begin(), byPathHash.end());
    std::sort(nameHashes.begin(), nameHashes.end());
    nameHashes.erase(std::unique(nameHashes.begin(), nameHashes.end()), nameHashes.end());

    auto take = [this](const QString& path, const MeasuredPitch& change) {
        tags_.set(path, change.trusted ? change.hz : 0.0);
        tags_.setUndecided(path, change.measured && !change.trusted);
    };
    std::vector<bool> taken(changes.size(), false);
    for (const Songs* list : {&library_, &userList_}) {
        for (const Song& song : list->songs) {
            const size_t hash = qHash(song.path);
            auto it = std::lower_bound(byPathHash.begin(), byPathHash.end(), std::pair<size_t, size_t>(hash, 0));
            if (it == byPathHash.end() || it->first != hash)
                continue;
            // Every change of the row's path is taken; the latest one counts (the
            // indices of one hash are in ascending order).
            std::optional<size_t> latest;
            const std::string utf8 = song.path.toStdString();
            for (; it != byPathHash.end() && it->first == hash; ++it) {
                const size_t i = it->second;
                if (taken[i] || changes[i].path != utf8)
                    continue;
                taken[i] = true;
                latest = i;
            }
            if (latest)
                take(song.path, changes[*latest]);
        }
    }
    for (size_t i = 0; i < changes.size(); ++i)
        if (!taken[i])
            take(QString::fromStdString(changes[i].path), changes[i]);
    if (nameHashes.size() == 1) {
        const size_t name = nameHashes.front();
        retag([name](const Song& song) { return qHash(pitchTagName(song.path)) == name; });
        return;
    }
    retag([&nameHashes](const Song& song) {
        return std::binary_search(nameHashes.begin(), nameHashes.end(), qHash(pitchTagName(song.path)));
    });
}

void LibrarySongList::setSongMarks(const QList<QPair<QString, SongMark>>& marks)
{
    if (marks.isEmpty())
        return;
    std::unordered_set<QStringView, ViewHash> paths;
    paths.reserve(size_t(marks.size()));
    for (const auto& [path, mark] : marks) {
        tags_.setMark(path, mark);
        paths.insert(QStringView(path));
    }
    if (paths.size() == 1) {
        const QStringView path = *paths.begin();
        retag([path](const Song& song) { return QStringView(song.path) == path; });
        return;
    }
    retag([&paths](const Song& song) { return paths.count(QStringView(song.path)) > 0; });
}

void LibrarySongList::setManualHz(const QString& path, double hz)
{
    tags_.setMark(path, hz > 0 ? SongMark::ManualHz : SongMark::None, hz);
    retag([&path](const Song& song) { return song.path == path; });
}

void LibrarySongList::refreshHzLabels()
{
    retag([](const Song&) { return true; });
}

} // namespace aurel
