#pragma once

#include "gui/common/chosen_rows_view.h"
#include "gui/mail_scope.h"

#include <QList>
#include <QTreeWidget>
#include <optional>

namespace gui {

// The sidebar's folder tree. Each row stands for a mail scope (column 0 holds its
// kind and id). Folder rows and the unsorted row accept mail ids dragged from the mail list; hovering a
// target makes it current, dropping emits mail_dropped. A current row switches the mail list, so gaining
// the focus and a right click (which opens the context menu of the row under the pointer) leave the
// current row as it is.
class FolderTreeWidget : public ChosenRowsView<QTreeWidget>
{
    Q_OBJECT

public:
    enum Role {
        ScopeKindRole = Qt::UserRole, // a MailScope::Kind as int
        ScopeIdRole,                  // the scope's id
        MutedRole,                    // true on a muted subfolder's row, which shows no counts
    };

    explicit FolderTreeWidget(QWidget* parent = nullptr);

    // The scope the row stands for; empty for no row or a row without one.
    static std::optional<gui::MailScope> scope_of(const QTreeWidgetItem* item);
    static void set_scope(QTreeWidgetItem* item, const gui::MailScope& scope);

    // Reads a drag payload: decimal ids separated by ",", empty pieces skipped. Empty optional when a
    // piece is not a decimal integer (the whole drop is refused then).
    static std::optional<QList<qint64>> parse_mail_ids(const QByteArray& payload);

    // The folder the row stands for as a drop target: the folder id, null (empty inner optional) for the
    // unsorted row; empty outer optional for every other row or no row.
    static std::optional<std::optional<qint64>> drop_target(const QTreeWidgetItem* item);

    // Draws the rows closer together (the style sheet's compact rows) while they would not all fit at
    // their usual height, and at the usual height again once they do. Called when rows come or go;
    // a resize calls it itself.
    void update_density();

Q_SIGNALS:
    void mail_dropped(const QList<qint64>& ids, std::optional<qint64> folder_id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int visible_rows() const;
    int m_usual_row_height = 0; // of a row at the usual density, measured while it is shown so
};

} // namespace gui
