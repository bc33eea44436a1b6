#pragma once

#include "mail/mail_receiver.h"
#include "store/account_folders.h"

#include <QGroupBox>
#include <QList>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace gui {

struct TestTarget;

// The account editor's choice of server folders read besides INBOX: the folders chosen so far, checked,
// and on request the server's list (LIST over a connection of its own, fetch::FolderListing), the junk
// folder first. A chosen folder the server no longer lists stays, marked, until the user unchecks it.
// GUI thread only.
class AccountFolderList : public QGroupBox
{
    Q_OBJECT

public:
    explicit AccountFolderList(QWidget* parent = nullptr);

    // The folders chosen so far, all checked.
    void set_chosen(const std::vector<store::AccountFolder>& folders);
    // The checked folders, in the list's order.
    std::vector<store::AccountFolder> chosen() const;
    // Reads the server's folders with these settings; the result replaces the list when it comes.
    void load_from_server(const TestTarget& target);
    // The server's answer, as load_from_server() hands it over.
    void show_server_folders(const QList<mail::ServerFolder>& folders);

    QListWidget* list() const { return m_list; }
    QPushButton* load_button() const { return m_load; }
    QLabel* status_label() const { return m_status; }

Q_SIGNALS:
    void load_requested();

private:
    void add_item(const QString& mailbox, const QString& special_use, const QString& note, bool checked);

    QListWidget* m_list;
    QPushButton* m_load;
    QLabel* m_status;
};

} // namespace gui
