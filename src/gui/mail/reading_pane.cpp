/*
 * Shows one mail at a time and keeps four pieces of state about it: its id, its decoded HTML body,
 * its attachments and whether the HTML is on display. The constructor builds the widgets once;
 * after that show_mail fills them and show_empty clears them, and both set the state along with
 * the widgets. The user's actions then work from that state: the toggle uses the kept HTML or
 * reads the mail from the store again by id, saving uses the kept attachment data, and printing
 * takes the document in the body view. Moves and re-sorts need only show_placement, which touches
 * nothing but the banner.
 */
#include "gui/mail/reading_pane.h"

#include "gui/common/guarded.h"
#include "gui/common/ui_prompts.h"
#include "gui/mail/body_links.h"
#include "gui/mail/body_view.h"
#include "gui/mail/mail_header_widget.h"
#include "gui/mail/mail_texts.h"
#include "log/log_categories.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {

ReadingPane::ReadingPane(QWidget* parent)
    : QWidget(parent)
{
    QWidget* pane = this;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);

    m_header = new MailHeaderWidget(pane);
    // The header only signals that a reply is wanted, with the address and subject; open_reply
    // builds the URL and hands it to the desktop.
    connect(m_header, &MailHeaderWidget::reply_requested, this, &ReadingPane::open_reply);
    layout->addWidget(m_header);
    layout->addWidget(build_banner());

    m_empty_hint = new QLabel(QStringLiteral("メールを選択してください"), pane);
    m_empty_hint->setObjectName(QStringLiteral("emptyHint"));
    m_empty_hint->setAlignment(Qt::AlignCenter);
    // The hint and the body view both have stretch 1. They never compete for the space, because
    // show_mail hides the hint as it shows the body and show_empty does the reverse.
    layout->addWidget(m_empty_hint, 1);

    m_body_toolbar = new QWidget(pane);
    auto* toolbar_row = new QHBoxLayout(m_body_toolbar);
    toolbar_row->setContentsMargins(0, 2, 0, 2);
    toolbar_row->addStretch();
    m_html_toggle = new QPushButton(QStringLiteral("HTML表示"), m_body_toolbar);
    m_html_toggle->setObjectName(QStringLiteral("secondaryBtn"));
    m_html_toggle->setFixedHeight(24);
    // The application's button padding (7 px above and below) leaves no room for the label in 24 px.
    m_html_toggle->setProperty("slim", true);
    connect(m_html_toggle, &QPushButton::clicked, this, &ReadingPane::toggle_html_view);
    toolbar_row->addWidget(m_html_toggle);
    layout->addWidget(m_body_toolbar);

    m_body_view = new BodyView(pane);
    m_body_view->setObjectName(QStringLiteral("bodyView"));
    m_body_view->setAccessibleName(QStringLiteral("本文"));
    m_body_view->set_plain_font_family(QStringLiteral("Meiryo, MS Gothic, monospace"));
    connect(m_body_view, &BodyView::link_activated, this,
            [this](const QUrl& target) { open_body_link(this, target); });
    layout->addWidget(m_body_view, 1);

    layout->addWidget(build_attachments_panel());
    // Must come last: show_empty touches the header, banner, hint, toolbar, body view and
    // attachments panel, so all of them have to exist by now.
    show_empty();
}

// Creates the frame and its label without a text; show_placement supplies the text and decides
// whether the banner is visible. The button beside the label leads to the rules page at the shown
// mail's folder.
QFrame* ReadingPane::build_banner()
{
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("permittedBanner"));
    auto* banner_row = new QHBoxLayout(m_banner);
    banner_row->setContentsMargins(10, 7, 10, 7);
    auto* dot = new QLabel(QStringLiteral("●"), m_banner);
    dot->setObjectName(QStringLiteral("permittedDot"));
    banner_row->addWidget(dot);
    m_banner_label = new QLabel(m_banner);
    // The text contains a folder name. As plain text, a name such as "<b>A</b>" is shown literally
    // instead of being read as markup.
    m_banner_label->setTextFormat(Qt::PlainText);
    banner_row->addWidget(m_banner_label, 1);
    auto* rules = new QPushButton(QStringLiteral("ルールを変更"), m_banner);
    rules->setObjectName(QStringLiteral("secondaryBtn"));
    connect(rules, &QPushButton::clicked, this, &ReadingPane::open_rules_for_current_mail);
    banner_row->addWidget(rules);
    return m_banner;
}

QWidget* ReadingPane::build_attachments_panel()
{
    m_attachments_panel = new QWidget(this);
    auto* attachments = new QVBoxLayout(m_attachments_panel);
    attachments->setContentsMargins(4, 4, 4, 4);
    attachments->addWidget(new QLabel(QStringLiteral("添付ファイル:"), m_attachments_panel));
    m_attachment_list = new QListWidget(m_attachments_panel);
    m_attachment_list->setAccessibleName(QStringLiteral("添付ファイル一覧"));
    attachments->addWidget(m_attachment_list);
    auto* save = new QPushButton(QStringLiteral("選択中の添付ファイルを保存"), m_attachments_panel);
    connect(save, &QPushButton::clicked, this, &ReadingPane::save_attachment);
    attachments->addWidget(save);
    return m_attachments_panel;
}

// Replaces whatever was on display, starting with the plain body even if the previous mail was
// being read as HTML. The HTML is decoded here once and kept, so that switching to it later needs
// no store access.
void ReadingPane::show_mail(const store::MailRow& mail)
{
    m_header->set_mail(mail);
    m_header->show();
    m_empty_hint->hide();
    m_current_mail_id = mail.id;
    show_placement(mail);

    m_html_mode = false;
    // Cleared before decoding: if the mail has no raw bytes or the decoder throws, the toggle must
    // not offer the HTML of the mail shown before.
    m_current_html.reset();
    if (!mail.raw_bytes.isEmpty()) {
        try {
            m_current_html = html_body_of(mail.raw_bytes);
        } catch (const std::exception& e) {
            // An HTML part in a charset that cannot be decoded counts as no HTML body.
            qCWarning(lc_main_window).noquote() << log_text(e);
        }
    }
    // The toolbar holds nothing but the toggle, so it is hidden as a whole when there is no HTML
    // to switch to.
    m_body_toolbar->setVisible(m_current_html.has_value());
    m_html_toggle->setText(QStringLiteral("HTML表示"));
    m_body_view->show_plain_text(plain_body_text(mail));
    m_body_view->show();
    show_attachments(mail);
}

// The order of the cases matters. A mail filed by hand also has a folder, or none, and would
// otherwise be described as sorted by a rule or as matching none. For example, filed_by_hand with
// no folder id names 未分類 as the place, while the same mail without the flag gets the "no rule
// matched" text. A folder id whose name is missing or empty hides the banner, as there is nothing
// to name.
void ReadingPane::show_placement(const store::MailRow& mail)
{
    if (mail.filed_by_hand) {
        // No rule put it there, and no re-sort takes it away.
        const QString place =
            mail.folder_id ? mail.folder_name.value_or(QString()) : QStringLiteral("未分類");
        m_banner_label->setText(
            QStringLiteral("手動で %1 に移動したメールです（再振り分けでは移動しません）。").arg(place));
        m_banner->show();
    } else if (mail.folder_id && mail.folder_name && !mail.folder_name->isEmpty()) {
        m_banner_label->setText(
            QStringLiteral("許可済みの送信元です。%1 に振り分けました。").arg(*mail.folder_name));
        m_banner->show();
    } else if (!mail.folder_id) {
        m_banner_label->setText(QStringLiteral("未分類のメールです（振り分けルールに一致しませんでした）。"));
        m_banner->show();
    } else {
        m_banner->hide();
    }
}

// Keeps the list rows and m_current_attachments in step: row n of the list is element n of the
// vector, and save_attachment relies on that. Both are emptied first, so a mail without
// attachments leaves nothing of the previous one.
void ReadingPane::show_attachments(const store::MailRow& mail)
{
    m_attachment_list->clear();
    m_current_attachments.clear();
    if (mail.has_attachments && !mail.raw_bytes.isEmpty()) {
        m_current_attachments = attachments_of(mail.raw_bytes);
        for (const ShownAttachment& attachment : m_current_attachments)
            m_attachment_list->addItem(attachment.filename);
    }
    // Goes by the rows just added, not by has_attachments, so a mail that is flagged but yields no
    // attachments shows no empty panel.
    m_attachments_panel->setVisible(m_attachment_list->count() > 0);
    fit_attachment_list();
}

void ReadingPane::fit_attachment_list()
{
    // Room for up to VISIBLE_ATTACHMENTS names (a horizontal scroll bar included, for long names)
    // before the list scrolls; rows follow the current font.
    const int rows = std::clamp(m_attachment_list->count(), 1, VISIBLE_ATTACHMENTS);
    // sizeHintForRow gives -1 when the row does not exist, so an empty list falls back to the
    // height of a line of text.
    const int row_height = m_attachment_list->count() > 0 ? m_attachment_list->sizeHintForRow(0)
                                                          : m_attachment_list->fontMetrics().height();
    // With 5 attachments, rows 18 px high, a frame of 1 px and a scroll bar of 15 px, this gives 3
    // * 18 + 2 * 1 + 15 = 71 px, and the other two names are reached by scrolling.
    m_attachment_list->setFixedHeight(rows * row_height + 2 * m_attachment_list->frameWidth() +
                                      m_attachment_list->horizontalScrollBar()->sizeHint().height());
}

void ReadingPane::toggle_html_view()
{
    m_html_mode = !m_html_mode;
    // The mode is flipped before this test, so a request for HTML that is absent or empty falls
    // through to the plain branch, which sets the mode back to false.
    if (m_html_mode && m_current_html && !m_current_html->isEmpty()) {
        m_body_view->setHtml(*m_current_html);
        m_html_toggle->setText(QStringLiteral("テキスト表示"));
        return;
    }
    m_html_mode = false;
    try {
        // The pane keeps only the id of the mail and not its row, which is why the plain body has
        // to be fetched again.
        const std::optional<store::MailRow> mail =
            m_current_mail_id ? store::get_mail(*m_current_mail_id) : std::nullopt;
        if (!mail) {
            show_empty(); // the mail went meanwhile (its account was deleted)
            return;
        }
        m_body_view->show_plain_text(plain_body_text(*mail));
    } catch (const std::exception& e) {
        show_error(this, e);
        return;
    }
    m_html_toggle->setText(QStringLiteral("HTML表示"));
}

void ReadingPane::show_empty()
{
    m_header->hide();
    m_banner->hide();
    m_body_view->hide();
    m_body_view->clear();
    m_body_toolbar->hide();
    m_attachments_panel->hide();
    m_empty_hint->show();
    m_current_attachments.clear();
    m_current_html.reset();
    m_html_mode = false;
    m_current_mail_id.reset();
}

// The folder is looked up at the moment of the click, so a move since the mail was shown is taken
// into account. With no mail on display, or an unsorted one, the signal still goes out with an
// empty folder id; when the lookup fails, it is not sent.
void ReadingPane::open_rules_for_current_mail()
{
    std::optional<qint64> folder_id;
    if (!guarded(this, [&] {
            if (m_current_mail_id) {
                if (const auto mail = store::get_mail(*m_current_mail_id))
                    folder_id = mail->folder_id;
            }
        }))
        return;
    Q_EMIT rules_requested(folder_id);
}

void ReadingPane::open_reply(const QString& to_address, const QString& subject)
{
    // Strict parsing leaves a malformed URL invalid instead of repairing it, so the
    // percent-encoding done by reply_url is not reinterpreted.
    const QUrl url(reply_url(to_address, subject), QUrl::StrictMode);
    if (!QDesktopServices::openUrl(url)) {
        qCWarning(lc_main_window).noquote()
            << "mailto を開けませんでした:" << url.toString(QUrl::FullyEncoded);
        show_warning(this, QStringLiteral("返信エラー"),
                     QStringLiteral("メーラーを起動できませんでした:\n%1")
                         .arg(QStringLiteral("mailto: を扱うアプリケーションを開けませんでした。")));
    }
}

void ReadingPane::save_attachment()
{
    const int row = m_attachment_list->currentRow();
    // currentRow is -1 while nothing is selected. The upper bound guards the index into the vector
    // that runs parallel to the list.
    if (row < 0 || row >= static_cast<int>(m_current_attachments.size())) {
        show_information(this, QStringLiteral("選択なし"),
                         QStringLiteral("保存する添付ファイルを選択してください。"));
        return;
    }
    // A copy, so the name and data stay valid even if m_current_attachments is refilled while the
    // user is choosing a path.
    const ShownAttachment attachment = m_current_attachments[static_cast<std::size_t>(row)];
    const auto path =
        ask_save_path(this, QStringLiteral("添付ファイルの保存先"), safe_attachment_name(attachment.filename),
                      QString(), FileFolder::Downloads);
    // An empty path ends the action without a message, as nothing has been written.
    if (!path)
        return;
    // QSaveFile writes to a temporary file and puts it in place of the target only on commit. If
    // opening fails or the write is short, the chain stops before commit, and a file already at
    // that path keeps its old content.
    QSaveFile file(*path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(attachment.data) == attachment.data.size() && file.commit();
    if (written) {
        show_information(this, QStringLiteral("保存完了"), QStringLiteral("保存しました:\n%1").arg(*path));
        return;
    }
    qCCritical(lc_main_window).noquote()
        << "添付ファイルの保存に失敗しました:" << *path << file.errorString();
    show_critical(this, QStringLiteral("エラー"),
                  QStringLiteral("保存に失敗しました:\n%1").arg(file.errorString()));
}

// Prints the body as it is displayed, HTML or plain text depending on the toggle. The header,
// banner and attachment names are not part of that document.
void ReadingPane::print_mail()
{
    if (!m_current_mail_id) {
        show_information(this, QStringLiteral("印刷"),
                         QStringLiteral("メールを選択してから印刷してください。"));
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        m_body_view->document()->print(&printer);
}

} // namespace gui
