#include "app/shell/DarkDialogs.h"

#include "app/shell/DarkTitlebarFilter.h"
#include "app/shell/Theme.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace aurel::style {

namespace {

constexpr auto kDialogQss = theme::join<
    "QDialog{background:", theme::kWindow, ";}"
    "QDialog QLabel{color:", theme::kDialogText, "; font-size:13px; background:transparent;}"
    "QDialog QLineEdit,QDialog QDoubleSpinBox,QDialog QSpinBox,QDialog QComboBox{background:", theme::kField, "; "
    "color:", theme::kDialogBright, "; border:1px solid ", theme::kFaceHover,
    "; border-radius:6px;padding:5px 8px; font-size:13px; "
    "selection-background-color:", theme::kAccent, ";}"
    "QDialog QLineEdit:focus,QDialog QDoubleSpinBox:focus,QDialog QSpinBox:focus{border:1px solid ", theme::kAccent,
    ";}"
    "QDialog QTextEdit,QDialog QPlainTextEdit{background:", theme::kField, "; color:", theme::kDialogBright,
    ";border:1px solid ", theme::kFaceHover, "; "
    "border-radius:6px;}"
    "QDialog QPushButton{background:", theme::kFace, "; color:", theme::kDialogBright, "; border:1px solid ",
    theme::kFaceBorder, ";border-radius:6px; "
    "padding:5px 18px; min-width:64px; font-size:13px;}"
    "QDialog QPushButton:hover{background:", theme::kAccent, "; color:", theme::kDialogBright, ";}"
    "QDialog QPushButton:pressed{background:", theme::kAccentDeep, ";}"
    "QDialog QCheckBox{color:", theme::kDialogText, "; font-size:13px;}">;

constexpr auto kFileDialogQss = theme::join<
    "QFileDialog QAbstractItemView{background:", theme::kPane, "; color:", theme::kDialogText, "; border:1px solid ",
    theme::kFaceHover, "; "
    "selection-background-color:", theme::kAccent, "; selection-color:", theme::kDialogBright, ";}"
    "QFileDialog QHeaderView::section{background:", theme::kField, "; color:", theme::kDialogText, "; border:none; "
    "border-right:1px solid ", theme::kFaceHover, "; padding:3px 6px;}"
    "QFileDialog QToolButton{background:", theme::kFace, "; border:1px solid ", theme::kFaceBorder,
    "; border-radius:4px; padding:2px;}"
    "QFileDialog QToolButton:hover{background:", theme::kFaceHover, ";}">;

constexpr int kPromptWidth = 360;
constexpr int kPromptHeight = 150;

} // namespace

QString dialogQss()
{
    return QLatin1String(kDialogQss);
}

QString fileDialogQss()
{
    return QLatin1String(kFileDialogQss);
}

void installDarkDialogs(QApplication* app)
{
    if (!app)
        return;
    app->setStyleSheet(dialogQss());
    app->installEventFilter(new DarkTitlebarFilter(app));
}

// Both dialogs live on the heap behind a QPointer: the nested event loop may run a
// handler that deletes the parent, which deletes the dialog with it. A dialog on the
// stack would then be destroyed twice; here the answer is simply "not accepted".

QString askText(QWidget* parent, const QString& title, const QString& label,
                const QString& initialText, bool* ok)
{
    QPointer<QInputDialog> dialog = new QInputDialog(parent);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(initialText);
    dialog->setOkButtonText(QString::fromUtf8("确定"));
    dialog->setCancelButtonText(QString::fromUtf8("取消"));
    dialog->resize(kPromptWidth, kPromptHeight);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog) {
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = accepted;
    const QString text = dialog->textValue();
    delete dialog;
    return text;
}

bool confirm(QWidget* parent, const QString& title, const QString& text,
             const QString& acceptText, const QString& rejectText)
{
    return ask(parent, title, text, {{acceptText, QMessageBox::AcceptRole}, {rejectText, QMessageBox::RejectRole}})
        == 0;
}

int ask(QWidget* parent, const QString& title, const QString& text, const QList<Answer>& answers)
{
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(title);
    box->setText(text);
    QList<QPushButton*> buttons;
    for (const Answer& answer : answers)
        buttons.append(box->addButton(answer.text, answer.role));
    if (!buttons.isEmpty())
        box->setDefaultButton(buttons.first());
    box->exec();
    if (!box)
        return -1;
    const int given = int(buttons.indexOf(qobject_cast<QPushButton*>(box->clickedButton())));
    delete box;
    return given;
}

} // namespace aurel::style
