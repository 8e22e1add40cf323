#pragma once

#include <QHash>
#include <QString>

namespace aurel {

// The last failure message seen for each song. The controller reports a song's failure
// each time it measures the song (again at every play while the file is unchanged), but
// the failure is one event: it is to enter the failed-song list and start a
// re-measurement once. A different failure text for the same song is a new event, and
// so is any failure after the song was measured (`forget`).
//
// GUI thread only (the window's state display).
class FailureRepeatFilter {
public:
    // True when `message` is not the failure last seen for `path`; it is remembered.
    bool firstSighting(const QString& path, const QString& message);
    // The song has been measured: its next failure counts again.
    void forget(const QString& path);

private:
    QHash<QString, QString> lastFailure;
};

} // namespace aurel
