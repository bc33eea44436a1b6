#pragma once

#include <QList>
#include <QListWidget>

// The mail list. Dragging selected mail rows carries their ids under MIME_MAIL_IDS; the list accepts no
// drops and changes nothing itself: the folder tree's drop moves the mail.
class MailListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit MailListWidget(QWidget* parent = nullptr);

    // The payload for mail ids: decimal, joined by "," without blanks, as UTF-8.
    static QByteArray payload_for(const QList<qint64>& ids);

protected:
    void startDrag(Qt::DropActions supported_actions) override;
};
