#pragma once

// The files a save puts into its output folder: the hidden temporary file the copy is
// written under, and the final name the copy then takes. A save never replaces a file
// that is not its own: an existing file of the final name is replaced only when the
// verification ledger records it as an earlier copy of the same source, unchanged since;
// anything else keeps its bytes and the copy takes the next free name ("x_432Hz (2).flac",
// "(3)" ...).
//
// Any thread; several saves may place copies into one folder at once (the names are
// taken by renames that never replace what appeared meanwhile).

#include <stop_token>
#include <string>
#include <vector>

namespace aurel {

// `name` in `folder` (UTF-8): folder + "/" + name, no second slash; `name` alone for an
// empty folder.
std::string joinPath(const std::string& folder, const std::string& name);

// The temporary file of one save, created exclusively (mode 0600, never through a link)
// as ".tmp_aurel_<pid>_<n>_<output name>", n counting the saves of this process. Being
// created first, it is also the check that the folder can be written.
struct OutputTemporary {
    std::string path;   // UTF-8; empty when it could not be created
    int error = 0;      // errno of the failed creation
};
OutputTemporary createOutputTemporary(const std::string& folder, const std::string& outputName);

// True when `fileName` has the exact form createOutputTemporary gives its files (no
// folder part): what the start-up sweep may remove from an output folder.
bool isOutputTemporaryName(const std::string& fileName);

// What killed or abandoned saves and batches of earlier runs left behind, older than an
// hour: the temporary files of this program's own pattern in each of `outputFolders`
// (UTF-8: the save folder and the batches' output folders) and the scratch files in the
// private temporary folder. Files of a similar name that do not match exactly, and
// younger ones (a save of a run still going), stay. Returns the number of files
// removed. Once `stop` is requested no further file is looked at, so a sweep over a
// large folder ends soon after it is asked to. Any thread; the program runs it at
// start, off the GUI thread.
int sweepStaleSaveFiles(const std::vector<std::string>& outputFolders, std::stop_token stop = {});

// Where placeCopy put the copy.
struct PlacedCopy {
    bool placed = false;      // the copy carries a final name (else it stays at the temporary one)
    std::string path;         // the final path, or the temporary path when not placed
    bool replacedOwn = false; // an earlier copy of this source was replaced
    bool tookOtherName = false; // the wanted name belongs to another file: the copy took `path`
};

// Renames the finished copy at `temporaryPath` to `folder`/`outputName` or, when that
// name is taken by a file that is not an earlier copy of `sourcePath` (the source itself
// never is), to the next free " (n)" name. `extension` (with its dot) is the part of the
// name the number goes in front of.
PlacedCopy placeCopy(const std::string& temporaryPath, const std::string& folder, const std::string& outputName,
                     const std::string& extension, const std::string& sourcePath);

namespace detail {

// The `attempt`th name tried for `outputName`: the name itself for 0, then
// "<root> (2)<ext>", "(3)" ...; a root that already ends in " (k)" (a batch's second
// copy of one name) counts on from k.
std::string numberedName(const std::string& outputName, const std::string& extension, int attempt);

} // namespace detail
} // namespace aurel
