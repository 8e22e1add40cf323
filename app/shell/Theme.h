#pragma once

#include "app/shell/StyleText.h"

#include <QColor>
#include <QString>

// The look of the player: the palette, named once, and the style sheets of the main
// window and the views it shares (menus, the library panel, the player bar, the status
// line, the field labels and boxes of the conversion and settings pages). The pages
// keep their other sheets beside them (conversion, settings, lyrics, sharing, the
// notice card, the dark dialogs), made of the same palette, so that a change of a
// colour is made here and nowhere else. A colour that
// only one sheet uses stays written in that sheet.
//
// Every button sheet has a ":disabled" rule: a button that cannot be clicked looks
// dimmed (dim text on a darker face), not like one that does nothing.
//
// Constant texts, made by the compiler; read on the GUI thread where the widgets are
// built.

namespace aurel::theme {

// ---- Palette -----------------------------------------------------------------------
// Backgrounds, from the window down to the panes inside it.
inline constexpr StyleText kWindow = "#1a0a2e";       // the window, the queue and lyrics lists, dialogs
inline constexpr StyleText kDeepPane = "#150d26";     // the side tabs' pane, the lyrics window
inline constexpr StyleText kPane = "#241543";         // tab bars, the library list, menus, groups
inline constexpr StyleText kPaneHover = "#332456";    // a library row or playlist tab under the mouse
inline constexpr StyleText kField = "#2d1b4e";        // text fields, boxes, progress bars, transport buttons
// Buttons.
inline constexpr StyleText kFace = "#3d2b5e";         // a button's face; the border of panes and lists
inline constexpr StyleText kFaceBorder = "#5a468a";   // a button's border
inline constexpr StyleText kFaceHover = "#4a386b";    // a face under the mouse; the border of fields and menus
inline constexpr StyleText kFaceRaised = "#4a3a6e";   // the library buttons' hover, the rows' small buttons
// The accent: selection, the primary buttons, headings.
inline constexpr StyleText kAccent = "#7c4dff";
inline constexpr StyleText kAccentHover = "#6a3df0";
inline constexpr StyleText kAccentDeep = "#5b3fa8";   // the selected side and playlist tab, a pressed button
inline constexpr StyleText kHeading = "#b39dff";      // titles, the lyric being sung
// Text.
inline constexpr StyleText kWhite = "#fff";           // text on the accent
inline constexpr StyleText kTextBright = "#eee";      // the song line, the transport buttons
inline constexpr StyleText kText = "#ddd";
inline constexpr StyleText kDialogText = "#e6e0f5";   // the dialogs' labels and lists
inline constexpr StyleText kDialogBright = "#ffffff"; // text in the dialogs' fields and buttons
inline constexpr StyleText kSoftText = "#cfc7e6";     // lyrics lines, the lyrics window's buttons
inline constexpr StyleText kListText = "#c9c2e0";     // the conversion list, the open-folder button
inline constexpr StyleText kMuted = "#9e9e9e";        // tabs not selected, field labels
inline constexpr StyleText kHint = "#8a7fa8";         // hints, disabled menu items, unmeasured tags
inline constexpr StyleText kQueueMark = "#ffd76a";    // the queue's button and label, measured tags
inline constexpr StyleText kRemoveMark = "#ff8a8a";   // clearing the queue, a queue row's "－"
// A button that cannot be clicked.
inline constexpr StyleText kDisabledFace = "#241a38";
inline constexpr StyleText kDisabledText = "#6f6685";
inline constexpr StyleText kDisabledBorder = "#3a2f52";
inline constexpr StyleText kDisabledAccentFace = "#4a3f66";
inline constexpr StyleText kDisabledAccentText = "#a59cbf";

// A palette colour for painting (item delegates).
inline QColor paintColour(const char* colour)
{
    return QColor::fromString(QLatin1String(colour));
}

// The ":disabled" rule of a plain button and of an accent button.
inline constexpr auto kDisabledButton = join<"QPushButton:disabled{background:", kDisabledFace, "; color:",
                                             kDisabledText, "; border:1px solid ", kDisabledBorder, ";}">;
inline constexpr auto kDisabledAccentButton =
    join<"QPushButton:disabled{background:", kDisabledAccentFace, "; color:", kDisabledAccentText, ";}">;

// ---- Main window -------------------------------------------------------------------
inline constexpr auto kCentral = join<"background:", kWindow, ";">;
inline constexpr auto kHeaderTitle = join<"color:", kHeading, "; font-size:20px; font-weight:bold;">;
inline constexpr auto kWebButton = join<
    "QPushButton{background:", kFace, "; color:", kHeading, "; border:1px solid ", kFaceBorder, "; border-radius:8px;"
    "padding:6px 14px; font-size:13px;}QPushButton:hover{background:", kFaceHover, ";}",
    kDisabledButton>;
inline constexpr auto kUpdateButton = join<
    "QPushButton{background:", kFace, "; color:", kText, "; border:1px solid ", kFaceBorder, "; border-radius:8px;"
    "padding:6px 14px; font-size:13px;}QPushButton:hover{background:", kFaceHover, ";}",
    kDisabledButton>;
// The update button once a newer version is known: orange, for the rest of the run.
inline constexpr auto kUpdateButtonKnown = join<
    "QPushButton{background:#4a3320; color:#ffb020; border:1px solid #c8821f; border-radius:8px;"
    "padding:6px 14px; font-size:13px; font-weight:bold;}QPushButton:hover{background:#5a4328;}",
    kDisabledButton>;
inline constexpr auto kMainTabs = join<
    "QTabWidget::pane{border:1px solid ", kFace, "; border-radius:8px; background:#221338;}"
    "QTabBar::tab{background:", kPane, "; color:", kMuted, "; padding:8px 22px; font-size:14px; "
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:", kAccent, "; color:", kWhite, "; font-weight:bold;}">;
inline constexpr auto kSideTabs = join<
    "QTabWidget::pane{border:1px solid ", kFace, "; border-radius:8px; background:", kDeepPane, ";}"
    "QTabBar::tab{background:", kPane, "; color:", kMuted, "; padding:5px 16px; font-size:12px;"
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:", kAccentDeep, "; color:", kWhite, "; font-weight:bold;}">;
inline constexpr auto kQueueTitle = join<"color:", kHeading, "; font-size:14px; font-weight:bold; padding:2px 4px;">;
inline constexpr auto kClearQueueButton = join<
    "QPushButton{background:", kFace, "; color:", kRemoveMark, "; border:1px solid ", kFaceBorder, "; border-radius:6px;"
    "padding:4px 10px; font-size:12px;}QPushButton:hover{background:#6b2b3d; color:", kWhite, ";}",
    kDisabledButton>;
inline constexpr auto kQueueList = join<
    "QListWidget{background:", kWindow, "; border:1px solid ", kFace, "; border-radius:8px; color:", kText, "; "
    "font-size:13px;}QListWidget::item{padding:6px 10px; border-radius:6px;}"
    "QListWidget::item:selected{background:", kAccent, "; color:", kWhite, ";}"
    "QListWidget::item:hover{background:", kFace, ";}">;
inline constexpr auto kLyricsHint = join<"color:", kHint, "; font-size:12px; padding:2px 4px;">;
inline constexpr auto kLyricsWindowButton = join<
    "QPushButton{background:", kFace, "; color:", kSoftText, "; border:1px solid ", kFaceBorder, "; border-radius:6px;"
    "padding:4px 10px; font-size:12px;}QPushButton:hover{background:", kFaceHover, "; color:", kWhite, ";}",
    kDisabledButton>;

// Every pop-up menu of the window and the library panel (and their submenus).
inline constexpr auto kMenu = join<
    "QMenu{background:", kPane, "; border:1px solid ", kFaceHover, "; border-radius:8px; color:", kText, "; padding:6px;}"
    "QMenu::item{padding:6px 18px; border-radius:6px; color:", kText, "; font-size:13px;}"
    "QMenu::item:selected{background:", kAccent, "; color:", kWhite, ";}"
    "QMenu::item:disabled{color:", kHint, ";}"
    "QMenu::separator{height:1px; background:", kFaceHover, "; margin:6px 8px;}">;

// ---- Status line -------------------------------------------------------------------
inline constexpr auto kSongLine = join<"color:", kTextBright, "; font-size:18px; font-weight:bold;">;
inline constexpr auto kStatusLine = join<"color:", kAccent, "; font-size:16px; font-weight:bold;">;
// A failure the user should notice (a song that cannot be played).
inline constexpr char kStatusLineError[] = "color:#ff6b6b; font-size:16px; font-weight:bold;";

// ---- Library panel -----------------------------------------------------------------
inline constexpr auto kLibraryPrimaryButton = join<
    "QPushButton{background:", kAccent, "; color:", kWhite, "; border:none; border-radius:6px;padding:6px 8px; "
    "font-size:13px; font-weight:bold;}QPushButton:hover{background:", kAccentHover, ";}",
    kDisabledAccentButton>;
inline constexpr auto kLibrarySecondaryButton = join<
    "QPushButton{background:", kFace, "; color:", kText, "; border:1px solid ", kFaceBorder, "; "
    "border-radius:6px;padding:6px 8px; font-size:13px;}QPushButton:hover{background:", kFaceRaised, "; color:", kWhite, ";}",
    kDisabledButton>;
inline constexpr auto kLibraryQueueButton = join<
    "QPushButton{background:", kFace, "; color:", kQueueMark, "; border:1px solid ", kFaceBorder, "; "
    "border-radius:6px;padding:6px 8px; font-size:13px;}QPushButton:hover{background:", kFaceRaised, "; color:", kWhite, ";}",
    kDisabledButton>;
inline constexpr auto kLibraryQueueLabel = join<
    "color:", kQueueMark, "; font-size:12px; background:", kPane, ";border-radius:6px; padding:4px 10px;">;
inline constexpr char kFailedSongBanner[] =
    "color:#ffb347; font-size:12px; background:#3a1f12;border-radius:6px; padding:4px 10px;";
inline constexpr auto kLibraryListTabs = join<
    "QTabBar::tab{background:", kPane, "; color:", kMuted, "; padding:5px 14px; font-size:12px;"
    "border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px;}"
    "QTabBar::tab:selected{background:", kAccentDeep, "; color:", kWhite, "; font-weight:bold;}"
    "QTabBar::tab:hover{background:", kPaneHover, ";}">;
inline constexpr auto kLibrarySearch = join<
    "QLineEdit{background:", kField, "; border:1px solid ", kFaceHover, "; border-radius:6px;color:", kText, "; "
    "padding:6px 10px; font-size:13px;}">;
inline constexpr auto kLibraryList = join<
    "QListView{background:", kPane, "; border:none; color:", kText, "; font-size:14px;}"
    "QListView::item{height:34px; padding-left:8px;}"
    "QListView::item:selected{background:", kAccent, "; color:", kWhite, ";}"
    "QListView::item:hover{background:", kPaneHover, ";}">;
inline constexpr char kLibraryHint[] = "color:#555; font-size:12px;";

// ---- Pages (conversion, settings) --------------------------------------------------
inline constexpr auto kPageFieldLabel = join<"color:", kMuted, "; font-size:13px;">;
inline constexpr auto kPageCombo = join<
    "QComboBox{background:", kField, "; border:1px solid ", kFaceHover, "; border-radius:6px; color:", kText, "; "
    "padding:4px 8px;}"
    "QComboBox QAbstractItemView{background:", kPane, "; color:", kWhite, "; border:1px solid ", kFaceHover, ";"
    "selection-background-color:", kAccent, "; selection-color:", kWhite, ";}">;

// ---- Player bar --------------------------------------------------------------------
inline constexpr auto kProgressLabel = join<"color:", kMuted, "; font-size:12px; min-width:42px;">;
inline constexpr auto kSeekSlider = join<
    "QSlider::groove:horizontal{height:4px; background:", kFaceHover, "; border-radius:2px;}"
    "QSlider::handle:horizontal{width:12px; margin:-4px 0; background:", kAccent, "; border-radius:6px;}"
    "QSlider::sub-page:horizontal{background:", kAccent, "; border-radius:2px;}">;
inline constexpr auto kTransportButton = join<
    "QPushButton{background:", kField, "; border:1px solid ", kFaceHover, "; border-radius:6px;color:", kTextBright, "; "
    "padding:8px 14px; font-size:13px; font-weight:bold;}"
    "QPushButton:hover{background:", kFace, "; border-color:", kAccent, ";}",
    kDisabledButton>;
inline constexpr auto kSaveChoiceCombo = join<
    "QComboBox{background:", kField, "; border:1px solid ", kFaceHover, "; border-radius:6px;color:", kText, "; "
    "padding:4px 8px; font-size:13px;}"
    "QComboBox::drop-down{border:none; width:22px;}"
    "QComboBox QAbstractItemView{background:", kPane, "; color:", kWhite, "; border:1px solid ", kFaceHover, ";"
    "selection-background-color:", kAccent, "; selection-color:", kWhite, ";}">;
inline constexpr auto kSaveButton = join<
    "QPushButton{background:", kAccent, "; color:", kWhite, "; border:none; border-radius:6px;padding:8px 18px; "
    "font-size:14px; font-weight:bold;}"
    "QPushButton:hover{background:", kAccentHover, ";}",
    kDisabledAccentButton>;
inline constexpr auto kOpenDirButton = join<
    "QPushButton{background:", kFace, "; color:", kListText, "; border:1px solid ", kFaceBorder, "; border-radius:6px;"
    "padding:8px 14px; font-size:13px;}",
    kDisabledButton>;

} // namespace aurel::theme
