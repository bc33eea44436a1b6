#pragma once

#include <QDialog>
#include <QStringList>

class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QStackedWidget;

namespace gui {

class StepIndicator;
class WizardAccountStep;
class WizardListStep;

// The first-run set-up: welcome, mail accounts, parent folders, permitted senders, completion. Everything
// is collected in memory and written in one go when the permitted-senders step is left, with "次へ →"
// or with its skip button; text typed but not added is added by "次へ →" (a repeated entry is refused
// and the step stays). Skipping the folder step goes on to the senders. Leaving the wizard earlier (skip
// on the first two steps, the close button, Escape) with an account entered asks whether to save what
// was collected; without one, nothing is written. Return clicks the focused button, or else goes on
// where the step is complete (on a list step, Return in an input holding text adds it instead). Each
// step starts with the focus on its first input. Senders may be given one of the folders entered.
// Accepted: "アプリを開始する" on the completion step. The summary counts what was actually saved: an
// account that the store refused (its password could not go into the credential store) is reported in
// a warning and left out. A connection test still running when the wizard closes is left to finish and
// its result dropped. Modal; GUI thread only.
class SetupWizard : public QDialog
{
    Q_OBJECT

public:
    enum class Step { Welcome, Accounts, Folders, Senders, Done };

    explicit SetupWizard(QWidget* parent = nullptr);

    // A second start of the program while the wizard is open: the wizard is restored if minimised and
    // raised with the input focus; the step and what was entered stay.
    void bring_to_front();

    Step step() const;
    StepIndicator* indicator() const { return m_indicator; }
    WizardAccountStep* account_step() const { return m_accounts; }
    WizardListStep* folder_step() const { return m_folders; }
    WizardListStep* sender_step() const { return m_senders; }
    QPushButton* back_button() const { return m_back; }
    QPushButton* skip_button() const { return m_skip; }
    QPushButton* next_button() const { return m_next; }
    QLabel* summary_label() const { return m_summary; }
    // Addresses of the accounts the save stored, in order.
    QStringList saved_accounts() const { return m_saved_accounts; }
    QWidget* welcome_page() const { return m_welcome; }

    // Closing (the close button, Escape, skipping the first two steps) asks first whether to save the
    // account entered; after the save the wizard is rejected all the same.
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* build_footer();
    QWidget* build_welcome();
    QWidget* build_done();
    void go_to(Step step);
    void next();
    void back();
    void skip();
    bool step_ready() const;
    void fit_current_step();
    QWidget* first_input() const;
    void save_all();
    void fill_summary(const QStringList& folders, int whitelist_count);

    StepIndicator* m_indicator = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_welcome = nullptr;
    QWidget* m_footer = nullptr;
    WizardAccountStep* m_accounts = nullptr;
    WizardListStep* m_folders = nullptr;
    WizardListStep* m_senders = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_next = nullptr;
    QStringList m_saved_accounts;
    bool m_saved = false; // save_all() has run
};

} // namespace gui
