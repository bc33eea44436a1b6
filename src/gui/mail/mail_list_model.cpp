/*
 * Keeps the listed mail in one vector and, beside it, a hash from mail id to row position, so
 * finding a mail's row needs no scan. A listing either arrives whole or grows page by page; the
 * stored filter doubles as the flag that another page may follow. Appending leaves earlier
 * positions unchanged, so only new rows are indexed, while a replacement rebuilds the hash inside
 * the model reset. Read state is the one thing changed in place, reported row by row.
 */
#include "gui/mail/mail_list_model.h"

#include "gui/common/icons.h"
#include "gui/mail/mail_texts.h"
#include "gui/mail/mime_types.h"

#include <QFont>
#include <QMimeData>
#include <QStringList>
#include <iterator>

namespace gui {

namespace {

// The name is optional and may also be stored empty; both cases fall back to the address.
QString sender_of(const store::MailRow& mail)
{
    if (mail.sender_name && !mail.sender_name->isEmpty())
        return *mail.sender_name;
    return mail.sender_address;
}

} // namespace

MailListModel::MailListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void MailListModel::set_rows(std::vector<store::MailRow> rows)
{
    beginResetModel();
    // Ends any paged listing, so a later scroll cannot append its mail to these rows.
    m_filter.reset();
    m_rows = std::move(rows);
    m_row_of_id.clear();
    index_rows(0);
    endResetModel();
}

void MailListModel::set_filter(const store::MailFilter& filter)
{
    // Read before anything is changed, so that a throw leaves rows, index and filter untouched.
    std::vector<store::MailRow> first = store::get_mail_page(filter, std::nullopt, PAGE_SIZE);
    // A full page is taken to mean that more may follow. 299 rows end the listing; exactly 300
    // lead to one more read, which may come back empty.
    const bool more = first.size() == static_cast<std::size_t>(PAGE_SIZE);
    set_rows(std::move(first));
    // Must come after set_rows, which clears the filter.
    if (more)
        m_filter = filter;
}

void MailListModel::set_error_handler(std::function<void(const std::exception&)> handler)
{
    m_error_handler = std::move(handler);
}

bool MailListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_filter.has_value();
}

void MailListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // The next page continues after the last row's time and id, not at a row count. The id tells
    // apart mails received at the same time.
    std::optional<store::ListingKey> after;
    if (!m_rows.empty())
        after = store::ListingKey{m_rows.back().received_at, m_rows.back().id};
    std::vector<store::MailRow> page;
    try {
        page = store::get_mail_page(*m_filter, after, PAGE_SIZE);
    } catch (const std::exception& e) {
        // With the filter gone canFetchMore turns false, so the view does not repeat the failing
        // read at each scroll.
        m_filter.reset();
        if (m_error_handler)
            m_error_handler(e);
        return;
    }
    // Done before the return for an empty page, so that an empty page ends the listing too.
    if (page.size() < static_cast<std::size_t>(PAGE_SIZE))
        m_filter.reset();
    if (page.empty())
        return;
    const std::size_t first = m_rows.size();
    // Both ends are inclusive: 300 rows and a page of 120 announce rows 300 to 419. An empty page
    // would give a last row before the first, hence the return above.
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + page.size() - 1));
    m_rows.insert(m_rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    index_rows(first);
    endInsertRows();
}

void MailListModel::index_rows(std::size_t from)
{
    // Reserves for the whole list, though only rows from the given position on are inserted.
    m_row_of_id.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t i = from; i < m_rows.size(); ++i)
        m_row_of_id.insert(m_rows[i].id, static_cast<int>(i));
}

const store::MailRow* MailListModel::row_at(int row) const
{
    // The sign is checked before the cast, which would turn -1 into a huge index. The pointer
    // returned points into the vector and holds only until rows are replaced or appended.
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &m_rows[static_cast<std::size_t>(row)];
}

std::optional<int> MailListModel::row_of(qint64 mail_id) const
{
    const auto found = m_row_of_id.constFind(mail_id);
    if (found == m_row_of_id.cend())
        return std::nullopt;
    return found.value();
}

void MailListModel::mark_read(int row)
{
    // A row already read emits nothing, so the view does not repaint it.
    if (row < 0 || row >= rowCount() || m_rows[static_cast<std::size_t>(row)].is_read)
        return;
    m_rows[static_cast<std::size_t>(row)].is_read = true;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
}

void MailListModel::apply_unread(const QSet<qint64>& unread_ids)
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const bool is_read = !unread_ids.contains(m_rows[i].id);
        if (m_rows[i].is_read == is_read)
            continue;
        m_rows[i].is_read = is_read;
        const QModelIndex changed = index(static_cast<int>(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

QString MailListModel::text_for(const store::MailRow& mail)
{
    const QString sender = sender_of(mail);
    const QString date = received_day(mail.received_at);
    // Gives for example "Anna   2024-05-01", or the date alone when there is neither name nor
    // address.
    const QString line1 = sender.isEmpty() ? date : sender + QStringLiteral("   ") + date;
    QString line2 = mail.subject && !mail.subject->isEmpty() ? *mail.subject : QStringLiteral("（件名なし）");
    if (mail.folder_name && !mail.folder_name->isEmpty())
        line2 += QStringLiteral("   [%1]").arg(*mail.folder_name);
    return line1 + QLatin1Char('\n') + line2;
}

QByteArray MailListModel::payload_for(const QList<qint64>& ids)
{
    QStringList pieces;
    // Ids 12, 7 and 30 give "12,7,30", in the order passed in.
    for (qint64 id : ids)
        pieces.append(QString::number(id));
    return pieces.join(QLatin1Char(',')).toUtf8();
}

int MailListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MailListModel::data(const QModelIndex& index, int role) const
{
    const store::MailRow* mail = index.isValid() ? row_at(index.row()) : nullptr;
    if (mail == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text_for(*mail);
    case Qt::DecorationRole:
        return icon_for(mail->account_color);
    case Qt::ToolTipRole:
        return QStringLiteral("受信先: %1").arg(mail->account_email);
    case Qt::FontRole: {
        QFont font;
        font.setBold(!mail->is_read);
        return font;
    }
    case Qt::AccessibleDescriptionRole:
        // Bold text alone does not reach a screen reader.
        return !mail->is_read ? QStringLiteral("未読") : QStringLiteral("既読");
    case MailIdRole:
        return mail->id;
    case IsReadRole:
        return mail->is_read;
    case FolderIdRole:
        return mail->folder_id ? QVariant(*mail->folder_id) : QVariant();
    case AccountColorRole:
        return mail->account_color;
    default:
        return {};
    }
}

Qt::ItemFlags MailListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList MailListModel::mimeTypes() const
{
    return {MIME_MAIL_IDS};
}

QMimeData* MailListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<qint64> ids;
    for (const QModelIndex& index : indexes) {
        if (const store::MailRow* mail = index.isValid() ? row_at(index.row()) : nullptr)
            ids.append(mail->id);
    }
    // A null result makes the list view's startDrag return without starting a drag.
    if (ids.isEmpty())
        return nullptr;
    // Ownership passes to the caller; the list view hands the object on to its QDrag.
    auto* mime = new QMimeData;
    mime->setData(MIME_MAIL_IDS, payload_for(ids));
    return mime;
}

QIcon MailListModel::icon_for(const QString& color) const
{
    // One icon per account colour rather than one pixmap per row.
    auto found = m_icons.find(color);
    // The cache is mutable because data() is const and fills it on first use of a colour. Model
    // resets keep it.
    if (found == m_icons.end())
        found = m_icons.insert(color, gui::color_dot(color, 12));
    return found.value();
}

} // namespace gui
