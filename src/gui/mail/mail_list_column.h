#pragma once

#include "store/mails.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <optional>
#include <utility>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QVBoxLayout;
class QModelIndex;
class QTimer;

namespace gui {

class MailListModel;
class MailListView;

class AppState;

// The mail page's list column: the search box, the year and month filter and the list of the current
// scope's mail, with its context menu (search, move to a folder, back to the rules, read and unread,
// delete, and for unsorted mail creating a folder for the sender). Several mails may be selected
// (Ctrl, Shift): moving, dragging, marking and deleting act on the whole selection, and the Delete key
// deletes it as the menu does. The current mail alone is what the reading pane shows. The list refreshes
// itself when the scope or the stored mail changes, keeping the selection of the mails still listed.
class MailListColumn : public QWidget
{
    Q_OBJECT

public:
    // How long typing in the search box pauses before the list is searched.
    static constexpr int SEARCH_PAUSE_MS = 200;

    explicit MailListColumn(AppState& state, QWidget* parent = nullptr);

    MailListView* list() const { return m_list; }
    MailListModel* model() const { return m_model; }
    QLineEdit* search_edit() const { return m_search_edit; }
    QComboBox* year_combo() const { return m_year_combo; }
    QComboBox* month_combo() const { return m_month_combo; }
    // [from, to) of the chosen year and month as "YYYY-MM-01" dates; both empty without a year.
    std::pair<QString, QString> date_range() const;
    // The ids of the selected mails in list order; the current mail's alone when none is selected.
    QList<qint64> chosen_mail_ids() const;

public Q_SLOTS:
    // Lists the scope's mail anew with the search text and the date filter, its first page at once and the
    // rest as the list scrolls. The current mail stays current when it is among the rows read; no other
    // mail becomes current.
    void refresh();
    // Refills the year box with the years of stored mail, keeping the chosen year when it is still there.
    void refresh_years();
    // Takes the read state of the listed rows from the store, in place.
    void refresh_read_states();
    // Asks, naming the count when there are several, then deletes the mails from the local store (never
    // from the server).
    void delete_mails(const QList<qint64>& mail_ids);

Q_SIGNALS:
    // The user made another mail current (empty: none).
    void current_mail_changed(std::optional<qint64> mail_id);
    // The mails are deleted; the announcement that refreshes the views follows.
    void mails_deleted(const QList<qint64>& mail_ids);
    void search_requested(const QString& text, std::optional<qint64> parent_folder_id);

private:
    void build_date_row(QVBoxLayout* layout);
    std::optional<qint64> current_mail_id() const;
    void keep_current(std::optional<qint64> mail_id, const QList<qint64>& selected_ids);
    // What the context menu at the row acts on: the selection when the row is one of it, else the row.
    QList<qint64> targets_at(int row) const;
    void on_year_changed(int index);
    void clear_date_filter();
    void on_context_menu(const QPoint& pos);
    void fill_mail_entries(QMenu& menu, const store::MailRow& mail, const QList<qint64>& targets);
    void add_read_entries(QMenu& menu, const QList<qint64>& targets);
    QHash<QAction*, std::optional<qint64>> build_move_to_submenu(QMenu* parent_menu);
    void create_folder_from_uncat_mail(const store::MailRow& mail);
    // What the empty list says: how to add an account when there is none, else that the search or the
    // date filter matched nothing, else that the scope holds no mail.
    QString empty_text() const;

    AppState& m_state;
    QLineEdit* m_search_edit = nullptr;
    QTimer* m_search_timer = nullptr;
    QComboBox* m_year_combo = nullptr;
    QComboBox* m_month_combo = nullptr;
    MailListView* m_list = nullptr;
    MailListModel* m_model = nullptr;
    bool m_keeping_current = false;
    // The chosen mails and the current one while they are dragged.
    QList<qint64> m_dragged;
    std::optional<qint64> m_dragged_current;
};

} // namespace gui
