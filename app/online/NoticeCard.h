#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace aurel {

// The card near the main window's bottom-right corner that shows one server notice: a
// tag ("紧急", "重要", "推广" or "公告" by the notice's level and kind), the title, the
// text and the buttons "查看详情" (only for a notice with a web link) and "知道了". Either
// button hides the card and reports the notice as dismissed (opened: whether the user
// asked for its link). A card nobody touches hides itself after 45 s and reports
// nothing. Title and text are shown as plain text, whatever the service sends.
//
// A child of the window, hidden until a notice is shown. GUI thread only.
class NoticeCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAutoHideMs = 45000;

    explicit NoticeCard(QWidget* parent);

    // Fills the card from a notice object ("id", "level", "kind", "title", "body",
    // "url"), fits its size to the contents, raises and shows it and restarts the
    // self-hiding timer.
    void showNotice(const QJsonObject& notice);
    // Puts the card in the parent's bottom-right corner: 18 px from the right and 116 px
    // from the bottom edge, but never closer than 12 px to the left or top edge.
    void moveToCorner();
    // The card's style sheet (set by the constructor).
    void applyStyle();

signals:
    void dismissed(const QString& noticeId, bool opened);

private:
    void dismiss(bool opened);

    QLabel* titleLabel = nullptr;
    QLabel* bodyLabel = nullptr;
    QLabel* tagLabel = nullptr;
    QPushButton* detailsButton = nullptr;
    QPushButton* okButton = nullptr;
    QTimer* hideTimer = nullptr;
    QString noticeId;
    QString noticeUrl;
};

} // namespace aurel
