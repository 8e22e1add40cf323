#pragma once

#include "core/files/WriteFailureLatch.h"
#include "core/playlists/DamagedCopy.h"

#include <QList>
#include <QString>

class QWidget;

namespace aurel {

// What the window says about the list files (library.json, queue.json,
// playlists.json) when they let the user down: damaged when read at start, or refused
// at the final write of the quit. GUI thread.

// The status line's words for the files found damaged at start: each file, what of it
// was still read, and where its damaged form is kept (or why it could not be kept).
// Empty when nothing was damaged.
QString listDamageText(const QList<ListDamage>& damage);

// The question asked before the program ends while `refused` lists (each file and the
// system's reason) could not be written: changes that only memory holds would be lost.
// The default answer is "取消", so that the user can free the disk (or make the folder
// writable) and quit again. True when the user chose "仍要退出".
bool askQuitWithUnsavedLists(QWidget* window, const QList<WriteFailure>& refused);

} // namespace aurel
