#pragma once

#include <QToolBar>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace gui {

class AppState;
class FetchController;
class RerouteRunner;

// The fetch control over a FetchController: the toolbar with the fetch button and its account menu, the
// re-sort action, the countdown to the next timed fetch and the status pill with the last outcome; the
// progress panel shown while a fetch runs (one row; the frame places it in the status bar, and its place
// stays reserved while it is hidden); the notices, error dialogs and status
// bar messages of the fetch.
class FetchBar : public QToolBar
{
    Q_OBJECT

public:
    FetchBar(AppState& state, FetchController& controller, QStatusBar* status_bar, QWidget* parent = nullptr);

    QFrame* progress_panel() const { return m_panel; }
    QToolButton* fetch_button() const { return m_fetch_button; }
    QMenu* fetch_menu() const { return m_fetch_menu; }
    QAction* reroute_action() const { return m_reroute_action; }
    QLabel* next_fetch_label() const { return m_next_fetch_label; }
    QLabel* status_pill() const { return m_status_pill; }
    QLabel* account_label() const { return m_account_label; }
    QProgressBar* account_bar() const { return m_account_bar; }
    QLabel* account_counter() const { return m_account_counter; }
    QLabel* mail_label() const { return m_mail_label; }
    QProgressBar* mail_bar() const { return m_mail_bar; }
    QLabel* mail_counter() const { return m_mail_counter; }
    QPushButton* stop_button() const { return m_stop_button; }
    const RerouteRunner& reroute_runner() const;

public Q_SLOTS:
    void rebuild_fetch_menu();
    // Starts re-sorting all stored mail by the current rules off the GUI thread (the state's runner);
    // a failure is shown in the error box. Nothing while one runs. Whoever starts a re-sort, the action
    // reads "振り分け中..." and is disabled until it ends, and the status bar tells the same.
    void reroute_mails();
    // The countdown label and the status pill.
    void update_next_fetch();
    void refresh_status_pill();

private:
    void show_status_pill(); // the last fetch's part of the pill
    void build_toolbar();
    QFrame* build_panel();
    void add_panel_part(QHBoxLayout* layout, QLabel*& label, QProgressBar*& bar, QLabel*& counter);
    void reset_panel();
    void on_started();
    void on_progress(const QString& account_email, int current, int total);
    // The count of the current account's mail: a determinate bar once the total is known.
    void on_message_progress(const QString& account_email, int done, int total);
    void on_stopping();
    void on_fetched(int count);
    void on_finished();
    void on_reroute_started();
    void on_rerouted();

    AppState& m_state;
    FetchController& m_controller;
    QStatusBar* m_status_bar;
    QToolButton* m_fetch_button = nullptr;
    QMenu* m_fetch_menu = nullptr;
    QAction* m_reroute_action = nullptr;
    QLabel* m_next_fetch_label = nullptr;
    QLabel* m_status_pill = nullptr;
    QAction* m_status_pill_action = nullptr; // hides the empty pill
    QFrame* m_panel = nullptr;
    QLabel* m_account_label = nullptr;
    QProgressBar* m_account_bar = nullptr;
    QLabel* m_account_counter = nullptr;
    QPushButton* m_stop_button = nullptr;
    QLabel* m_mail_label = nullptr;
    QProgressBar* m_mail_bar = nullptr;
    QLabel* m_mail_counter = nullptr;
};

} // namespace gui
