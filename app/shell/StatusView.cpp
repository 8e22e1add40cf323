#include "app/shell/StatusView.h"

#include "app/shell/Theme.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace aurel {

StatusView::StatusView(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);

    songLabel = new QLabel(QString::fromUtf8("未选择歌曲"), this);
    songLabel->setObjectName(QStringLiteral("songLabel"));
    songLabel->setStyleSheet(QLatin1String(theme::kSongLine));
    column->addWidget(songLabel);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(QLatin1String(theme::kStatusLine));
    column->addWidget(statusLabel);

    column->addStretch();

    // Both lines carry song and file names from outside; a name that looks like markup
    // ("<b>live</b>.mp3") is shown as written, not rendered.
    songLabel->setTextFormat(Qt::PlainText);
    statusLabel->setTextFormat(Qt::PlainText);

    noticeTimer = new QTimer(this);
    noticeTimer->setSingleShot(true);
    noticeTimer->setInterval(kNoticeMs);
    connect(noticeTimer, &QTimer::timeout, this, [this] { statusLabel->setText(standingStatus); });
}

void StatusView::setSongName(const QString& name)
{
    songLabel->setText(name);
}

void StatusView::setStatus(const QString& text)
{
    standingStatus = text;
    if (!noticeTimer->isActive())
        statusLabel->setText(text);
}

void StatusView::showNotice(const QString& text)
{
    statusLabel->setText(text);
    noticeTimer->start();
}

} // namespace aurel
