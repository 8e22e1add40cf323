#pragma once

#include "platform/firewall/Firewall.h"

#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace aurel {

// The page of the main tab "⚙️ 设置", top to bottom: the playback defaults (the
// unshifted-by-default switch and the lyric-sharing switch), the default output format,
// the LAN sharing group (start/stop, an extra folder, the firewall rules, the source,
// status and log lines) and the about box with the user guide.
//
// Both switches are stored at once through openSettings(): "plainPlayDefault" and
// "lyricContrib", as the text "1" or "0" (lyricContrib: anything but "0", a missing
// value included, means sharing is on). The default output format is stored the same
// way, as "defaultFormat": the text of the entry ("同原格式" first, then ".wav" ...
// ".wma"); a missing or unknown value is "同原格式". The window makes it the choice of
// the player bar's and the batch page's format at start and whenever the user picks
// another; nothing else changes it. The sharing controls only ask: the window starts
// and stops the service on shareToggleRequested, stores the folder of shareDirChanged,
// and reports back through setShareRunning, setShareDirText and appendShareLog. The
// start/stop button names what pressing it does ("▶ 开启收歌服务" while the service is
// off, "⏹ 停止收歌服务" while it runs). The firewall rules go through the platform's
// Firewall layer.
//
// GUI thread only. The child widgets carry their member names as object names.
class SettingsPanel : public QWidget {
    Q_OBJECT

public:
    // `firewall` null: the system's firewall layer.
    explicit SettingsPanel(QWidget* parent = nullptr, std::unique_ptr<Firewall> firewall = nullptr);
    ~SettingsPanel() override;

    // The current text of the default-format choice ("同原格式", ".wav" ... ".wma"): the
    // stored one, or the one the user picked since.
    QString defaultSaveFormat() const;
    // Selects the entry with exactly this text; another text leaves the choice as it is.
    // Neither stores nor emits anything.
    void setDefaultSaveFormat(const QString& extension);
    // "plainPlayDefault" is on: songs start unshifted.
    bool plainPlayDefault() const;
    // Shows the lyric-sharing switch as `on` (the first-time question was answered)
    // without storing or announcing it: the answer is already stored.
    void showLyricSharing(bool on);

    // Replaces the sharing log line, shown as plain text (lines quote names phones chose).
    void appendShareLog(const QString& line);
    // The start/stop button (its check and the action it names) and the status line
    // follow the service.
    void setShareRunning(bool on);
    // The window's shared folder, shown after the source line; an empty text is ignored.
    void setShareDirText(const QString& dir);
    // The folder the page knows: the last one given or picked (empty at first).
    QString chosenShareDir() const { return shareDir; }

signals:
    // The user picked an entry of the default-format choice (already stored; never for
    // setDefaultSaveFormat).
    void defaultFormatChosen(const QString& extension);
    // The user switched "play unshifted by default" on or off (already stored).
    void plainPlayDefaultChanged(bool on);
    // The user asked to start (true) or stop (false) the LAN service.
    void shareToggleRequested(bool on);
    // The user picked an extra folder to share.
    void shareDirChanged(const QString& dir);

public slots:
    // Shows the user guide in a modal dialog.
    void openHelp();
    // The folder button: picks a folder, shows it and announces it.
    void pickShareDir();
    // The start/stop button: asks for a start or for a stop. After a start that left the
    // service running, the log line hints at the firewall button when the firewall is
    // known to keep a port closed; a state the firewall does not tell a normal user
    // (ufw's rules) says nothing. The button itself changes only through setShareRunning.
    void toggleShare();
    // The firewall button: adds the allow rules for both ports and reports the outcome
    // on the log line.
    void allowFirewall();

private:
    void buildSharingGroup(QWidget* group);

    QComboBox* defaultFormatCombo = nullptr;
    QCheckBox* plainPlayCheck = nullptr;
    QCheckBox* lyricShareCheck = nullptr;
    QLabel* shareLogLabel = nullptr;
    QPushButton* shareToggleButton = nullptr;
    QPushButton* shareDirButton = nullptr;
    QPushButton* firewallButton = nullptr;
    QLabel* shareSourceLabel = nullptr;
    QLabel* shareStatusLabel = nullptr;
    QString shareDir;
    std::unique_ptr<Firewall> firewall;
};

} // namespace aurel
