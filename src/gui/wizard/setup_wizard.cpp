/*
 * Leads a new user through five pages, collecting accounts, folders and permitted senders in
 * memory and storing them in one go at the end. The footer buttons and the Return key lead to
 * next(), back() and skip(), which change pages through go_to(). That method keeps the indicator,
 * the buttons, the focus and the window height in step with the page. save_all() runs when the
 * senders page is left forwards, or from reject() when the user agrees to keep the accounts
 * entered. The page index of the stack is the one record of the current step, so the pages must be
 * added in the order of the Step values.
 */
#include "gui/wizard/setup_wizard.h"

#include "gui/actions/account_actions.h"
#include "gui/actions/folder_actions.h"
#include "gui/actions/sender_actions.h"
#include "gui/common/account_presets.h"
#include "gui/common/entry_prompts.h"
#include "gui/common/guarded.h"
#include "gui/common/ui_prompts.h"
#include "gui/wizard/step_indicator.h"
#include "gui/wizard/wizard_account_step.h"
#include "gui/wizard/wizard_list_step.h"
#include "store/accounts.h"
#include "store/folders.h"
#include "store/permissions.h"
#include "store/sender_entry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {

namespace {

// A sender typed in the wizard: an address or "@domain" (normalised; a domain typed without "@" is offered
// with it), and no address that a domain entry permits already, listed in this step or stored: an exact
// entry would decide over the domain's folder.
WizardListStep::Checked check_sender(QWidget* parent, const QString& typed, const QStringList& listed)
{
    const std::optional<QString> entry = ask_typed_entry(parent, typed, TypedEntry::AddressOrDomain);
    if (!entry)
        return {};
    // A domain is returned without the covering check below, which concerns single addresses.
    if (entry->startsWith(u'@'))
        return {entry};
    std::vector<store::WhitelistEntry> domains;
    for (const QString& listed_entry : listed) {
        if (listed_entry.startsWith(u'@'))
            domains.push_back({0, listed_entry, std::nullopt, {}, std::nullopt});
    }
    std::optional<store::WhitelistEntry> covering = store::covering_domain_entry(*entry, domains);
    if (!covering) {
        try {
            covering = store::find_covering_domain_entry(*entry);
        } catch (const std::exception&) {
            // Unreadable now: the save at the end names the store's failure.
        }
    }
    if (covering) {
        show_information(parent, QStringLiteral("登録済み"),
                         QStringLiteral("%1 は %2 で登録済みです（ドメインの登録で受信されます）。")
                             .arg(*entry, covering->address));
        return {std::nullopt, false};
    }
    return {entry};
}

const auto SKIP_LATER = QStringLiteral("スキップして後で設定する");
const auto SKIP_STEP = QStringLiteral("このステップをスキップ →");
const auto NEXT = QStringLiteral("次へ →");
constexpr int MIN_WIDTH = 660;
constexpr int MIN_HEIGHT = 600;

QLabel* label(const QString& text, const char* object_name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(object_name));
    return l;
}

WizardListStep::Texts folder_texts()
{
    // The texts are matched to the members by position, so their order must not change. Six are
    // given here; the sender step gives a seventh, the caption for its folder choice.
    return {
        QStringLiteral("親フォルダの作成（任意）"),
        QStringLiteral(
            "メールを整理するための親フォルダを作成できます。\n例: 「仕事」「通知」「購入履歴」など。\n"
            "サブフォルダやキーワード振り分けルールは、後からフォルダ管理で設定できます。"),
        QStringLiteral("例: 仕事　通知　購入履歴"),
        QStringLiteral("フォルダ名"),
        QStringLiteral("作成する親フォルダ"),
        QStringLiteral(
            "※ このステップは任意です。後から設定する場合は「このステップをスキップ」を押してください。")};
}

WizardListStep::Texts sender_texts()
{
    return {QStringLiteral("受信を許可する送信者の登録"),
            QStringLiteral("受信を許可するメールアドレスまたはドメインを追加してください。\n"
                           "ドメイン指定（@example.co.jp）でそのドメイン全体を許可できます。\n"
                           "※ この設定は後から「ホワイトリスト管理」メニューで変更できます。"),
            QStringLiteral("例: boss@example.co.jp　または　@example.co.jp"),
            QStringLiteral("メールアドレスまたはドメイン"),
            QStringLiteral("受信を許可する送信者"),
            QStringLiteral("※ ここでの追加は任意です。後から設定する場合はそのまま次へ進んでください。"),
            QStringLiteral("振り分け先フォルダ")};
}

} // namespace

SetupWizard::SetupWizard(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("ツグミポスト — 初回セットアップ"));
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_indicator = new StepIndicator({QStringLiteral("ようこそ"), QStringLiteral("アカウント"),
                                     QStringLiteral("フォルダ"), QStringLiteral("ホワイトリスト"),
                                     QStringLiteral("完了")},
                                    this);
    m_stack = new QStackedWidget(this);
    m_accounts = new WizardAccountStep(m_stack);
    m_folders = new WizardListStep(folder_texts(), m_stack);
    m_senders = new WizardListStep(sender_texts(), m_stack);
    // The check runs while the user adds an entry, with the wizard as the parent of the messages
    // it shows.
    m_senders->set_entry_check([this](const QString& typed, const QStringList& listed) {
        return check_sender(this, typed, listed);
    });
    // The order of these five calls must match the Step values and the indicator's captions,
    // because step() and go_to() convert between index and Step by a plain cast.
    m_stack->addWidget(build_welcome());
    m_stack->addWidget(m_accounts);
    m_stack->addWidget(m_folders);
    m_stack->addWidget(m_senders);
    m_stack->addWidget(build_done());
    layout->addWidget(m_indicator);
    layout->addWidget(m_stack, 1);
    m_footer = build_footer();
    layout->addWidget(m_footer);

    // Return is the wizard's own (keyPressEvent): no button is a dialog default that Qt would click.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // Push buttons inside a dialog are auto-default unless told otherwise. The loop has to
        // come after the pages and the footer are built, or it would miss their buttons.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Needs the footer buttons and all pages in place. The window is still hidden, so the height
    // is not fitted until showEvent().
    go_to(Step::Welcome);
}

QWidget* SetupWizard::build_footer()
{
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("wizardFooter"));
    footer->setFixedHeight(60);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(32, 0, 32, 0);
    m_back = new QPushButton(QStringLiteral("← 戻る"), footer);
    m_back->setObjectName(QStringLiteral("secondaryBtn"));
    m_skip = new QPushButton(SKIP_LATER, footer);
    m_skip->setObjectName(QStringLiteral("secondaryBtn"));
    m_next = new QPushButton(NEXT, footer);
    row->addWidget(m_back);
    row->addStretch();
    row->addWidget(m_skip);
    row->addWidget(m_next);
    connect(m_back, &QPushButton::clicked, this, &SetupWizard::back);
    connect(m_skip, &QPushButton::clicked, this, &SetupWizard::skip);
    connect(m_next, &QPushButton::clicked, this, &SetupWizard::next);
    return footer;
}

QWidget* SetupWizard::build_welcome()
{
    auto* page = new QWidget(m_stack);
    m_welcome = page;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(60, 40, 60, 40);
    layout->setSpacing(18);
    auto* emoji = label(QStringLiteral("📬"), "wizardEmoji", page);
    auto* title = label(QStringLiteral("ツグミポストへようこそ"), "wizardTitle", page);
    auto* box = label(
        QStringLiteral(
            "ツグミポストは「許可した送信者のメールだけを受信する」\n受信専用メールクライアントです。\n\n"
            "• メインのメーラーと並行して使用できます（サーバーの既読状態を変えません）\n"
            "• ホワイトリストに登録した送信者のメールのみ表示されます\n"
            "• フォルダとキーワードルールで自動振り分けができます\n\n"
            "この画面で最初の設定を行います（所要時間：約2分）"),
        "wizardBox", page);
    box->setWordWrap(true);
    // The box as wide as the page: its height then follows from that width when the window is fitted.
    for (QLabel* l : {emoji, title, box}) {
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    layout->addStretch();
    return page;
}

QWidget* SetupWizard::build_done()
{
    auto* page = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(60, 48, 60, 48);
    layout->setSpacing(20);
    auto* emoji = label(QStringLiteral("✅"), "wizardDoneEmoji", page);
    auto* title = label(QStringLiteral("セットアップ完了！"), "wizardDoneTitle", page);
    m_summary = label(QString(), "wizardBox", page);
    // The summary repeats addresses and folder names as typed; plain text keeps markup characters
    // in them from being interpreted.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    for (QLabel* l : {emoji, title, m_summary}) {
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    auto* next_steps = label(
        QStringLiteral("次のステップ:\n1. ツールバーの「メールを受信」ボタンで最初の受信を試してください\n"
                       "2. 未分類フォルダに届いたメールを右クリック →「フォルダを作成して振り分ける」\n"
                       "3. フォルダ管理でキーワードによる自動振り分けルールを設定できます"),
        "fromLabel", page);
    next_steps->setProperty("small", QStringLiteral("true"));
    next_steps->setWordWrap(true);
    layout->addWidget(next_steps);
    layout->addStretch();
    return page;
}

void SetupWizard::bring_to_front()
{
    // Clears just the minimized flag, so a maximized window comes back maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

SetupWizard::Step SetupWizard::step() const
{
    return static_cast<Step>(m_stack->currentIndex());
}

void SetupWizard::go_to(Step target)
{
    // The index changes first, because first_input() and fit_current_step() below read the current
    // page from the stack.
    m_stack->setCurrentIndex(static_cast<int>(target));
    m_indicator->set_current(static_cast<int>(target));
    const bool done = target == Step::Done;
    // There is no way back from the last page: it is reached after save_all(), and going through
    // the steps again would store the same entries a second time.
    m_back->setVisible(target != Step::Welcome && !done);
    m_skip->setVisible(!done);
    m_skip->setText(target == Step::Folders ? SKIP_STEP : SKIP_LATER);
    m_next->setText(done ? QStringLiteral("アプリを開始する") : NEXT);
    // Handed over on each entry to the page, since the user may have gone back and changed the
    // folder list.
    if (target == Step::Senders)
        m_senders->set_folder_choices(m_folders->entries());
    // Never left on a button that the page change hid, nor on skip, where Space would skip.
    first_input()->setFocus(Qt::OtherFocusReason);
    if (isVisible())
        fit_current_step();
}

QWidget* SetupWizard::first_input() const
{
    // The welcome and last pages have nothing to type into, so they fall through to the next
    // button, which is visible on each page.
    switch (step()) {
    case Step::Accounts:
        return m_accounts->first_input();
    case Step::Folders:
        return m_folders->input();
    case Step::Senders:
        return m_senders->input();
    case Step::Welcome:
    case Step::Done:
        break;
    }
    return m_next;
}

void SetupWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Repeats the focus choice made in go_to(), which for the first page ran in the constructor
    // before the window was shown.
    first_input()->setFocus(Qt::OtherFocusReason);
    fit_current_step();
}

bool SetupWizard::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // A text that grew (a test's message of several lines) has asked for a new layout.
    if (event->type() == QEvent::LayoutRequest && isVisible())
        fit_current_step();
    return handled;
}

// The minimum size is a floor, not a squeeze: a step whose texts need more height at this width (a
// larger font, a long test result) makes the window as tall as that instead of cutting lines off.
void SetupWizard::fit_current_step()
{
    QLayout* page = m_stack->currentWidget()->layout();
    // Wrapped labels get taller as the page gets narrower, so the height is asked for at the
    // stack's present width; a layout without that dependency gives its fixed minimum.
    const int page_height = page->hasHeightForWidth() ? page->minimumHeightForWidth(m_stack->width())
                                                      : page->totalMinimumSize().height();
    // With an indicator of 70, a page of 520 and the footer of 60, the sum 650 exceeds 600 and
    // becomes the minimum. With a page of 400 the sum is 530 and the minimum stays 600.
    const int needed = std::max(MIN_HEIGHT, m_indicator->height() + page_height + m_footer->height());
    // Going to a shorter step lowers the minimum again, but the window itself is only ever
    // enlarged here, never shrunk. Geometry is touched only on a difference, as event() calls this
    // for each layout request of the visible window.
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
    if (height() < needed)
        resize(width(), needed);
}

bool SetupWizard::step_ready() const
{
    // The account step is the one that can hold Return back; the other steps do their checking
    // inside next().
    return step() != Step::Accounts || m_accounts->ready_for_next();
}

void SetupWizard::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is masked out, so the keypad's Enter counts as well. Return with Ctrl,
    // Shift or Alt goes to QDialog like other keys, among them Escape, which ends in reject().
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    // Return presses the focused button, so on "back" it goes back. With the focus elsewhere, or
    // on a disabled or hidden button, it acts as the next button. The cast gives null when nothing
    // has the focus.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && button->isVisible() && button->isEnabled())
        button->click();
    else if (step_ready())
        next();
}

void SetupWizard::next()
{
    switch (step()) {
    case Step::Welcome:
        go_to(Step::Accounts);
        break;
    case Step::Accounts:
        // A false answer leaves the user on the page. The list steps below do the same through
        // take_typed_entry(), so text still in the input is dealt with before the page is left.
        if (m_accounts->accept_for_next())
            go_to(Step::Folders);
        break;
    case Step::Folders:
        if (m_folders->take_typed_entry())
            go_to(Step::Senders);
        break;
    case Step::Senders:
        if (!m_senders->take_typed_entry())
            break;
        // Saving comes before the page change because it fills in the summary, whose length
        // decides how tall the last page must be.
        save_all();
        go_to(Step::Done);
        break;
    case Step::Done:
        accept();
        break;
    }
}

void SetupWizard::back()
{
    // Pages are kept in the stack, not rebuilt, so their lists survive going back. Senders minus
    // one is Folders, and the first page is excluded because its index has no predecessor.
    if (step() != Step::Welcome && step() != Step::Done)
        go_to(static_cast<Step>(static_cast<int>(step()) - 1));
}

// What the skipped step's input holds is dropped; what its list and the earlier steps hold is kept.
void SetupWizard::skip()
{
    switch (step()) {
    case Step::Folders:
        go_to(Step::Senders);
        break;
    case Step::Senders:
        // Skipping the last input step still stores the accounts, the folders and the senders
        // already listed.
        save_all();
        go_to(Step::Done);
        break;
    case Step::Welcome:
    case Step::Accounts:
    case Step::Done:
        // On the first two pages skipping means leaving the wizard, by the same path as Escape,
        // including the question about unsaved accounts.
        reject();
        break;
    }
}

void SetupWizard::reject()
{
    // Also reached when the window is closed, since QDialog turns that into reject(). After a save
    // m_saved is true and the question is left out; answering no stores nothing.
    if (!m_saved && m_accounts->has_account() &&
        ask_yes_no(this, QStringLiteral("初回セットアップ"),
                   QStringLiteral("入力したアカウントを保存しますか？"))) {
        // Must precede save_all(), which reads the pending accounts and not the form. The dialog
        // still ends as rejected even though the data was stored.
        m_accounts->add_complete_form();
        save_all();
    }
    QDialog::reject();
}

void SetupWizard::save_all()
{
    // Set before the work and kept even when entries fail, so closing the last page does not offer
    // to save again.
    m_saved = true;
    const std::vector<QString>& colors = wizard_account_colors();
    const std::vector<PendingAccount>& accounts = m_accounts->pending();
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const PendingAccount& account = accounts[i];
        // The try block sits inside the loop: an account that cannot be saved is reported and the
        // next one is still attempted. The address is noted after the call returns, so the summary
        // lists accounts that were really stored.
        try {
            gui::save_account(account.email, account.password, account.host, account.port, account.ssl,
                              colors[i % colors.size()], DEFAULT_INTERVAL);
            m_saved_accounts.append(account.email);
        } catch (const std::exception& e) {
            show_warning(this, QStringLiteral("保存エラー"),
                         QStringLiteral("アカウント「%1」は登録されませんでした。\n%2")
                             .arg(account.email, error_text(e)));
        }
    }
    QStringList folders;
    QHash<QString, qint64> folder_ids;
    for (const QString& name : m_folders->entries()) {
        // Wrapped per folder so that one failure does not end the loop. If creation throws, the
        // name enters neither the id table nor the summary list.
        guarded(this, [&] {
            folder_ids.insert(name, create_first_folder(name));
            folders.append(name);
        });
    }
    int whitelisted = 0;
    // Runs after the folders, because the ids the senders refer to exist only once the folders
    // have been created.
    for (const WizardListStep::Entry& entry : m_senders->chosen()) {
        guarded(this, [&] {
            // A folder that could not be created leaves its senders unsorted. An entry listed already
            // counts: it permits the sender all the same.
            const auto folder = folder_ids.constFind(entry.folder);
            if (permit_first_sender(entry.text, folder == folder_ids.cend()
                                                    ? std::nullopt
                                                    : std::optional<qint64>(*folder)) != FirstSender::Refused)
                ++whitelisted;
        });
    }
    // Passes the folders actually created and the senders not refused, which may be fewer than the
    // user entered.
    fill_summary(folders, whitelisted);
}

void SetupWizard::fill_summary(const QStringList& folders, int whitelist_count)
{
    QStringList lines;
    for (const QString& email : std::as_const(m_saved_accounts))
        lines.append(QStringLiteral("  • ") + email);
    m_summary->setText(
        QStringLiteral("アカウント (%1 件):\n%2\n\n親フォルダ: %3\nホワイトリスト: %4 件登録")
            // One call: a later arg() would also replace "%n" inside an address or a folder name.
            .arg(QString::number(m_saved_accounts.size()), lines.join(QLatin1Char('\n')),
                 folders.isEmpty() ? QStringLiteral("なし（後から設定）")
                                   : folders.join(QStringLiteral("、")),
                 QString::number(whitelist_count)));
}

} // namespace gui
