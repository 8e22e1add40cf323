#pragma once

// Choosing a file or folder in Qt's own file dialog as the user would, for widget tests.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>

namespace aurel::test {

// Types `path` (absolute) into the shown dialog's name field and takes it, as its Open
// or Choose button does. Call it from inside the dialog's event loop, once the dialog
// is the active modal widget.
//
// QFileDialog::selectFile() is no stand-in for this: it leaves the name field alone
// while the field has the focus (the user may be typing there), and the field has it
// as soon as the window system has made the dialog active. How soon that comes varies
// with the build and the load; whenever it came first, the dialog then handed back its
// own folder, or nothing and stayed open.
//
// The dialog is closed in every case: a path that does not exist, or one the dialog
// does not take, fails the test and cancels the dialog, so no test can hang on it.
inline void chooseInFileDialog(QFileDialog* dialog, const QString& path)
{
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name || !QFileInfo::exists(path)) {
        ADD_FAILURE() << (name ? "no file or folder at " : "a file dialog without a name field, for ")
                      << path.toStdString();
        dialog->reject();
        return;
    }
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides its accept()
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
        dialog->reject();
    }
}

} // namespace aurel::test
