#pragma once

#include "store/held_back.h"
#include "store/permissions.h"
#include "store/sender_snapshot.h"

#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace gui {

class AppState;
class DismissedSendersSection;
class PendingSelectionBar;

// The senders whose mail was refused at the header check, one row per pending record (an address under
// one account): permit it, optionally straight into a folder, dismiss that record, or permit a whole
// domain that several rows share. Every action saves at once (announced as the state's pending_changed)
// and refreshes the page; every refresh ends with pending_refreshed. The rows are widgets in a scrolled grid,
// so each row's combo box and buttons are in the accessibility tree, and each button carries the record id
// and address of its own row. A permit fetches nothing by itself: the page says that the sender's mail
// arrives with the next fetch and offers to start it now (fetch_requested).
//
// Each row has a check box; the selection bar above the rows permits (into one folder) or dismisses
// every checked row at once. A click with Shift checks or clears every row from the one clicked before.
// Checked rows stay checked through a refresh while they are listed. Under the rows, the dismissed
// senders can be put back on the list or permitted. After each permit or dismissal the page offers to
// take it back (undo_offered), restoring exactly the rows it changed.
//
// Below the pending senders, one row per message held back as forged (a permitted sender whose server
// found the From address forged), marked SUSPECT_TEXT with the server's results in plain words: take that
// one message in (its body comes with the next fetch) or dismiss it. GUI thread only.
class PendingPage : public QWidget
{
    Q_OBJECT

public:
    // One listed row's controls, for tests and screenshots.
    struct Row
    {
        qint64 pending_id = 0;
        QString address;
        QString display_name; // as the sender's mail gave it; may be empty
        QCheckBox* select = nullptr;
        QLabel* sender = nullptr;
        QLabel* subject = nullptr;
        QLabel* count = nullptr;
        QComboBox* folder = nullptr;
        QPushButton* permit = nullptr;
        QPushButton* dismiss = nullptr;
    };

    // One listed held-back message's controls.
    struct SuspectRow
    {
        qint64 account_id = 0;
        QString mailbox;
        quint64 uid = 0;
        QString address;
        QLabel* mark = nullptr;
        QLabel* sender = nullptr;
        QLabel* subject = nullptr;
        QLabel* words = nullptr; // the results in plain words
        QPushButton* take_in = nullptr;
        QPushButton* dismiss = nullptr;
    };

    static inline const QString SUSPECT_TEXT = QStringLiteral("なりすましの疑い");

    // The page's hint: nothing of a pending sender's mail is stored, only its header was read.
    static inline const QString HINT_TEXT = QStringLiteral(
        "ホワイトリストに無い送信元からのメールです。読んだのはヘッダ（差出人と件名）だけで、本文・添付は"
        "取得していません。ここで許可するとフォルダ割り当てまで一度に登録され、その差出人の過去90日分の"
        "メールが次回の受信で届きます。");

    explicit PendingPage(AppState& state, QWidget* parent = nullptr);

    const std::vector<Row>& rows() const { return m_rows; }
    const std::vector<SuspectRow>& suspect_rows() const { return m_suspect_rows; }
    QLabel* bulk_label() const { return m_bulk_label; }
    QPushButton* bulk_button() const { return m_bulk_button; }
    // The domain the bulk button permits (lower case, without "@"), or empty when it is hidden.
    const std::optional<QString>& bulk_domain() const { return m_bulk_domain; }
    // Shown after a permit until the page is left: when the mail arrives, and a button that fetches now
    // (fetch_requested).
    QWidget* notice() const { return m_notice; }
    QLabel* notice_label() const { return m_notice_label; }
    QPushButton* fetch_now_button() const { return m_fetch_now; }
    PendingSelectionBar* selection_bar() const { return m_selection_bar; }
    DismissedSendersSection* dismissed_section() const { return m_dismissed; }
    // The pending ids of the checked rows, in row order.
    std::vector<qint64> selected_ids() const;

    // The domain of a pending address for grouping: everything after the first "@", lower-cased; empty
    // for an address without "@".
    static std::optional<QString> domain_of(const QString& address);

public Q_SLOTS:
    // Rebuilds the rows and the bulk hint from the store; shows the error box when the store fails.
    void refresh();

Q_SIGNALS:
    void pending_refreshed();
    // The user asked to fetch now what a permit let in; the window starts its normal fetch.
    void fetch_requested();
    // A permit or a dismissal was made: `text` says what, `undo` takes it back (and shows its own
    // errors). The window offers it in the status bar.
    void undo_offered(const QString& text, const std::function<void()>& undo);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void build_notice(QVBoxLayout* layout);
    void show_permitted(const QString& entry);
    void build_header();
    void clear_rows();
    using FolderChoices = std::vector<std::pair<QString, qint64>>;
    static FolderChoices folder_choices();
    void add_row(int grid_row, const store::PendingSender& pending, const FolderChoices& choices);
    void update_bulk_hint(const std::vector<store::PendingSender>& pending);
    void permit(const QString& address, const QString& name, std::optional<qint64> folder_id);
    void dismiss(qint64 pending_id);
    void permit_domain();
    void build_selection(QVBoxLayout* layout);
    void row_clicked(std::size_t index, bool checked);
    void update_selection();
    void permit_selected(std::optional<qint64> folder_id);
    void dismiss_selected();
    void restore_dismissed(qint64 pending_id);
    void permit_dismissed(const QString& address, const QString& name);
    void offer_undo(const QString& text, const store::SenderSnapshot& snapshot);
    void add_suspect_row(int grid_row, const store::HeldBackMail& mail);
    void answer_suspect(qint64 account_id, const QString& mailbox, quint64 uid, bool take_in);

    QWidget* m_notice = nullptr;
    QLabel* m_notice_label = nullptr;
    QPushButton* m_fetch_now = nullptr;
    QLabel* m_bulk_label = nullptr;
    QPushButton* m_bulk_button = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_table = nullptr;
    QGridLayout* m_grid = nullptr;
    AppState& m_state;
    std::vector<Row> m_rows;
    std::vector<SuspectRow> m_suspect_rows;
    std::optional<QString> m_bulk_domain;
    PendingSelectionBar* m_selection_bar = nullptr;
    DismissedSendersSection* m_dismissed = nullptr;
    QSet<qint64> m_selected;
    std::optional<std::size_t> m_anchor; // the row clicked last, where a Shift click's range starts
};

} // namespace gui
