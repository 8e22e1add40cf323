#include "app/lyrics/LyricsFlow.h"

#include "app/engine/PlayerController.h"
#include "app/lyrics/LyricsContributor.h"
#include "app/lyrics/LyricsFeedbackFlow.h"
#include "app/lyrics/LyricsLookup.h"
#include "app/lyrics/LyricsPanel.h"
#include "app/lyrics/LyricsWindow.h"
#include "app/services/Application.h"

#include <QPointer>
#include <QWidget>

namespace aurel {

namespace {

constexpr int kLyricsWindowWidth = 520;
constexpr int kLyricsWindowHeight = 620;

} // namespace

LyricsFlow::LyricsFlow(Application& services, LyricsPanel& lyricsPanel, QWidget* parentWindow)
    : QObject(parentWindow)
    , window(parentWindow)
    , controller(services.controller())
    , panel(lyricsPanel)
{
    lookup = new LyricsLookup(services.lyrics(), &panel, this);
    feedback = new LyricsFeedbackFlow(window);
    contributor = new LyricsContributor(services.lyricsOffers(), window);
    connect(&panel, &LyricsPanel::feedbackRequested, this, &LyricsFlow::askFeedback);
    // A click on a timed lyric line jumps to it.
    connect(&panel, &LyricsPanel::lineActivated, this, [this](int ms) { controller.seekTo(ms / 1000.0); });
    connect(feedback, &LyricsFeedbackFlow::statusChanged, this, &LyricsFlow::statusNotice);
    connect(contributor, &LyricsContributor::statusChanged, this, &LyricsFlow::statusNotice);
    // Every published snapshot, after the window's own handling of it. The controller
    // goes before the flow (the services stop first), which ends the deliveries; the
    // guard covers a flow that goes first.
    controller.addStateListener([self = QPointer<LyricsFlow>(this)](const DisplayState& state) {
        if (self)
            self->follow(state);
    });
}

void LyricsFlow::follow(const DisplayState& state)
{
    const QString path = QString::fromStdString(state.path);
    if (path != songPath) {
        // A new current song: its lyrics load (local first, then the cache or the
        // service), and its local lyrics may be offered once again.
        songPath = path;
        contributed = false;
        localLrcText = lookup->reload(path);
    }
    if (!contributed && !localLrcText.isEmpty() && state.state == PlayState::Playing
        && state.position >= kContributeAfterSeconds) {
        contributed = true;
        contributor->offer(songPath, localLrcText);
    }
    panel.setPosition(state.position);
    if (floating && floating->isVisible())
        floating->setPosition(state.position);
}

void LyricsFlow::showWindow()
{
    if (!floating) {
        floating = new LyricsWindow(window);
        connect(floating, &LyricsWindow::seekRequested, this, [this](double seconds) { controller.seekTo(seconds); });
        connect(floating, &LyricsWindow::feedbackRequested, this, &LyricsFlow::askFeedback);
        if (!floating->restoreGeometryFromSettings())
            floating->resize(kLyricsWindowWidth, kLyricsWindowHeight);
        lookup->showAlsoIn(floating);
        localLrcText = lookup->reload(songPath);
        floating->setPosition(controller.state().position);
    }
    // Closing the window only hides it: the same one comes back.
    floating->show();
    floating->raise();
    floating->activateWindow();
}

void LyricsFlow::askFeedback()
{
    feedback->ask(songPath);
}

} // namespace aurel
