#include "app/shell/StatusView.h"

#include "app/shell/ElidedLabel.h"
#include "app/shell/Theme.h"

#include <QTimer>
#include <QVBoxLayout>

namespace aurel {

StatusView::StatusView(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);

    // Both lines carry song and file names from outside; a name that looks like markup
    // ("<b>live</b>.mp3") is shown as written, not rendered. The song line keeps the
    // end of a long name (extension, place in the list) in view.
    songLabel = new ElidedLabel(Qt::ElideMiddle, this);
    songLabel->setText(QString::fromUtf8("未选择歌曲"));
    songLabel->setObjectName(QStringLiteral("songLabel"));
    songLabel->setStyleSheet(QLatin1String(theme::kSongLine));
    column->addWidget(songLabel);

    statusLabel = new ElidedLabel(Qt::ElideRight, this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(QLatin1String(theme::kStatusLine));
    column->addWidget(statusLabel);

    column->addStretch();

    noticeTimer = new QTimer(this);
    noticeTimer->setSingleShot(true);
    noticeTimer->setInterval(kNoticeMs);
    connect(noticeTimer, &QTimer::timeout, this, [this] { showLine(standingStatus, standingError); });
}

void StatusView::setSongName(const QString& name)
{
    songLabel->setText(name);
}

void StatusView::setStatus(const QString& text)
{
    setStanding(text, false);
}

void StatusView::setErrorStatus(const QString& text)
{
    setStanding(text, true);
}

void StatusView::showNotice(const QString& text)
{
    showNoticeFor(text, kNoticeMs);
}

void StatusView::showNoticeFor(const QString& text, int holdMs)
{
    showLine(text, false);
    noticeTimer->start(holdMs);
}

void StatusView::setStanding(const QString& text, bool error)
{
    standingStatus = text;
    standingError = error;
    if (!noticeTimer->isActive())
        showLine(text, error);
}

void StatusView::showLine(const QString& text, bool error)
{
    // The sheet changes only with the tone: snapshots set the line five times a second.
    if (error != showingError) {
        showingError = error;
        statusLabel->setStyleSheet(QLatin1String(error ? theme::kStatusLineError : theme::kStatusLine));
    }
    statusLabel->setText(text);
}

} // namespace aurel
