#pragma once

#include "store/mails.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <optional>
#include <vector>

// The rows of a mail list: one listing row per mail, shown as two text lines (sender and date, subject
// and folder), bold while unread, with the receiving account's colour as icon and as data for the colour
// bar. Dragging rows carries their ids (MIME_MAIL_IDS). Writes nothing to the store. GUI thread only.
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

    // Replaces every row (one model reset).
    void set_rows(std::vector<store::MailRow> rows);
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
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    QIcon icon_for(const QString& color) const;

    std::vector<store::MailRow> m_rows;
    QHash<qint64, int> m_row_of_id;
    mutable QHash<QString, QIcon> m_icons;
};
