#include "core/save/VerifyLedger.h"

#include "core/cache/FileStamp.h"
#include "core/files/DescriptorIo.h"
#include "platform/settings/DataFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>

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
    // Numbers in the stream's default form, whatever locale the program runs in.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "shiftMeas=" << r.shiftMeas << "c set=" << r.setShift << "c err=" << r.err
         << "c peaks=" << r.peaks << " corr=" << r.correlation << " win=" << r.windows
         << " spread=" << r.spreadCents << " verified=" << (r.verified ? 1 : 0);
    if (!r.measured)
        line << " (对位失败)";
    line << " srcBase=" << r.srcBaseHz << " ratio=" << r.ratio << " direct=" << (r.direct ? 1 : 0)
         << " outhz=" << r.outHz << " outpeak=" << r.outPeakHz << " outyin=" << r.outYinHz
         << " outyr=" << r.outYinRatio << " sm=" << stamp << " src=" << r.sourcePath
         << " out=" << r.outputPath << "\n";
    return line.str();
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
