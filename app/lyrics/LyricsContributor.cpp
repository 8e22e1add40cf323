#include "app/lyrics/LyricsContributor.h"

#include "app/services/lyrics/LyricsOffers.h"
#include "core/text/Utf8Text.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <optional>

namespace aurel {

namespace {


// The first-time question: true only for "共享" (closing the box is a no), nothing when
// the box went with its parent before it was answered. Runs a nested event loop.
std::optional<bool> askToShare(QWidget* parent, const QString& title)
{
    QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setWindowTitle(utf8("奥瑞播放器"));
    box->setIcon(QMessageBox::Question);
    box->setText(utf8("发现《%1》本机有歌词，公共歌词库里还没有。").arg(title));
    box->setInformativeText(
        utf8("要不要把这份歌词匿名共享到公共歌词库？只发歌名/歌手/时长/歌词文本和设备码，不发音频、不带你的个人信息；"
             "进库后要审核通过才会给别人用。\n\n每台电脑每天最多共享 20 首；随时可以在「设置 → 播放默认」里关掉。"));
    QPushButton* share = box->addButton(utf8("共享"), QMessageBox::AcceptRole);
    box->addButton(utf8("不用了"), QMessageBox::RejectRole);
    box->exec();
    if (!box)
        return std::nullopt;
    const bool shared = box->clickedButton() == share;
    delete box;
    return shared;
}

} // namespace

LyricsContributor::LyricsContributor(LyricsOffers& lyricsOffers, QWidget* parentWindow)
    : QObject(parentWindow)
    , offers(lyricsOffers)
    , window(parentWindow)
{
    connect(&offers, &LyricsOffers::questionNeeded, this, &LyricsContributor::ask);
    connect(&offers, &LyricsOffers::statusChanged, this, &LyricsContributor::statusChanged);
}

LyricsContributor::~LyricsContributor() = default;

void LyricsContributor::offer(const QString& path, const QString& lrcText)
{
    offers.offer(path, lrcText);
}

void LyricsContributor::ask(const QString& key, const QString& title)
{
    const QPointer<LyricsContributor> self(this);
    const std::optional<bool> share = askToShare(window, title);
    if (!share || !self)
        return; // the window closed over the question: nothing was answered
    offers.answer(key, *share);
}

} // namespace aurel
