/*
 * Connects the window's header buttons, notice card and background services. The constructor does
 * all the wiring; after that everything runs from signals and one timer. An offered notice goes
 * from the channel through the seen list to the card, and the card's dismissal feeds that list,
 * which filters the next offer.
 */
#include "app/online/OnlineFlow.h"

#include "app/online/NoticeCard.h"
#include "app/online/UpdateFlow.h"
#include "app/services/Application.h"
#include "core/online/NoticeChannel.h"
#include "core/online/OnlineService.h"
#include "core/online/SeenNotices.h"
#include "platform/ui/InstallerHandOver.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace aurel {

OnlineFlow::OnlineFlow(Application& services, QPushButton* updateButton, QPushButton* webButton, NoticeCard* noticeCard,
                       QWidget* window)
    : QObject(window)
    , card(noticeCard)
{
    // Made before the connections and the timer below, whose lambdas use the pointer unchecked.
    updateFlow = new UpdateFlow(updateButton, window, &services.updater(), InstallerHandOver::create(), this);
    connect(updateButton, &QPushButton::clicked, updateFlow, [this] { updateFlow->startUpdateCheck(false); });
    connect(updateFlow, &UpdateFlow::quitRequested, this, &OnlineFlow::quitRequested);
    // With this flow as context, the timer does not fire once the flow is destroyed.
    QTimer::singleShot(kUpdateCheckDelayMs, Qt::CoarseTimer, this, [this] { updateFlow->startUpdateCheck(true); });

    // Without a site to open the button would do nothing; it is shown disabled then.
    webButton->setEnabled(online::serviceUrl(online::serviceSetting(online::kWebBaseKey), QStringLiteral("/")).isValid());
    connect(webButton, &QPushButton::clicked, this, &OnlineFlow::openWebSite);

    connect(card, &NoticeCard::dismissed, this, &OnlineFlow::markNotice);
    connect(&services.notices(), &NoticeChannel::noticesOffered, this, &OnlineFlow::handleNotices);
}

void OnlineFlow::handleNotices(const QJsonArray& offered)
{
    // One notice at a time; an offer while one is on screen is dropped, not queued.
    if (offered.isEmpty() || card->isVisible())
        return;
    const QJsonObject notice = notices::pickNotice(offered, notices::seenNotices());
    if (notice.isEmpty())
        return;
    card->showNotice(notice);
    card->moveToCorner();
}

void OnlineFlow::markNotice(const QString& id, bool opened)
{
    // Stored before the test of `opened`, so closing the card counts as seen just as following its
    // link does.
    notices::rememberNotice(id);
    if (!opened)
        return;
    // The signal carries no link, so the card must still hold this notice's `url` property here.
    const QUrl link(card->property("url").toString(), QUrl::TolerantMode);
    if (online::isWebAddress(link))
        QDesktopServices::openUrl(link);
}

void OnlineFlow::openWebSite()
{
    // Built anew at each click, whereas the button's enabled state was set once at construction;
    // hence the second validity test.
    const QUrl site = online::serviceUrl(online::serviceSetting(online::kWebBaseKey), QStringLiteral("/"));
    if (site.isValid())
        QDesktopServices::openUrl(site);
}

} // namespace aurel
