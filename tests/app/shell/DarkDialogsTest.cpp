/*
 * Drives the text prompt, the yes/no question, the application-wide dialog style and the event
 * filter through real Qt widgets. The two prompts block until they are closed, so a ModalAnswerer
 * is set up before each call; its handler reads the open dialog and acts as the user would, and
 * the test compares the noted values once the call has returned. The filter and style tests work
 * on qApp, which outlives each test, so the recording filter and the style sheet are taken off
 * again at the end.
 */
#include "app/shell/DarkDialogs.h"
#include "app/shell/DarkTitlebarFilter.h"
#include "platform/ui/DarkCaption.h"

#include "tests/support/ModalAnswer.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace aurel {
namespace {

using test::buttonWithText;
using test::ModalAnswerer;

// A cancelled prompt still hands back what was typed, so a caller can tell acceptance only from
// the flag, not from an empty text.
TEST(AskText, ReturnsTheFieldTextAndTellsWhetherTheUserAccepted)
{
    struct Case {
        const char* name;
        const char* typed;  // nullptr: leave the initial text
        const char* button;
        bool passFlag;
        bool expectedOk;
        const char* expectedText;
    };
    const Case cases[] = {
        {"accepted as offered", nullptr, "确定", true, true, "我的歌单"},
        {"accepted after typing", "夜跑 ", "确定", true, true, "夜跑 "},
        {"cancelled after typing still returns the typed text", "改了名字", "取消", true, false, "改了名字"},
        {"without a flag the text still comes back", "周末", "确定", false, false, "周末"},
    };
    for (const auto& c : cases) {
        QString seenTitle, seenLabel, seenInitial;
        QStringList seenButtons;
        // The handler is in place before askText is called, because that call returns only after
        // the dialog has been closed. It copies titles and texts out, and the checks run later,
        // where the row's name can be added to each message.
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            seenTitle = dialog->windowTitle();
            seenLabel = dialog->labelText();
            seenInitial = dialog->findChild<QLineEdit*>()->text();
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                seenButtons << b->text();
            if (c.typed)
                dialog->findChild<QLineEdit*>()->setText(QString::fromUtf8(c.typed));
            QAbstractButton* button = buttonWithText(dialog, QString::fromUtf8(c.button));
            ASSERT_NE(button, nullptr) << c.button;
            button->click();
        });
        // Starts as the opposite of the expected answer, so a flag that askText left untouched
        // fails the check: for an accepted row it begins as false and must come back true.
        bool ok = !c.expectedOk;
        const QString text = style::askText(nullptr, QStringLiteral("新建歌单"), QStringLiteral("歌单名称："),
                                            QStringLiteral("我的歌单"), c.passFlag ? &ok : nullptr);
        ASSERT_TRUE(answerer.answered()) << c.name;
        EXPECT_EQ(text, QString::fromUtf8(c.expectedText)) << c.name;
        if (c.passFlag) {
            EXPECT_EQ(ok, c.expectedOk) << c.name;
        }
        EXPECT_EQ(seenTitle, QStringLiteral("新建歌单")) << c.name;
        EXPECT_EQ(seenLabel, QStringLiteral("歌单名称：")) << c.name;
        EXPECT_EQ(seenInitial, QStringLiteral("我的歌单")) << c.name;
        EXPECT_TRUE(seenButtons.contains(QStringLiteral("确定"))) << c.name;
        EXPECT_TRUE(seenButtons.contains(QStringLiteral("取消"))) << c.name;
    }
}

// Three of the four ways out must give false, so a caller may delete on true without asking how
// the box was closed.
TEST(Confirm, TrueOnlyWhenTheAcceptButtonIsClicked)
{
    enum class Action { Accept, Reject, CloseWindow, Escape };
    struct Case {
        const char* name;
        Action action;
        bool expected;
    };
    const Case cases[] = {
        {"accept button", Action::Accept, true},
        {"reject button", Action::Reject, false},
        {"closing the window", Action::CloseWindow, false},
        {"escape key", Action::Escape, false},
    };
    for (const auto& c : cases) {
        bool defaultIsAccept = false;
        bool questionIcon = false;
        QString seenTitle, seenText;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            seenTitle = box->windowTitle();
            seenText = box->text();
            questionIcon = box->icon() == QMessageBox::Question;
            defaultIsAccept = box->defaultButton() && box->defaultButton()->text() == QStringLiteral("删除");
            switch (c.action) {
            case Action::Accept: buttonWithText(box, QStringLiteral("删除"))->click(); break;
            case Action::Reject: buttonWithText(box, QStringLiteral("保留"))->click(); break;
            case Action::CloseWindow: box->close(); break;
            case Action::Escape: box->reject(); break;
            }
        });
        const bool result = style::confirm(nullptr, QStringLiteral("删除歌单"), QStringLiteral("确定删除「夜跑」？"),
                                           QStringLiteral("删除"), QStringLiteral("保留"));
        ASSERT_TRUE(answerer.answered()) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_TRUE(defaultIsAccept) << c.name << ": Enter accepts";
        EXPECT_TRUE(questionIcon) << c.name;
        EXPECT_EQ(seenTitle, QStringLiteral("删除歌单")) << c.name;
        EXPECT_EQ(seenText, QStringLiteral("确定删除「夜跑」？")) << c.name;
    }
}

// While a prompt is open other handlers run; one of them may close the window that
// owns the prompt. The program must carry on, with the prompt counted as not accepted.
TEST(DarkDialogs, OwnerDeletedWhileAskingCountsAsNotAccepted)
{
    {
        // On the heap because the handler deletes it while the prompt is open; nothing else here
        // may delete it again.
        auto* owner = new QWidget;
        owner->show();
        ModalAnswerer answerer([owner](QWidget*) { delete owner; });
        // Begins true, so the false below has to be written by askText after its owner is gone.
        bool ok = true;
        const QString text = style::askText(owner, QStringLiteral("t"), QStringLiteral("l"),
                                            QStringLiteral("initial"), &ok);
        ASSERT_TRUE(answerer.answered());
        EXPECT_FALSE(ok);
        // Unlike a plain cancel, which returns the typed text, losing the owner gives an empty
        // string, even though the prompt opened with an initial text.
        EXPECT_TRUE(text.isEmpty());
    }
    {
        auto* owner = new QWidget;
        owner->show();
        ModalAnswerer answerer([owner](QWidget*) { delete owner; });
        EXPECT_FALSE(style::confirm(owner, QStringLiteral("t"), QStringLiteral("q"), QStringLiteral("是"),
                                    QStringLiteral("否")));
        ASSERT_TRUE(answerer.answered());
    }
}

// A dialog that counts the show events that reach it.
class CountingDialog : public QDialog {
public:
    int shows = 0;

protected:
    // The base class call keeps QDialog's own handling of the show; the count rises only when the
    // event got past the application's filters.
    void showEvent(QShowEvent* event) override
    {
        ++shows;
        QDialog::showEvent(event);
    }
};

// Takes the place of the platform's caption code and notes each window it is asked to darken, in
// order. The filter owns this object, so the list lives outside it, in the test, and must outlive
// the filter.
class RecordingCaption : public DarkCaption {
public:
    explicit RecordingCaption(std::vector<QWindow*>* calls)
        : calls_(calls)
    {
    }
    bool apply(QWindow* window) override
    {
        calls_->push_back(window);
        return true;
    }

private:
    std::vector<QWindow*>* calls_;
};

TEST(DarkDialogs, EveryDialogGetsTheDarkCaptionOnEveryShowAndOtherWindowsDoNot)
{
    std::vector<QWindow*> calls;
    auto* filter = new style::DarkTitlebarFilter(qApp, std::make_unique<RecordingCaption>(&calls));
    qApp->installEventFilter(filter);

    QWidget plain;
    plain.show();
    EXPECT_TRUE(calls.empty()) << "the main window's caption is not the filter's business";

    CountingDialog dialog;
    dialog.show();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], dialog.windowHandle());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.shows, 1) << "the show event is not swallowed";
    dialog.hide();
    dialog.show();
    EXPECT_EQ(calls.size(), 2u) << "applied again on the next show";

    calls.clear();
    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"));
    box.show();
    EXPECT_EQ(calls.size(), 1u) << "message boxes are dialogs too";

    // The filter must go before calls does: left on qApp, it would write to the destroyed list at
    // the next dialog shown by a later test. Qt drops a deleted object from the filter lists it
    // was in.
    delete filter;
}

QRgb pixelAt(QWidget& widget, const QPoint& point)
{
    return widget.grab().toImage().pixel(point);
}

TEST(DarkDialogs, StyleSheetDarkensDialogsOnly)
{
    EXPECT_EQ(style::dialogQss().size(), 851);
    style::installDarkDialogs(nullptr);
    EXPECT_TRUE(qApp->styleSheet().isEmpty()) << "a null application changes nothing";

    // The reference colour is taken before the sheet is installed; the same size and point are
    // used afterwards for a widget outside dialogs.
    QWidget plainBefore;
    plainBefore.resize(200, 100);
    const QRgb plainColour = pixelAt(plainBefore, QPoint(5, 5));

    style::installDarkDialogs(qApp);
    EXPECT_EQ(qApp->styleSheet(), style::dialogQss());
    EXPECT_EQ(qApp->findChildren<style::DarkTitlebarFilter*>(Qt::FindDirectChildrenOnly).size(), 1);

    QDialog dialog;
    dialog.resize(200, 100);
    EXPECT_EQ(QColor(pixelAt(dialog, QPoint(5, 5))), QColor(0x1a, 0x0a, 0x2e));

    QWidget plain;
    plain.resize(200, 100);
    EXPECT_EQ(pixelAt(plain, QPoint(5, 5)), plainColour) << "widgets outside dialogs keep their look";

    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"));
    box.show();
    EXPECT_EQ(QColor(pixelAt(box, QPoint(2, 2))), QColor(0x1a, 0x0a, 0x2e));
    // The sheet belongs to the whole application, so it is removed here, or widgets in later tests
    // would be drawn with it.
    qApp->setStyleSheet(QString());
}

TEST(DarkDialogs, AFileDialogOverTheDarkWindowShowsReadableNames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file dialog of a panel of the window: it takes the window's dark background.
    QWidget window;
    window.setStyleSheet(QStringLiteral("background:#1a0a2e;"));
    window.resize(200, 100);
    window.show();
    // With a null caption the filter still has a job here: it gives the file dialog its style
    // sheet when it is shown.
    auto* filter = new style::DarkTitlebarFilter(qApp, nullptr);
    qApp->installEventFilter(filter);

    QFileDialog dialog(&window, QStringLiteral("选择音乐文件"), folder.path());
    // A native dialog would offer no Qt item views to look at, so Qt's own is asked for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.resize(700, 450);
    dialog.show();
    EXPECT_EQ(dialog.styleSheet(), style::fileDialogQss());
    // What the lists (the files and the places beside them) draw their names with, on what.
    const QList<QAbstractItemView*> lists = dialog.findChildren<QAbstractItemView*>();
    ASSERT_FALSE(lists.isEmpty());
    for (QAbstractItemView* list : lists) {
        if (!list->isVisible())
            continue;
        const QPalette colours = list->palette();
        // Lightness runs from 0 to 255. The window's #1a0a2e has (46 + 10) / 2 = 28, so black
        // names on it would give 0 - 28 = -28 and fail, while a base of 28 needs names lighter
        // than 148.
        const int text = colours.color(QPalette::Text).lightness();
        const int base = colours.color(QPalette::Base).lightness();
        EXPECT_GT(text - base, 120) << list->objectName().toStdString() << ": names " << text << " on " << base;
        EXPECT_LT(base, 80) << list->objectName().toStdString() << ": on a dark list";
    }

    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.styleSheet(), style::fileDialogQss()) << "set once, kept";
    delete filter;
}

} // namespace
} // namespace aurel
