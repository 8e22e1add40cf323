#pragma once

#include <QString>
#include <QStringList>

namespace aurel {

// The output folders that batches of this and earlier runs wrote into, newest first,
// kept in the settings ("batchOutputDirs", at most kRememberedBatchFolders). A batch
// killed mid-way leaves its songs' temporary files there; the start's sweep looks into
// these folders as it does into the save folder, so that such litter does not stay for
// good once the user has moved on to another folder.
//
// GUI thread (it opens the settings).
inline constexpr int kRememberedBatchFolders = 8;

// Remembers `folder` (made absolute) as the newest batch output folder; an empty one is
// not remembered.
void rememberBatchOutputFolder(const QString& folder);

// The remembered folders, newest first.
QStringList rememberedBatchOutputFolders();

} // namespace aurel
