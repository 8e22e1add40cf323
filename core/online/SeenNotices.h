#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace aurel::notices {

// The identifiers of the notices the user has closed or opened, oldest first: the
// setting "seen_notices", a list of at most kMaxSeen (the newest remain).
inline constexpr int kMaxSeen = 80;

QStringList seenNotices();

// The notice of `offered` to show: the first JSON object with a non-empty "id" that is
// either not in `seen` (compared exactly) or marked "once": false ("once" is true when
// missing). An empty object when there is none.
QJsonObject pickNotice(const QJsonArray& offered, const QStringList& seen);

// Adds `id` to "seen_notices" when it is not there yet, dropping the oldest entries
// beyond kMaxSeen. Nothing for an empty identifier.
void rememberNotice(const QString& id);

} // namespace aurel::notices
