#pragma once

#include "gui/mail/mail_content.h"
#include "store/mails.h"

#include <QWidget>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace gui {

class BodyView;
class MailHeaderWidget;

// The mail page's reading pane: the header, the sorting banner, the body as plain text or as cleaned HTML,
// and the attachments; replying through the desktop's mail program, saving an attachment and printing.
// Shows what it is given and writes nothing to the store.
class ReadingPane : public QWidget
{
    Q_OBJECT

public:
    // Attachment names shown before the attachment list scrolls.
    static constexpr int VISIBLE_ATTACHMENTS = 3;

    explicit ReadingPane(QWidget* parent = nullptr);

    MailHeaderWidget* header() const { return m_header; }
    QFrame* banner() const { return m_banner; }
    QLabel* banner_label() const { return m_banner_label; }
    QLabel* empty_hint() const { return m_empty_hint; }
    QWidget* body_toolbar() const { return m_body_toolbar; }
    QPushButton* html_toggle() const { return m_html_toggle; }
    BodyView* body_view() const { return m_body_view; }
    QWidget* attachments_panel() const { return m_attachments_panel; }
    QListWidget* attachment_list() const { return m_attachment_list; }
    std::optional<qint64> current_mail() const { return m_current_mail_id; }
    bool html_mode() const { return m_html_mode; }

public Q_SLOTS:
    void show_mail(const store::MailRow& mail);
    // The banner for where the mail lies now (its folder, or unsorted), for the mail on display after it
    // was moved or re-sorted; the rest of the pane stays as it is.
    void show_placement(const store::MailRow& mail);
    // "メールを選択してください" and nothing else.
    void show_empty();
    // Switches between the HTML and the plain body; the plain body is read again from the store, and a mail
    // that went meanwhile gives the empty state.
    void toggle_html_view();
    void save_attachment();
    void print_mail();
    void open_reply(const QString& to_address, const QString& subject);
    // Asks for the rules page at the shown mail's folder.
    void open_rules_for_current_mail();

Q_SIGNALS:
    // The rules page is wanted, at the folder when there is one.
    void rules_requested(std::optional<qint64> folder_id);

private:
    QFrame* build_banner();
    QWidget* build_attachments_panel();
    void show_attachments(const store::MailRow& mail);
    void fit_attachment_list();

    MailHeaderWidget* m_header = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_banner_label = nullptr;
    QLabel* m_empty_hint = nullptr;
    QWidget* m_body_toolbar = nullptr;
    QPushButton* m_html_toggle = nullptr;
    BodyView* m_body_view = nullptr;
    QWidget* m_attachments_panel = nullptr;
    QListWidget* m_attachment_list = nullptr;
    std::optional<qint64> m_current_mail_id;
    std::vector<ShownAttachment> m_current_attachments;
    std::optional<QString> m_current_html;
    bool m_html_mode = false;
};

} // namespace gui
