#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <unordered_set>

namespace aurel {

// The files the LAN server offers for download, each found by its file name (the text
// after the last "/", as QFileInfo::fileName cuts it on this system); of two paths with
// one file name the later counts. The paths are the caller's QStrings, shared rather
// than copied, and no name is stored beside its path: a catalogue of the whole library
// then costs little more than the library list it is made from.
//
// Immutable once made: the server hands one to its connection threads as it is.
class OfferedFiles {
public:
    OfferedFiles() = default;
    explicit OfferedFiles(const QStringList& paths);

    // The path offered under `name`; empty when none is.
    QString pathOf(QStringView name) const;
    bool contains(QStringView name) const { return paths_.find(name) != paths_.end(); }
    // The file names offered, in no particular order.
    QStringList names() const;
    qsizetype size() const { return qsizetype(paths_.size()); }

private:
    struct ByName {
        using is_transparent = void;
        size_t operator()(const QString& path) const noexcept;
        size_t operator()(QStringView name) const noexcept;
        bool operator()(const QString& a, const QString& b) const noexcept;
        bool operator()(const QString& path, QStringView name) const noexcept;
        bool operator()(QStringView name, const QString& path) const noexcept;
    };
    std::unordered_set<QString, ByName, ByName> paths_;
};

} // namespace aurel
