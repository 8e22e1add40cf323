#include "core/save/SavePipeline.h"

#include "core/text/CFormat.h"
#include "core/text/Utf8Prefix.h"

#include "core/analysis/PitchDetector.h"
#include "core/analysis/TargetPitch.h"
#include "core/analysis/TuningOffsetEstimator.h"
#include "core/analysis/TuningService.h"
#include "core/analysis/TuningShift.h"
#include "core/audio/DecodedSong.h"
#include "core/audio/Decoder.h"
#include "core/audio/FormatAdapter.h"
#include "core/audio/PitchEngine.h"
#include "core/config/DeveloperSwitches.h"
#include "core/lyrics/LocalLyrics.h"
#include "core/save/Encoder.h"
#include "core/save/EncoderCandidates.h"
#include "core/save/OutputFiles.h"
#include "core/save/SaveControl.h"
#include "core/save/VerifyLedger.h"
#include "core/text/ErrnoText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace aurel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSuffix = "_432Hz";
constexpr double kBypassRatioTolerance = 0.0005; // |ratio - 1| within this: no shift
constexpr int kRobustSeconds = 90;
constexpr int kDetectorSeconds = 120;
constexpr int kBlockFloats = 16384;              // samples per writePcm / receiveSamples
constexpr double kReadbackStartSeconds = 25.0;
constexpr double kReadbackLengthSeconds = 40.0;
constexpr double kVerifiedCents = 5.0;           // measured shift this close to the set one ...
constexpr double kVerifiedCorrelation = 0.35;    // ... with at least this spectral match
constexpr int kAbsoluteSeconds = 60;
constexpr size_t kMessageBytes = 420;            // the status text's room, terminator included
constexpr size_t kFileNameBytes = 255;           // the longest name a Linux file system takes
// The most that ".tmp_aurel_<pid>_<n>_" puts in front of the output name (a pid of 10
// digits, a counter of 20).
constexpr size_t kTemporaryPrefixBytes = 43;

constexpr int64_t kMaxBitRate = 512000;          // bit/s
constexpr int kFallbackBitRate = 192000;
constexpr int kOpusBitRate = 128000;
constexpr int kOggBitRate = 160000;

fs::path fsPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fsPath(path), ec);
}

// True when both names lead to one file (the same name, a hard link, a symbolic link).
bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return fs::equivalent(fsPath(a), fsPath(b), ec) && !ec;
}

void removeQuietly(const std::string& path)
{
    std::error_code ec;
    fs::remove(fsPath(path), ec);
}

// The status text in its room of 420 bytes; a long path is cut at a whole character.
std::string boundedMessage(const std::string& text)
{
    return utf8Prefix(text, kMessageBytes - 1);
}

constexpr const char* kCancelled = "保存已取消，未留下文件";

// The save's temporary file in the output folder, for as long as it is one: removed when
// the save ends any other way than by putting it in place (or keeping it on purpose).
// The control holds the path from its creation on (so that a quit can remove it too);
// this lets go of it at the end.
class HeldTemporary {
public:
    HeldTemporary(std::string path, SaveControl* control) : path_(std::move(path)), control_(control) {}
    ~HeldTemporary()
    {
        if (!kept_)
            removeQuietly(path_);
        if (control_)
            control_->releaseTemporary(path_);
    }
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    const std::string& path() const { return path_; }
    // The file is the copy's now (renamed into place, or kept under this name).
    void keep() { kept_ = true; }

private:
    std::string path_;
    SaveControl* control_;
    bool kept_ = false;
};

// Runs `step` unless the save was cancelled; with a control, in its lock (see
// SaveControl::unlessCancelled). False when cancelled.
bool unlessCancelled(SaveControl* control, const std::function<void()>& step)
{
    if (!control) {
        step();
        return true;
    }
    return control->unlessCancelled(step);
}

bool isCancelled(const SaveControl* control)
{
    return control && control->cancelled();
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The sidecar LRC name writeSidecarLrcFromSource gives an audio file.
std::string sidecarOf(const std::string& audio)
{
    const size_t slash = audio.rfind('/');
    const size_t dot = audio.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? audio.substr(0, dot) : audio) + ".lrc";
}

// Reference pitch, ratio and the already-at-432 flag of the source, or a message.
struct SourcePitch {
    bool ok = false;
    double hz = 0;
    double ratio = 1.0;
    bool alreadyAt432 = false;
    std::string message;
};

// With the robust measurement, a song it decoded to its end is handed to `wholeSong`.
SourcePitch measureSource(const std::string& source, const KnownEstimate& known, DecodedSong& wholeSong)
{
    SourcePitch p;
    if (TuningService::offsetEnabled()) {
        const TuningDecision d = TuningService::detectRobust(source, kRobustSeconds, known, &wholeSong);
        if (!d.decided) {
            p.message = d.message + "，无法转存 432（原文件未改动）";
            return p;
        }
        p.hz = d.measuredHz;
        p.ratio = d.ratio;
        p.alreadyAt432 = d.alreadyAt432;
        p.ok = true;
        return p;
    }

    const PitchResult r = PitchDetector::create()->detect(source, kDetectorSeconds);
    if (r.shiftHz > 0)
        p.hz = r.shiftHz;
    else if (r.hz > 0)
        p.hz = r.hz;
    else {
        p.message = "未检测到调律基准，保存取消";
        return p;
    }
    if (!(p.hz <= kMaxReferenceHz)) {
        p.ratio = 1.0;
        p.alreadyAt432 = true;
    } else {
        p.ratio = kTargetHz / p.hz;
        p.alreadyAt432 = std::abs(p.ratio - 1.0) <= kBypassRatioTolerance;
    }
    p.ok = true;
    return p;
}

// The result text of a source that would not open; the file's own faults are told apart
// from what cannot be decoded.
std::string openFailureMessage(OpenFailure failure)
{
    switch (failure) {
    case OpenFailure::NotFound:
        return "源文件不存在";
    case OpenFailure::NoPermission:
        return "源文件没有读取权限";
    case OpenFailure::NotRegularFile:
        return "源文件不是普通文件";
    case OpenFailure::Empty:
        return "源文件为空";
    case OpenFailure::None:
    case OpenFailure::Undecodable:
        break;
    }
    return "源文件解码失败";
}

// How the decode-shift-encode pass went.
struct TranscodeOutcome {
    bool decodeFailed = false;
    bool writeFailed = false;
    DecodeEnd end = DecodeEnd::NotOpen;
    long long framesDecoded = 0; // source frames
};

// Decodes the whole source into the encoder through the format adapter, then through
// `engine` unless it is null (the pass-through); a source already decoded whole
// (`decoded`, not empty) is handed on block by block as its read delivered it instead.
// Runs on the caller's thread; decoder, adapter, encoder and engine are its own.
TranscodeOutcome transcode(Decoder& decoder, const DecodedSong& decoded, FormatAdapter& adapter, Encoder& encoder,
                           PitchEngine* engine, const SaveControl* control)
{
    const int channels = adapter.channels();
    TranscodeOutcome out;
    const int maxFrames = std::max(1, kBlockFloats / channels);
    std::vector<float> received(static_cast<size_t>(maxFrames) * static_cast<size_t>(channels));

    // Takes what the engine still holds after its flush; a failed write is remembered and
    // the draining goes on, so the engine ends empty either way.
    auto drainEngine = [&] {
        int got = 0;
        while (engine->receiveSamples(received.data(), maxFrames, got)) {
            if (!out.writeFailed && !encoder.writePcm(received.data(), got))
                out.writeFailed = true;
        }
    };

    const FrameCallback sink = [&](const float* frames, int frameCount, int blockChannels) {
        if (out.writeFailed || !frames || frameCount < 1 || blockChannels != channels)
            return;
        if (!engine) {
            for (int done = 0; done < frameCount;) {
                const int n = std::min(maxFrames, frameCount - done);
                if (!encoder.writePcm(frames + static_cast<size_t>(done) * static_cast<size_t>(channels), n)) {
                    out.writeFailed = true;
                    return;
                }
                done += n;
            }
            return;
        }
        engine->putSamples(frames, frameCount);
        int got = 0;
        while (engine->receiveSamples(received.data(), maxFrames, got)) {
            if (!encoder.writePcm(received.data(), got)) {
                out.writeFailed = true;
                return;
            }
        }
    };
    const FrameCallback adapt = [&](const float* frames, int frameCount, int blockChannels) {
        if (out.writeFailed || !frames || frameCount < 1 || blockChannels != adapter.sourceChannels())
            return;
        out.framesDecoded += frameCount;
        adapter.convert(frames, frameCount, sink);
    };
    // Once a write has failed the copy is lost: stop reading instead of decoding the
    // rest of the song for nothing.
    const auto stop = [&] { return out.writeFailed || isCancelled(control); };
    if (decoded.empty()) {
        out.end = decoder.decodeRange(0, 0, adapt, stop);
    } else {
        // The same blocks a read of its own would deliver, and the same end.
        out.end = DecodeEnd::EndOfFile;
        long long begin = 0;
        for (const long long end : decoded.blockEnds) {
            if (stop()) {
                out.end = DecodeEnd::Stopped;
                break;
            }
            adapt(decoded.interleaved.data() + size_t(begin) * size_t(decoded.channels), int(end - begin),
                  decoded.channels);
            begin = end;
        }
    }
    if (out.end != DecodeEnd::EndOfFile && !out.writeFailed)
        out.decodeFailed = true;
    if (!out.writeFailed)
        adapter.flush(sink);

    if (engine && !out.writeFailed) {
        engine->flush();
        drainEngine();
    }
    // A source that yields no audio at all gives no copy worth the name.
    if (out.framesDecoded == 0)
        out.decodeFailed = true;
    return out;
}

std::string resultMessage(const SaveResult& r, bool measured, double setShift, double correlation)
{
    std::string text;
    if (r.verified) {
        text = "✅ 已保存（实测移调 " + fixedDecimal(r.shiftMeas, 1, true) + "c，谱匹配 " + fixedDecimal(correlation, 2)
            + "，落点 " + fixedDecimal(r.outHz, 2) + "Hz）: " + r.outPath;
    } else if (measured) {
        text = "⚠️ 已保存但对位存疑（实测移调 " + fixedDecimal(r.shiftMeas, 1, true) + "c，设定 " + fixedDecimal(setShift, 1, true)
            + "c，差 " + fixedDecimal(r.err, 1) + "c，谱匹配 " + fixedDecimal(correlation, 2) + "）: " + r.outPath;
    } else {
        text = "✅ 已保存（成品无法谱匹配，未复核）: " + r.outPath;
    }
    return boundedMessage(text);
}

} // namespace

std::string SavePipeline::buildOutputName(const std::string& stem, const std::string& extension)
{
    const size_t n = std::strlen(kSuffix);
    const bool suffixed = stem.size() >= n && stem.compare(stem.size() - n, n, kSuffix) == 0;
    const std::string name = (suffixed ? stem : stem + kSuffix) + extension;
    if (name.size() <= kMaxOutputNameBytes || n + extension.size() >= kMaxOutputNameBytes)
        return name;
    // A name the folder could not hold: the stem gives way, the suffix and the format stay.
    const std::string root = suffixed ? stem.substr(0, stem.size() - n) : stem;
    return utf8Prefix(root, kMaxOutputNameBytes - n - extension.size()) + kSuffix + extension;
}

SaveResult SavePipeline::save(const std::string& sourcePath, const std::string& outputFolder,
                              const std::string& stem, const std::string& extension, int64_t bitRate,
                              int64_t sourceBitRate, SaveControl* control, const KnownEstimate& known)
{
    return saveNamed(sourcePath, outputFolder, buildOutputName(stem, extension), extension, bitRate, sourceBitRate,
                     control, {}, known);
}

SaveResult SavePipeline::saveNamed(const std::string& sourcePath, const std::string& outputFolder,
                                   const std::string& outputName, const std::string& extension, int64_t bitRate,
                                   int64_t sourceBitRate, SaveControl* control, const EncoderFactory& makeEncoder,
                                   const KnownEstimate& known)
{
    SaveResult result;
    const SaveTicket ticket(control);
    if (!ticket.started()) {
        result.message = kCancelled;
        return result;
    }

    // A source that is missing, unreadable, not a file or empty is said to be so before
    // anything is measured, rather than as the measurement's failure.
    if (const OpenFailure problem = sourceFileProblem(sourcePath); problem != OpenFailure::None) {
        result.message = openFailureMessage(problem);
        return result;
    }

    // Names. The temporary file is made first: a folder that cannot be made or written
    // fails here, with the system's reason, before minutes of measuring and encoding.
    if (!outputFolder.empty() && !exists(outputFolder)) {
        std::error_code ec;
        fs::create_directories(fsPath(outputFolder), ec);
    }
    const std::string finalPath = joinPath(outputFolder, outputName);
    OutputTemporary created;
    const auto create = [&] {
        created = createOutputTemporary(outputFolder, outputName);
        return created.path;
    };
    if (!control) {
        create();
    } else if (!control->createTemporary(create)) {
        result.message = kCancelled;
        return result;
    }
    if (created.path.empty()) {
        // A name the folder cannot hold is the name's fault, not the folder's.
        if (created.error == ENAMETOOLONG && outputName.size() + kTemporaryPrefixBytes > kFileNameBytes)
            result.message = boundedMessage("保存文件名过长（" + std::to_string(outputName.size())
                                            + " 字节，文件名最多 255 字节），未开始转存: " + outputName);
        else
            result.message = boundedMessage("保存文件夹无法写入（" + errnoText(created.error).toStdString()
                                            + "），未开始转存: " + outputFolder);
        return result;
    }
    HeldTemporary temporary(created.path, control);
    const std::string& tempPath = temporary.path();

    // The source's reference pitch.
    DecodedSong decoded;
    const SourcePitch pitch = measureSource(sourcePath, known, decoded);
    if (isCancelled(control)) {
        result.message = kCancelled;
        return result;
    }
    if (!pitch.ok) {
        result.message = pitch.message;
        return result;
    }
    result.srcBaseHz = pitch.hz;
    result.ratio = pitch.ratio;

    // Encoder, decoder, bit rate.
    if (!Encoder::probePath(finalPath)) {
        result.message = "无可用编码器（探测失败）";
        return result;
    }
    const std::unique_ptr<Decoder> decoder = Decoder::create();
    if (!decoder->open(sourcePath) || decoder->sampleRate() < 1 || decoder->channels() < 1) {
        result.message = openFailureMessage(decoder->openFailure());
        decoder->close();
        return result;
    }
    // The copy has the format the pitch engine works in: at most 192 kHz, and a source
    // wider than the engine or the file format takes folded down to stereo (said in the
    // result text), rather than a file whose content is not the format its name says.
    // Saves at 1.0 use the same format, so every copy of one source looks alike.
    const int sourceRate = decoder->sampleRate();
    if (decoded.rate != sourceRate || decoded.channels != decoder->channels())
        decoded = {};
    FormatAdapter adapter;
    if (!adapter.open(sourceRate, decoder->channels(), detail::formatChannelLimit(extensionOf(finalPath)))) {
        decoder->close();
        result.message = "源文件解码失败";
        return result;
    }
    const int rate = adapter.rate();
    const int channels = adapter.channels();
    const int encoderBitRate = detail::saveBitRate(extension, bitRate, sourceBitRate);

    const std::unique_ptr<Encoder> encoder = makeEncoder ? makeEncoder(finalPath) : Encoder::create(finalPath);
    const std::string lyrics = lyrics::lyricsTextForSave(sourcePath);
    // In the control's lock: a quit that removed the temporary file meanwhile must not
    // find it made again by the encoder.
    bool opened = false;
    if (!unlessCancelled(control,
                         [&] { opened = encoder->open(tempPath, rate, channels, encoderBitRate, sourcePath, lyrics); })) {
        decoder->close();
        result.message = kCancelled;
        return result;
    }
    if (!opened) {
        decoder->close();
        result.message = "编码器初始化失败";
        return result;
    }

    // Pass-through or the pitch engine.
    // AUREL_SAVE_NOBYPASS sends even an already re-tuned song through the pitch engine.
    const bool passThrough = !switches().saveNoBypass() && std::abs(pitch.ratio - 1.0) <= kBypassRatioTolerance;
    std::unique_ptr<PitchEngine> engine;
    if (!passThrough) {
        engine = PitchEngine::create();
        if (!engine->configure(rate, channels)) {
            // A layout the shifter cannot take is as good as an undecodable source.
            encoder->finish();
            decoder->close();
            result.message = "源文件解码失败";
            return result;
        }
        engine->setPitch(pitch.ratio);
    }

    // The copy under its temporary name; on any failure `temporary` removes it, so a
    // broken or partial copy never reaches the final name.
    const TranscodeOutcome written = transcode(*decoder, decoded, adapter, *encoder, engine.get(), control);
    decoded = {}; // the memory goes before the read-back
    const bool finished = encoder->finish();
    const double sourceSeconds = decoder->durationSeconds();
    decoder->close();
    if (isCancelled(control)) {
        result.message = kCancelled;
        return result;
    }
    if (written.end == DecodeEnd::ReadError || written.end == DecodeEnd::EndedEarly) {
        // The source broke off (cut short, a disk or network folder gone): the copy
        // would be a part of the song passed off as all of it.
        const double readSeconds = double(written.framesDecoded) / sourceRate;
        result.message = "源文件读取中断：只读出 " + fixedDecimal(readSeconds, 1) + " 秒"
            + (sourceSeconds > 0 ? "，应有 " + fixedDecimal(sourceSeconds, 1) + " 秒" : std::string())
            + "，未保存（原文件未改动）";
        return result;
    }
    if (written.decodeFailed || written.writeFailed || !finished) {
        // The disk's own words when it refused the bytes (a full disk, a quota, an I/O
        // error), as for a folder that cannot be written at all.
        const int refused = written.writeFailed || !finished ? encoder->writeError() : 0;
        result.message = refused != 0 ? boundedMessage("保存写入失败（" + errnoText(refused).toStdString()
                                                       + "），未留下文件: " + outputFolder)
                                      : "保存写入失败";
        return result;
    }

    // Into place: the final name, or the next free one when another file has it (the
    // source itself included). An earlier copy of this source is replaced.
    PlacedCopy placed;
    if (!unlessCancelled(control, [&] { placed = placeCopy(tempPath, outputFolder, outputName, extension, sourcePath); })) {
        result.message = kCancelled;
        return result;
    }
    temporary.keep(); // in place, or the copy kept under its temporary name
    const bool renamed = placed.placed;
    result.outPath = placed.path;

    // Lyrics beside the copy, unless that sidecar is the source's own lyrics file. Only a
    // replaced copy's own sidecar may be replaced; any other file of the name stays.
    const std::string sourceSidecar = lyrics::findSidecarLrc(sourcePath);
    if (sourceSidecar.empty() || !sameFile(sidecarOf(result.outPath), sourceSidecar))
        lyrics::writeSidecarLrcFromSource(sourcePath, result.outPath,
                                          placed.replacedOwn ? lyrics::ExistingSidecar::ReplaceOwn
                                                             : lyrics::ExistingSidecar::Keep);

    // The shift the written file really carries.
    const double setShift = pitch.ratio > 0 ? 1200.0 * std::log2(pitch.ratio) : 0.0;
    const detail::ReadBack check = detail::checkReadBack(sourcePath, result.outPath, setShift);
    const ShiftMeasure& m = check.measure;
    result.shiftMeas = m.cents;
    result.peaks = m.agreeing;
    result.err = check.err;
    result.verified = check.verified;
    result.landingHz = pitch.ratio > 0 ? pitch.hz * pitch.ratio : pitch.hz;
    result.outHz = m.ok && !pitch.alreadyAt432 ? result.srcBaseHz * std::exp2(result.shiftMeas / 1200.0)
                                               : result.srcBaseHz;
    result.ok = true;

    // Optional absolute readings of the copy.
    if (switches().outReadback()) {
        result.outYinHz = TuningOffsetEstimator::absoluteYinHz(result.outPath, kAbsoluteSeconds, &result.outYinRatio);
        result.outPeakHz = TuningOffsetEstimator::absoluteModeHz(result.outPath, kAbsoluteSeconds);
    }

    // The ledger line; a ledger that cannot be written leaves the result as it is.
    VerifyLedgerRecord record;
    record.shiftMeas = result.shiftMeas;
    record.setShift = setShift;
    record.err = result.err;
    record.peaks = result.peaks;
    record.correlation = m.correlation;
    record.windows = m.windows;
    record.spreadCents = m.spreadCents;
    record.verified = result.verified;
    record.measured = m.ok;
    record.srcBaseHz = result.srcBaseHz;
    record.ratio = result.ratio;
    record.direct = pitch.alreadyAt432;
    record.outHz = result.outHz;
    record.outPeakHz = result.outPeakHz;
    record.outYinHz = result.outYinHz;
    record.outYinRatio = result.outYinRatio;
    record.sourcePath = sourcePath;
    record.outputPath = result.outPath;
    VerifyLedger::append(record);

    // The status text; a copy left under its temporary name says so instead, and one that
    // gave way to another file says which name it took.
    if (!renamed)
        result.message = "已写出但目标被占用，保留临时名";
    else if (placed.tookOtherName)
        result.message = boundedMessage(resultMessage(result, m.ok, setShift, m.correlation) + "（已有文件 " + outputName
                                        + "，未改动；本次另存为 " + fileNameOf(result.outPath) + "）");
    else
        result.message = resultMessage(result, m.ok, setShift, m.correlation);
    if (adapter.folds())
        result.message = boundedMessage(result.message + "（源文件 " + std::to_string(adapter.sourceChannels())
                                        + " 声道，成品已缩混为立体声）");
    return result;
}

namespace detail {

int saveBitRate(const std::string& extension, int64_t bitRate, int64_t sourceBitRate)
{
    if (extension == ".flac" || extension == ".wav")
        return 0;
    if (bitRate > 0)
        return bitRate <= kMaxBitRate ? int(bitRate) : kFallbackBitRate;
    if (sourceBitRate >= 1 && sourceBitRate <= kMaxBitRate)
        return int(sourceBitRate);
    if (extension == ".opus")
        return kOpusBitRate;
    if (extension == ".ogg")
        return kOggBitRate;
    return kFallbackBitRate;
}

ReadBack checkReadBack(const std::string& sourcePath, const std::string& writtenPath, double setShiftCents)
{
    ReadBack check;
    check.measure = TuningShift::measure(sourcePath, writtenPath, kReadbackStartSeconds, kReadbackLengthSeconds,
                                         setShiftCents);
    if (check.measure.ok) {
        check.err = check.measure.cents - setShiftCents;
        check.verified = std::abs(check.err) <= kVerifiedCents && check.measure.correlation >= kVerifiedCorrelation;
    }
    return check;
}

} // namespace detail
} // namespace aurel
