#pragma once

// The look of the main window and its views: every widget style sheet in one place, so
// that a change of the palette is made here and nowhere else. Every button sheet has a
// ":disabled" rule: a button that cannot be clicked looks dimmed (dim text on a darker
// face), not like one that does nothing. The palette: background
// #1a0a2e, tab bars and lists #241543, buttons and borders #3d2b5e with the border
// #5a468a, hover #4a386b, selection and accents #7c4dff and #5b3fa8, headings #b39dff.
// The dialogs' own sheet is style::dialogQss (DarkDialogs), set on the application.
//
// Constant texts, read on the GUI thread where the widgets are built.

namespace aurel::theme {

// ---- Main window -------------------------------------------------------------------
inline constexpr char kCentral[] = "background:#1a0a2e;";
inline constexpr char kHeaderTitle[] = "color:#b39dff; font-size:20px; font-weight:bold;";
inline constexpr char kWebButton[] =
    "QPushButton{background:#3d2b5e; color:#b39dff; border:1px solid #5a468a; border-radius:8px;"
    "padding:6px 14px; font-size:13px;}QPushButton:hover{background:#4a386b;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";
inline constexpr char kUpdateButton[] =
    "QPushButton{background:#3d2b5e; color:#ddd; border:1px solid #5a468a; border-radius:8px;"
    "padding:6px 14px; font-size:13px;}QPushButton:hover{background:#4a386b;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";
// The update button once a newer version is known: orange, for the rest of the run.
inline constexpr char kUpdateButtonKnown[] =
    "QPushButton{background:#4a3320; color:#ffb020; border:1px solid #c8821f; border-radius:8px;"
    "padding:6px 14px; font-size:13px; font-weight:bold;}QPushButton:hover{background:#5a4328;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";
inline constexpr char kMainTabs[] =
    "QTabWidget::pane{border:1px solid #3d2b5e; border-radius:8px; background:#221338;}"
    "QTabBar::tab{background:#241543; color:#9e9e9e; padding:8px 22px; font-size:14px; "
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:#7c4dff; color:#fff; font-weight:bold;}";
inline constexpr char kSideTabs[] =
    "QTabWidget::pane{border:1px solid #3d2b5e; border-radius:8px; background:#150d26;}"
    "QTabBar::tab{background:#241543; color:#9e9e9e; padding:5px 16px; font-size:12px;"
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:#5b3fa8; color:#fff; font-weight:bold;}";
inline constexpr char kQueueTitle[] = "color:#b39dff; font-size:14px; font-weight:bold; padding:2px 4px;";
inline constexpr char kClearQueueButton[] =
    "QPushButton{background:#3d2b5e; color:#ff8a8a; border:1px solid #5a468a; border-radius:6px;"
    "padding:4px 10px; font-size:12px;}QPushButton:hover{background:#6b2b3d; color:#fff;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";
inline constexpr char kQueueList[] =
    "QListWidget{background:#1a0a2e; border:1px solid #3d2b5e; border-radius:8px; color:#ddd; "
    "font-size:13px;}QListWidget::item{padding:6px 10px; border-radius:6px;}"
    "QListWidget::item:selected{background:#7c4dff; color:#fff;}"
    "QListWidget::item:hover{background:#3d2b5e;}";
inline constexpr char kLyricsHint[] = "color:#8a7fa8; font-size:12px; padding:2px 4px;";
inline constexpr char kLyricsWindowButton[] =
    "QPushButton{background:#3d2b5e; color:#cfc7e6; border:1px solid #5a468a; border-radius:6px;"
    "padding:4px 10px; font-size:12px;}QPushButton:hover{background:#4a386b; color:#fff;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";

// Every pop-up menu of the window and the library panel (and their submenus).
inline constexpr char kMenu[] =
    "QMenu{background:#241543; border:1px solid #4a386b; border-radius:8px; color:#ddd; padding:6px;}"
    "QMenu::item{padding:6px 18px; border-radius:6px; color:#ddd; font-size:13px;}"
    "QMenu::item:selected{background:#7c4dff; color:#fff;}"
    "QMenu::item:disabled{color:#8a7fa8;}"
    "QMenu::separator{height:1px; background:#4a386b; margin:6px 8px;}";

// ---- Status line -------------------------------------------------------------------
inline constexpr char kSongLine[] = "color:#eee; font-size:18px; font-weight:bold;";
inline constexpr char kStatusLine[] = "color:#7c4dff; font-size:16px; font-weight:bold;";
// A failure the user should notice (a song that cannot be played).
inline constexpr char kStatusLineError[] = "color:#ff6b6b; font-size:16px; font-weight:bold;";

// ---- Library panel -----------------------------------------------------------------
inline constexpr char kLibraryPrimaryButton[] =
    "QPushButton{background:#7c4dff; color:#fff; border:none; border-radius:6px;padding:6px 8px; "
    "font-size:13px; font-weight:bold;}QPushButton:hover{background:#6a3df0;}"
    "QPushButton:disabled{background:#4a3f66; color:#a59cbf;}";
inline constexpr char kLibrarySecondaryButton[] =
    "QPushButton{background:#3d2b5e; color:#ddd; border:1px solid #5a468a; border-radius:6px;padding:6px 8px; "
    "font-size:13px;}QPushButton:hover{background:#4a3a6e; color:#fff;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";
inline constexpr char kLibraryQueueButton[] =
    "QPushButton{background:#3d2b5e; color:#ffd76a; border:1px solid #5a468a; border-radius:6px;padding:6px 8px; "
    "font-size:13px;}QPushButton:hover{background:#4a3a6e; color:#fff;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";
inline constexpr char kLibraryQueueLabel[] =
    "color:#ffd76a; font-size:12px; background:#241543;border-radius:6px; padding:4px 10px;";
inline constexpr char kFailedSongBanner[] =
    "color:#ffb347; font-size:12px; background:#3a1f12;border-radius:6px; padding:4px 10px;";
inline constexpr char kLibraryListTabs[] =
    "QTabBar::tab{background:#241543; color:#9e9e9e; padding:5px 14px; font-size:12px;"
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:#5b3fa8; color:#fff; font-weight:bold;}"
    "QTabBar::tab:hover{background:#332456;}";
inline constexpr char kLibrarySearch[] =
    "QLineEdit{background:#2d1b4e; border:1px solid #4a386b; border-radius:6px;color:#ddd; padding:6px 10px; "
    "font-size:13px;}";
inline constexpr char kLibraryList[] =
    "QListWidget{background:#241543; border:none; color:#ddd; font-size:14px;}"
    "QListWidget::item{height:34px; padding-left:8px;}"
    "QListWidget::item:selected{background:#7c4dff; color:#fff;}"
    "QListWidget::item:hover{background:#332456;}";
inline constexpr char kLibraryHint[] = "color:#555; font-size:12px;";

// ---- Player bar --------------------------------------------------------------------
inline constexpr char kProgressLabel[] = "color:#9e9e9e; font-size:12px; min-width:42px;";
inline constexpr char kSeekSlider[] =
    "QSlider::groove:horizontal{height:4px; background:#4a386b; border-radius:2px;}"
    "QSlider::handle:horizontal{width:12px; margin:-4px 0; background:#7c4dff; border-radius:6px;}"
    "QSlider::sub-page:horizontal{background:#7c4dff; border-radius:2px;}";
inline constexpr char kTransportButton[] =
    "QPushButton{background:#2d1b4e; border:1px solid #4a386b; border-radius:6px;color:#eee; "
    "padding:8px 14px; font-size:13px; font-weight:bold;}"
    "QPushButton:hover{background:#3d2b5e; border-color:#7c4dff;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";
inline constexpr char kSaveChoiceCombo[] =
    "QComboBox{background:#2d1b4e; border:1px solid #4a386b; border-radius:6px;color:#ddd; "
    "padding:4px 8px; font-size:13px;}"
    "QComboBox::drop-down{border:none; width:22px;}"
    "QComboBox QAbstractItemView{background:#241543; color:#fff; border:1px solid #4a386b;"
    "selection-background-color:#7c4dff; selection-color:#fff;}";
inline constexpr char kSaveButton[] =
    "QPushButton{background:#7c4dff; color:#fff; border:none; border-radius:6px;padding:8px 18px; "
    "font-size:14px; font-weight:bold;}"
    "QPushButton:hover{background:#6a3df0;}"
    "QPushButton:disabled{background:#4a3f66; color:#a59cbf;}";
inline constexpr char kOpenDirButton[] =
    "QPushButton{background:#3d2b5e; color:#c9c2e0; border:1px solid #5a468a; border-radius:6px;"
    "padding:8px 14px; font-size:13px;}"
    "QPushButton:disabled{background:#241a38; color:#6f6685; border:1px solid #3a2f52;}";

} // namespace aurel::theme
