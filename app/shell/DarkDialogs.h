#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QApplication;
class QWidget;

namespace aurel::style {

// The dialog style sheet. Every rule is scoped to QDialog, so set on the whole
// application it restyles dialogs (message boxes, input dialogs, the program's own
// dialogs) and nothing else.
QString dialogQss();

// The sheet of a file dialog, set on the dialog itself when it is shown: the names in
// its lists, their headers and its tool buttons light on the dark dialog, whatever
// sheets the dialog's parent widgets carry.
QString fileDialogQss();

// Gives every dialog of the program the dark look: sets dialogQss() as the
// application's style sheet and installs one DarkTitlebarFilter (a child of the
// application) on the application object. Does nothing for a null application. Called
// once at start-up, on the GUI thread.
void installDarkDialogs(QApplication* app);

// A modal text prompt over `parent` with buttons "确定" and "取消", the field filled with
// `initialText`. *ok (when given) becomes true only when the user pressed "确定". The
// field's text is returned in every case, after a cancel too: callers test the flag
// before using it, and trim and check the text themselves.
//
// Runs a nested event loop: state snapshots, timers and replies are handled while the
// prompt is open, so the caller must not rely on its own state staying unchanged.
QString askText(QWidget* parent, const QString& title, const QString& label,
                const QString& initialText, bool* ok = nullptr);

// A modal question over `parent` with a question icon, an accept button (the default)
// and a reject button, labelled with the given texts. True exactly when the accept
// button was clicked; closing the box any other way is false. Runs a nested event loop
// like askText.
bool confirm(QWidget* parent, const QString& title, const QString& text,
             const QString& acceptText, const QString& rejectText);

// One button of ask(): its label and its role (the reject-role button also answers
// Escape and the box's close button).
struct Answer {
    QString text;
    QMessageBox::ButtonRole role;
};

// A modal question over `parent` with a question icon and one button per answer, in
// order, the first the default. Returns the index of the answer given; closing the box
// counts as the reject-role answer, or -1 without one (and when the box went with its
// parent meanwhile). Runs a nested event loop like askText.
int ask(QWidget* parent, const QString& title, const QString& text, const QList<Answer>& answers);

} // namespace aurel::style
