#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace aurel::perSong {

// The settings the player keeps for one song, each under a prefix followed by the
// song's full path exactly as the library holds it (case-sensitive):
//   "ignoreHard_"   integer 1: the user chose to play the song as recorded, unmeasured;
//   "userHz_"       double: the reference pitch in Hz the user typed for the song;
//   "hardReason_"   text: why the song's last full re-measurement failed;
//   "hardTried212_" integer: the song took part in an automatic re-measurement pass;
//   "undecodable_"  integer 1: the last re-measurement found no sound the decoder could
//                   read in the file (it cannot be played either).
// These names are stored in the user's settings file and must not change.
//
// Every call opens the settings through openSettings() for its one read or write and
// flushes what it wrote; any thread may call, each call works on its own object.

inline constexpr const char* kIgnoreMeasurementPrefix = "ignoreHard_";
inline constexpr const char* kUserReferencePrefix = "userHz_";
inline constexpr const char* kFailureReasonPrefix = "hardReason_";
inline constexpr const char* kRetryPassPrefix = "hardTried212_";
inline constexpr const char* kUndecodablePrefix = "undecodable_";

// "ignoreHard_" reads exactly 1 (any other value, text or a missing value: false).
bool ignoresMeasurement(const QString& path);

// The user's reference pitch in Hz when "userHz_" holds a finite value above 0, else 0.
double userReferenceHz(const QString& path);

// "hardReason_" as text, empty when none was recorded.
QString failureReason(const QString& path);

// "hardTried212_" reads a number other than 0 (missing or text: false).
bool triedInRetryPass(const QString& path);

// "undecodable_" reads exactly 1.
bool undecodable(const QString& path);

// Every song with "ignoreHard_" exactly 1, and every song with a user's reference (as
// userReferenceHz gives it), read at once: for the library's tags at start.
QStringList songsIgnoringMeasurement();
QHash<QString, double> userReferences();

// The user's decisions and a pass's findings, each written and flushed on its own.
void setIgnoresMeasurement(const QString& path);        // "ignoreHard_" = 1
void setUserReferenceHz(const QString& path, double hz); // "userHz_" = hz
void markRetryPass(const QString& path);                 // "hardTried212_" = 1
void setFailureReason(const QString& path, const QString& reason); // "hardReason_"
void setUndecodable(const QString& path, bool undecodable);          // "undecodable_" = 1, or removed

// Removes "hardTried212_", so that the next automatic re-measurement pass takes the
// song again.
void clearRetryPassMark(const QString& path);

} // namespace aurel::perSong
