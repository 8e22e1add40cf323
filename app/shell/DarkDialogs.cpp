#include "app/shell/DarkDialogs.h"

#include "app/shell/DarkTitlebarFilter.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace aurel::style {

namespace {

const char* const kDialogQss =
    "QDialog{background:#1a0a2e;}"
    "QDialog QLabel{color:#e6e0f5; font-size:13px; background:transparent;}"
    "QDialog QLineEdit,QDialog QDoubleSpinBox,QDialog QSpinBox,QDialog QComboBox{background:#2d1b4e; "
    "color:#ffffff; border:1px solid #4a386b; border-radius:6px;padding:5px 8px; font-size:13px; "
    "selection-background-color:#7c4dff;}"
    "QDialog QLineEdit:focus,QDialog QDoubleSpinBox:focus,QDialog QSpinBox:focus{border:1px solid #7c4dff;}"
    "QDialog QTextEdit,QDialog QPlainTextEdit{background:#2d1b4e; color:#ffffff;border:1px solid #4a386b; "
    "border-radius:6px;}"
    "QDialog QPushButton{background:#3d2b5e; color:#ffffff; border:1px solid #5a468a;border-radius:6px; "
    "padding:5px 18px; min-width:64px; font-size:13px;}"
    "QDialog QPushButton:hover{background:#7c4dff; color:#ffffff;}"
    "QDialog QPushButton:pressed{background:#5b3fa8;}"
    "QDialog QCheckBox{color:#e6e0f5; font-size:13px;}";

const char* const kFileDialogQss =
    "QFileDialog QAbstractItemView{background:#241543; color:#e6e0f5; border:1px solid #4a386b; "
    "selection-background-color:#7c4dff; selection-color:#ffffff;}"
    "QFileDialog QHeaderView::section{background:#2d1b4e; color:#e6e0f5; border:none; "
    "border-right:1px solid #4a386b; padding:3px 6px;}"
    "QFileDialog QToolButton{background:#3d2b5e; border:1px solid #5a468a; border-radius:4px; padding:2px;}"
    "QFileDialog QToolButton:hover{background:#4a386b;}";

constexpr int kPromptWidth = 360;
constexpr int kPromptHeight = 150;

} // namespace

QString dialogQss()
{
    return QString::fromLatin1(kDialogQss);
}

QString fileDialogQss()
{
    return QString::fromLatin1(kFileDialogQss);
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
