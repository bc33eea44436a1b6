/*
 * Keeps an account's extra mailboxes as checkable rows and turns the checked rows back into
 * store::AccountFolder values. The rows are the only state: mailbox and special use sit in item
 * data, and chosen() rebuilds the folders from there. A click on the button only emits
 * load_requested; load_from_server() needs its settings from the caller, starts a listing thread,
 * and the answer comes back through show_server_folders(), which merges it with the current ticks.
 */
#include "gui/dialogs/account_folder_list.h"

#include "fetch/folder_listing.h"
#include "gui/fetch/connection_test_runner.h"
#include "mail/mailbox_name.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace gui {

namespace {

constexpr int MAILBOX_ROLE = Qt::UserRole;
constexpr int SPECIAL_USE_ROLE = Qt::UserRole + 1;

// Takes one attribute, not a list of them; IMAP attributes ignore letter case, so "\JUNK" matches
// as well.
bool is_junk(const QString& special_use)
{
    return special_use.compare(QStringLiteral("\\Junk"), Qt::CaseInsensitive) == 0;
}

} // namespace

AccountFolderList::AccountFolderList(QWidget* parent)
    : QGroupBox(QStringLiteral("受信箱のほかに読むサーバーのフォルダ"), parent)
    , m_list(new QListWidget(this))
    , m_load(new QPushButton(QStringLiteral("サーバーのフォルダを読み込む"), this))
    , m_status(new QLabel(this))
{
    m_list->setAccessibleName(QStringLiteral("受信箱のほかに読むサーバーのフォルダ"));
    m_list->setMaximumHeight(110);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    row->addWidget(m_status, 1);
    row->addWidget(m_load);
    layout->addLayout(row);
    connect(m_load, &QPushButton::clicked, this, &AccountFolderList::load_requested);
}

void AccountFolderList::add_item(const QString& mailbox, const QString& special_use, const QString& note,
                                 bool checked)
{
    // The label is for reading only. The mailbox string itself goes into MAILBOX_ROLE, so the
    // marks added here never reach chosen().
    QString text = mail::mailbox_display_name(mailbox.toUtf8());
    if (is_junk(special_use))
        text += QStringLiteral("（迷惑メール）");
    text += note;
    auto* item = new QListWidgetItem(text, m_list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    item->setData(MAILBOX_ROLE, mailbox);
    item->setData(SPECIAL_USE_ROLE, special_use);
}

void AccountFolderList::set_chosen(const std::vector<store::AccountFolder>& folders)
{
    m_list->clear();
    for (const store::AccountFolder& folder : folders)
        add_item(folder.mailbox, folder.special_use, QString(), true);
}

std::vector<store::AccountFolder> AccountFolderList::chosen() const
{
    std::vector<store::AccountFolder> folders;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        if (item->checkState() == Qt::Checked)
            folders.push_back({item->data(MAILBOX_ROLE).toString(), item->data(SPECIAL_USE_ROLE).toString()});
    }
    return folders;
}

void AccountFolderList::load_from_server(const TestTarget& target)
{
    // Allows one listing at a time; both the answer and the error handler enable the button again.
    m_load->setEnabled(false);
    m_status->setText(QStringLiteral("フォルダ一覧を読み込み中..."));
    auto* listing =
        new fetch::FolderListing(target.host, target.port, target.ssl, target.email, target.password);
    // Queued, so the handler runs from this widget's event loop and may touch the controls.
    connect(listing, &fetch::FolderListing::listed, this, &AccountFolderList::show_server_folders,
            Qt::QueuedConnection);
    connect(
        listing, &fetch::FolderListing::error, this,
        [this](const QString& message) {
            m_load->setEnabled(true);
            m_status->setText(QStringLiteral("フォルダ一覧を読み込めませんでした: %1").arg(message));
        },
        Qt::QueuedConnection);
    // The thread object gets no parent here and deletes itself once it has finished; closing the
    // dialog does not destroy it while it runs.
    connect(listing, &QThread::finished, listing, &QObject::deleteLater);
    listing->start();
}

void AccountFolderList::show_server_folders(const QList<mail::ServerFolder>& folders)
{
    m_load->setEnabled(true);
    // Must come before the clear below, which drops the ticks. It reads them as the answer
    // arrives, so changes made while waiting count.
    const std::vector<store::AccountFolder> before = chosen();
    QSet<QString> checked;
    for (const store::AccountFolder& folder : before)
        checked.insert(folder.mailbox);
    m_list->clear();
    QSet<QString> listed;
    for (const mail::ServerFolder& folder : folders) {
        const QString mailbox = QString::fromUtf8(folder.name);
        listed.insert(mailbox);
        add_item(mailbox, QString::fromLatin1(folder.special_use), QString(), checked.contains(mailbox));
    }
    // With A and B checked and a server answer of B and C, the rows become B checked, C unchecked,
    // then A checked with the mark.
    for (const store::AccountFolder& folder : before) {
        if (!listed.contains(folder.mailbox))
            add_item(folder.mailbox, folder.special_use, QStringLiteral("（サーバーにありません）"), true);
    }
    // Counts the server's folders only, without the marked rows kept from before.
    m_status->setText(folders.isEmpty() ? QStringLiteral("受信箱のほかにフォルダはありません")
                                        : QStringLiteral("%1 個のフォルダがあります").arg(folders.size()));
}

} // namespace gui
