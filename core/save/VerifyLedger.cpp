#include "core/save/VerifyLedger.h"

#include "core/cache/FileStamp.h"
#include "core/config/DataFolder.h"
#include "core/files/DescriptorIo.h"
#include "core/text/CFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace aurel {
namespace {

std::mutex& ledgerMutex()
{
    static std::mutex g_ledgerMtx;
    return g_ledgerMtx;
}

bool hasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

} // namespace

std::string VerifyLedger::path()
{
    return dataFilePath(QStringLiteral("save_verify.log")).toStdString();
}

std::string VerifyLedger::outputStamp(const std::string& pathUtf8)
{
    const std::string stamp = fileSizeMtime(pathUtf8);
    // An empty copy is no verified output: its stamp stays empty.
    return stamp.rfind("0|", 0) == 0 ? std::string() : stamp;
}

std::string VerifyLedger::formatLine(const VerifyLedgerRecord& r, const std::string& stamp)
{
    // Numbers in "%g" (six significant digits, the form a C++ stream writes by default),
    // whatever locale the program runs in.
    std::string line = cformat("shiftMeas=%gc set=%gc err=%gc peaks=%d corr=%g win=%d spread=%g verified=%d",
                               r.shiftMeas, r.setShift, r.err, r.peaks, r.correlation, r.windows, r.spreadCents,
                               r.verified ? 1 : 0);
    if (!r.measured)
        line += " (对位失败)";
    line += cformat(" srcBase=%g ratio=%g direct=%d outhz=%g outpeak=%g outyin=%g outyr=%g", r.srcBaseHz, r.ratio,
                    r.direct ? 1 : 0, r.outHz, r.outPeakHz, r.outYinHz, r.outYinRatio);
    line += " sm=" + stamp + " src=" + r.sourcePath + " out=" + r.outputPath + "\n";
    return line;
}

bool VerifyLedger::recordsCopy(const std::string& sourcePath, const std::string& outputPath)
{
    const std::string stamp = outputStamp(outputPath);
    if (stamp.empty() || hasLineBreak(sourcePath) || hasLineBreak(outputPath))
        return false;
    // The paths end the line, so the line must end in exactly these two; the stamp sits
    // right before them (it holds no blank).
    const std::string ending = " src=" + sourcePath + " out=" + outputPath;
    const std::string wanted = " sm=" + stamp + ending;

    std::lock_guard<std::mutex> lock(ledgerMutex());
    std::ifstream in(path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
            return true;
    }
    return false;
}

bool VerifyLedger::append(const VerifyLedgerRecord& record)
{
    if (hasLineBreak(record.sourcePath) || hasLineBreak(record.outputPath))
        return false;
    // The ledger lives in the data folder, where the player's cache reads it back.
    if (!makeDataDir())
        return false;

    const std::string line = formatLine(record, outputStamp(record.outputPath));
    std::lock_guard<std::mutex> lock(ledgerMutex());
    const int fd = ::open(path().c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // One write call per line: with O_APPEND the line also stays whole against another
    // process of the player appending at the same moment.
    const bool written = fdio::writeAll(fd, line.data(), line.size());
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

} // namespace aurel
