#pragma once

#include "store/mails.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace gui {

// The rows of a mail list: one listing row per mail, shown as two text lines (sender and date, subject
// and folder), bold while unread, with the receiving account's colour as icon and as data for the colour
// bar. Dragging rows carries their ids (MIME_MAIL_IDS). Writes nothing to the store. GUI thread only.
//
// Rows come either all at once (set_rows) or page by page from the store (set_filter): the first page at
// once, the next ones when the view asks for them (canFetchMore/fetchMore, as it scrolls towards the
// end), so that a long listing reads only what is drawn. Everything that works on rows (row_at, row_of,
// read states, the drag payload) works on the rows read so far.
class MailListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        MailIdRole = Qt::UserRole + 1,
        IsReadRole,
        FolderIdRole, // the folder id, or an invalid QVariant for unsorted mail
        // The account colour ("#RRGGBB") that the delegate paints as a bar.
        AccountColorRole = Qt::UserRole + 10,
    };

    explicit MailListModel(QObject* parent = nullptr);

    // Rows read per page of a filtered listing.
    static constexpr int PAGE_SIZE = 300;

    // Replaces every row (one model reset); nothing more is fetched.
    void set_rows(std::vector<store::MailRow> rows);
    // Lists the filter's mail anew (one model reset) with its first page read at once. Throws StoreError,
    // leaving the rows as they were.
    void set_filter(const store::MailFilter& filter);
    // Called with the failure of a page read that the view asked for (fetchMore must not throw into the
    // event loop); the rows read so far stay, and no further page is asked for until the next set_filter.
    void set_error_handler(std::function<void(const std::exception&)> handler);
    const std::vector<store::MailRow>& rows() const { return m_rows; }
    const store::MailRow* row_at(int row) const;
    // The row of the mail, or empty when it is not listed.
    std::optional<int> row_of(qint64 mail_id) const;

    // Shows the row as read; the caller has marked it read in the store. One row changes.
    void mark_read(int row);
    // Takes the read state of every row from the set of unread mail ids; only rows whose state changes
    // are reported as changed.
    void apply_unread(const QSet<qint64>& unread_ids);

    // The row's two text lines, joined by a line feed.
    static QString text_for(const store::MailRow& mail);
    // The payload for mail ids: decimal, joined by "," without blanks, as UTF-8.
    static QByteArray payload_for(const QList<qint64>& ids);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    QIcon icon_for(const QString& color) const;
    void index_rows(std::size_t from);

    std::vector<store::MailRow> m_rows;
    std::optional<store::MailFilter> m_filter; // set while more pages may follow
    std::function<void(const std::exception&)> m_error_handler;
    QHash<qint64, int> m_row_of_id;
    mutable QHash<QString, QIcon> m_icons;
};

} // namespace gui
