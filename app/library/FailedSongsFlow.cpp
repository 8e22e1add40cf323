#include "app/library/FailedSongsFlow.h"

#include "app/library/LibraryPanel.h"
#include "app/queue/TransportFlow.h"
#include "app/services/DecodabilityCheck.h"
#include "app/shell/DarkDialogs.h"
#include "app/shell/StatusView.h"
#include "core/library/PerSongSettings.h"
#include "core/text/CFormat.h"
#include "core/text/Utf8Text.h"

#include <QStringList>
#include <QTimer>

#include <cmath>

namespace aurel {

namespace {

// The failed-song list is re-measured soon after start, then every 10 minutes.
constexpr int kFirstRetryDelayMs = 5000;
constexpr int kRetryIntervalMs = 600000;
// The range a reference typed by hand must lie in, in Hz.
constexpr double kManualHzMin = 80;
constexpr double kManualHzMax = 2000;
// A reference typed for a file that gives no sound.
const char* const kUndecodableRefusal = "⚠️ 该文件无法解码（文件可能损坏/格式异常），不能播放；未作更改";

} // namespace

FailedSongsFlow::FailedSongsFlow(PlayerController& controller, const Views& views, const Workers& workers,
                                 QObject* parent)
    : QObject(parent)
    , controller(controller)
    , library(views.library)
    , status(views.status)
    , transport(views.transport)
    , dialogParent(views.dialogParent)
    , retryPass(workers.retryPass)
    , decodability(workers.decodability)
{
    connect(&retryPass, &RetryPass::finished, this, &FailedSongsFlow::onRetryFinished);
    QTimer::singleShot(kFirstRetryDelayMs, this, [this] { retryHardSongs(false); });
    retryTimer = new QTimer(this);
    retryTimer->setInterval(kRetryIntervalMs);
    connect(retryTimer, &QTimer::timeout, this, [this] { retryHardSongs(false); });
    retryTimer->start();
    connect(&library, &LibraryPanel::failedSongsRetryRequested, this, [this] { retryHardSongs(true); });
    connect(&library, &LibraryPanel::failedSongManualHzRequested, this, &FailedSongsFlow::askManualHz);
    connect(&library, &LibraryPanel::failedSongIgnoreRequested, this, &FailedSongsFlow::ignoreFailedSong);
}

void FailedSongsFlow::noticeMeasurement(const DisplayState& state)
{
    // A song shown re-tuned or at 432 Hz has a reference now.
    if (state.path.empty() || !(state.outcome == MeasurementOutcome::Shifted
                                || state.outcome == MeasurementOutcome::PassedThrough432))
        return;
    leaveFailedSong(QString::fromStdString(state.path));
}

void FailedSongsFlow::onMeasurementFinished(const MeasurementReport& report)
{
    const QString path = QString::fromStdString(report.path);
    if (report.outcome == MeasurementOutcome::Failed) {
        // A song that fails again the same way is handed over once. One the user has
        // decided on (played as recorded, or by the reference typed) is not listed again.
        // A song that left the list (the user removed it from every list, then added it
        // again) enters it anew.
        const bool listed = library.failedSongs().contains(path);
        const bool firstSighting = seenFailures.firstSighting(path, QString::fromStdString(report.reason));
        if ((firstSighting || !listed) && !userDecided(path)) {
            // A listed song keeps what its last pass found. A song new to the list is
            // looked at first: a file without a sound the decoder can read says so as it
            // enters (a quick open and the first block, on the check's thread), before
            // its re-measurement pass. Reports that come while it is checked change
            // nothing.
            if (listed) {
                listFailedSong(path);
            } else if (!beingChecked.contains(path)) {
                beingChecked.insert(path);
                decodability.check(path, this, [this, path](bool decodable) {
                    // It got a reference meanwhile (leaveFailedSong), or the user decided.
                    if (!beingChecked.remove(path) || userDecided(path))
                        return;
                    perSong::setUndecodable(path, !decodable);
                    listFailedSong(path);
                });
            }
        }
    } else if (report.outcome == MeasurementOutcome::Shifted || report.outcome == MeasurementOutcome::PassedThrough432) {
        leaveFailedSong(path);
    }
}

bool FailedSongsFlow::userDecided(const QString& path)
{
    return perSong::ignoresMeasurement(path) || perSong::userReferenceHz(path) > 0;
}

void FailedSongsFlow::listFailedSong(const QString& path)
{
    library.setSongMark(path, perSong::undecodable(path) ? SongMark::Undecodable : SongMark::Failed);
    library.addFailedSong(path);
    retryHardSongs(false); // a newly listed song gets its thorough pass
}

void FailedSongsFlow::leaveFailedSong(const QString& path)
{
    seenFailures.forget(path);
    beingChecked.remove(path);
    if (!userDecided(path))
        library.setSongMark(path, SongMark::None); // its pitch tag says the rest
    if (library.failedSongs().contains(path)) {
        library.removeFailedSong(path);
        library.refreshFailedSongBanner();
    }
}

void FailedSongsFlow::retryHardSongs(bool force)
{
    if (retryPass.busy())
        return;
    const QStringList listed = library.failedSongs();
    if (listed.isEmpty())
        return;
    QStringList candidates;
    for (const QString& path : listed)
        if (force || !perSong::triedInRetryPass(path))
            candidates << path;
    if (candidates.isEmpty()) {
        showRetryStatus(utf8("ℹ️ 疑难曲目都已测过一轮；请在疑难条里选「手动指定频率」或「忽略（原样播放）」"));
        return;
    }
    showRetryStatus(utf8("🔍 疑难曲目全方位检测中（%1 首）...").arg(candidates.size()));
    retryPass.start(candidates);
}

void FailedSongsFlow::onRetryFinished(const QList<HardResult>& results)
{
    int measured = 0;
    for (const HardResult& result : results) {
        perSong::markRetryPass(result.path);
        perSong::setUndecodable(result.path, result.hz <= 0 && result.undecodable);
        if (result.hz > 0) {
            ++measured;
            seenFailures.forget(result.path);
            library.removeFailedSong(result.path);
            if (!userDecided(result.path))
                library.setSongMark(result.path, SongMark::None);
            // The cache's change notification gives the song's tag its pitch.
            controller.recordMeasurement(result.path.toStdString(), result.hz, result.confidence);
        } else {
            perSong::setFailureReason(result.path, result.reason);
            if (!userDecided(result.path))
                library.setSongMark(result.path, result.undecodable ? SongMark::Undecodable : SongMark::Failed);
        }
    }
    // The tick is for a pass that measured something; a pass that measured nothing warns.
    const char* const marker = measured > 0 ? "✅" : "⚠️";
    showRetryStatus(utf8("%1 疑难重测完成：%2/%3 首已检测成功，其余已记录原因等待你处理（点击疑难条选择）")
                        .arg(QString::fromUtf8(marker))
                        .arg(measured)
                        .arg(results.size()));
    library.refreshFailedSongBanner(); // the tool tip names the new reasons
}

void FailedSongsFlow::showRetryStatus(const QString& text)
{
    // A pass started by a timer or a new failure must not cover the error of the song
    // that is on show.
    if (controller.state().state == PlayState::Error)
        return;
    status.setStatus(text);
}

void FailedSongsFlow::askManualHz(const QString& path)
{
    bool accepted = false;
    const QString text = style::askText(
        &dialogParent, utf8("手动指定基准频率"),
        utf8("该曲自动检测未成功，请手动输入基准频率（Hz）\n常见参考：432 / 440 / 442.5 / 415.3 / 466.2\n"
             "将按该频率变调到 432Hz 播放"),
        QStringLiteral("432"), &accepted);
    if (!accepted)
        return;
    const detail::ManualHz manual = detail::parseManualHz(text);
    if (!manual.refusal.isEmpty()) {
        status.setStatus(manual.refusal);
        return;
    }
    // No reference makes a file play that gives no sound: the file is checked (on the
    // check's thread) before anything is stored or the music that plays is stopped.
    decodability.check(path, this,
                       [this, path, hz = manual.hz](bool decodable) { useManualHz(path, hz, decodable); });
}

void FailedSongsFlow::useManualHz(const QString& path, double hz, bool decodable)
{
    // The user let the song play as recorded while the file was checked: that, the later
    // choice, stays.
    if (perSong::ignoresMeasurement(path))
        return;
    if (!decodable) {
        perSong::setUndecodable(path, true);
        library.setSongMark(path, SongMark::Undecodable);
        status.setStatus(utf8(kUndecodableRefusal));
        return;
    }
    perSong::setUserReferenceHz(path, hz);
    seenFailures.forget(path);
    library.removeFailedSong(path);
    library.setManualHz(path, hz);
    transport.playWithGivenReference(path, hz);
    status.setStatus(QString::fromStdString(cformat("✅ 已手动指定 %.1fHz，按该频率变调到 432Hz", hz)));
}

void FailedSongsFlow::ignoreFailedSong(const QString& path)
{
    perSong::setIgnoresMeasurement(path);
    seenFailures.forget(path);
    library.removeFailedSong(path);
    library.setSongMark(path, SongMark::Ignored);
    transport.playIgnoringMeasurement(path);
    status.setStatus(utf8("🚫 已忽略检测：该曲以后原样播放"));
}

} // namespace aurel

namespace aurel::detail {

ManualHz parseManualHz(const QString& text)
{
    bool ok = false;
    const double typed = text.trimmed().toDouble(&ok); // QString reads the C locale
    if (!ok || !std::isfinite(typed))
        return {0, QString::fromUtf8("⚠️ 无法识别的频率：请输入数字（Hz），例如 440；未作更改")};
    const double hz = std::round(typed * 10) / 10;
    if (hz < kManualHzMin || hz > kManualHzMax)
        return {0, QString::fromUtf8("⚠️ 基准频率须在 80～2000Hz 之间；未作更改")};
    return {hz, {}};
}

} // namespace aurel::detail
