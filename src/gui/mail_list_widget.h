#pragma once

#include <QListView>

class MailListModel;

// The list of mails. Dragging selected rows carries their ids (the model's MIME_MAIL_IDS payload); the
// list accepts no drops and changes nothing itself: the folder tree's drop moves the mail. It never
// scrolls sideways: long lines are elided at its width.
class MailListWidget : public QListView
{
    Q_OBJECT

public:
    explicit MailListWidget(QWidget* parent = nullptr);

protected:
    void startDrag(Qt::DropActions supported_actions) override;
};
