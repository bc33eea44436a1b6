#pragma once

#include "store/mails.h"

#include <QListWidgetItem>

// One row of a mail list: sender and date, subject and folder, bold while unread, the account colour as
// icon and as data for the colour bar. Built from a listing row; writes nothing to the store.
class MailListItem : public QListWidgetItem
{
public:
    // A type of its own, so that code holding a QListWidgetItem can tell mail rows apart.
    static constexpr int ItemType = QListWidgetItem::UserType + 1;

    explicit MailListItem(const store::MailRow& mail, QListWidget* parent = nullptr);

    qint64 mail_id() const { return m_mail_id; }
    bool is_read() const { return m_is_read; }
    std::optional<qint64> folder_id() const { return m_folder_id; }
    // Shows the row as read (not bold); the caller has marked it read in the store.
    void mark_read();

    // The row's two text lines, joined by a line feed.
    static QString text_for(const store::MailRow& mail);

private:
    qint64 m_mail_id;
    bool m_is_read;
    std::optional<qint64> m_folder_id;
};

// The mail row behind a list item, or null when the item is not a mail row.
MailListItem* as_mail_item(QListWidgetItem* item);
