/*
 * Gives the window tests their surroundings and their hands. The classes change state shared by
 * the whole process (data directory, application style sheet, prompt and menu handlers) when built
 * and undo it when destroyed, so the scope of a local variable decides how long a change lasts. A
 * DataDir has to come first, since the configuration and the store are used through it. The free
 * functions then fill the store before a window is built, or read and drive an open window through
 * its models, signals and events.
 */
#include "gui_fixture.h"

#include "gui/common/appearance_access.h"
#include "gui/mail/mail_list_column.h"
#include "gui/mail/mail_list_model.h"
#include "gui/mail/mail_list_view.h"
#include "gui/mail/mail_page.h"
#include "gui/mail/mime_types.h"
#include "gui/sidebar/folder_tree_widget.h"
#include "shell/appearance.h"
#include "shell/paths.h"
#include "store/accounts.h"
#include "store/routing.h"
#include "store/schema.h"
#include "support/store_rows.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <memory>

namespace gui_test {

void write_config(const QByteArray& json)
{
    QFile config(shell::config_path());
    // A failed QVERIFY records the failure and returns from this helper only; the calling test
    // carries on.
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed when config goes out of scope, so the text is on disk by the time the
    // caller loads the settings.
    config.write(json);
}

DataDir::DataDir()
    : m_dir(std::make_unique<test_support::TempDataDir>())
{
    store::initialize_db();
    QFile config(shell::config_path());
    if (config.open(QIODevice::WriteOnly))
        config.write(R"({"theme": "light", "accent_color": "#0078D4"})");
}

StyledMinimumWindow::StyledMinimumWindow()
    : m_previous_sheet(qApp->styleSheet())
{
    // The old sheet was saved in the initialiser list, before this call replaces it.
    gui::apply_stylesheet(shell::load_appearance_settings());
    m_window = std::make_unique<MainWindow>();
    m_window->resize(m_window->minimumSize());
    m_window->show();
}

StyledMinimumWindow::~StyledMinimumWindow()
{
    // Members die only after the destructor's body, so without this reset the open window would be
    // restyled with the old sheet.
    m_window.reset();
    qApp->setStyleSheet(m_previous_sheet);
}

bool StyledMinimumWindow::exposed()
{
    return QTest::qWaitForWindowExposed(m_window.get());
}

Prompts::Prompts()
{
    // The handler holds this object's address, so it may not outlive the object. The destructor
    // sets an empty handler, not an earlier one, so instances do not nest.
    gui::set_prompt_handler([this](const gui::Prompt& prompt) -> std::optional<QString> {
        m_shown.append(prompt);
        // Only these five kinds use up a scripted answer. With one answer queued, a prompt of
        // another kind followed by a question leaves the answer to the question, while shown()
        // lists both.
        if (prompt.kind != gui::PromptKind::Question && prompt.kind != gui::PromptKind::TextInput &&
            prompt.kind != gui::PromptKind::SaveFile && prompt.kind != gui::PromptKind::OpenFile &&
            prompt.kind != gui::PromptKind::Colour)
            return std::nullopt;
        if (m_answers.empty())
            return prompt.kind == gui::PromptKind::Question ? std::optional<QString>(QStringLiteral("no"))
                                                            : std::nullopt;
        // A queued nullopt is an answer too: it cancels this one prompt and is used up like the
        // others.
        std::optional<QString> reply = m_answers.front();
        m_answers.pop_front();
        return reply;
    });
}

Prompts::~Prompts()
{
    gui::set_prompt_handler({});
}

QAction* menu_entry(QMenuBar* bar, const QStringList& path)
{
    QList<QAction*> actions = bar->actions();
    QAction* found = nullptr;
    for (const QString& text : path) {
        // Cleared at each level, so a text that is missing further down gives null and not the
        // parent entry found before it.
        found = nullptr;
        for (QAction* action : actions) {
            if (!action->isSeparator() && action->text() == text) {
                found = action;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        // An entry without a submenu leaves no actions to search, so a path that goes on beyond it
        // ends in null.
        actions = found->menu() != nullptr ? found->menu()->actions() : QList<QAction*>();
    }
    return found;
}

QStringList Prompts::lines() const
{
    QStringList out;
    for (const gui::Prompt& prompt : m_shown)
        out.append(prompt.title + QStringLiteral(": ") + prompt.text);
    return out;
}

namespace {

// Walks the menu depth first and indents by two spaces a level. An entry A, a separator and a
// submenu B holding C give "A", "—", "B>", "  C".
void list_entries(const QMenu& menu, const QString& prefix, QStringList& out)
{
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out.append(prefix + QStringLiteral("—"));
        } else if (action->menu() != nullptr) {
            out.append(prefix + action->text() + QStringLiteral(">"));
            list_entries(*action->menu(), prefix + QStringLiteral("  "), out);
        } else {
            out.append(prefix + action->text());
        }
    }
}

// Searches depth first, so an entry inside an earlier submenu wins over a later one of the same
// text. A submenu's own title is not a match.
QAction* find(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->menu() != nullptr) {
            if (QAction* inner = find(*action->menu(), text))
                return inner;
        } else if (!action->isSeparator() && action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

MenuChoice::MenuChoice(const QString& entry)
    : m_entry(entry)
{
    gui::set_menu_handler([this](QMenu& menu) -> QAction* {
        m_opened = true;
        // The entries are those of the last menu alone, while m_opened stays true once a menu has
        // been asked for.
        m_entries.clear();
        list_entries(menu, QString(), m_entries);
        // Without an entry text nothing is chosen, but the menu has been recorded by then; tests
        // that only look at a menu rely on this.
        return m_entry.isEmpty() ? nullptr : find(menu, m_entry);
    });
}

MenuChoice::~MenuChoice()
{
    gui::set_menu_handler({});
}

qint64 add_account(const QString& email, const QString& color, int check_interval)
{
    return store::save_account(email, QStringLiteral("secret"), QStringLiteral("imap.example.jp"), 993, true,
                               color, check_interval);
}

qint64 add_mail(qint64 account_id, const QString& uid, const QString& sender_address,
                const QString& sender_name, const std::optional<QString>& subject, const QString& received_at,
                const QString& body, bool read, std::optional<qint64> folder_id)
{
    const std::optional<qint64> id =
        store::save_mail(account_id, test_support::uid_for(uid), sender_address, sender_name, subject,
                         timestamp::Timestamp::from_stored(received_at), body, false, {});
    // Ends the whole test program, not just one test: the id is dereferenced below, and later
    // checks would mean nothing without the mail.
    if (!id)
        qFatal("mail %s was not stored", qPrintable(uid));
    store::update_mail_folder(*id, folder_id);
    if (read)
        store::mark_read(*id);
    return *id;
}

// Lists each top-level row followed directly by its children, so the result shows the order of the
// rows but not their level.
QStringList tree_texts(QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        out.append(tree->topLevelItem(i)->text(0));
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            out.append(tree->topLevelItem(i)->child(j)->text(0));
    }
    return out;
}

QTreeWidgetItem* tree_row(QTreeWidget* tree, const QString& text)
{
    // The whole text must match, icon included: "📁 趣味" finds the folder, "趣味" does not.
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.first();
}

namespace {

gui::MailListColumn* list_column(MainWindow& w)
{
    return w.mail_page()->list_column();
}

} // namespace

int row_count(MainWindow& w)
{
    return list_column(w)->model()->rowCount();
}

QString row_text(MainWindow& w, int row)
{
    return list_column(w)->model()->index(row).data().toString();
}

bool row_bold(MainWindow& w, int row)
{
    // A row without font data yields a default QFont, which is not bold.
    return qvariant_cast<QFont>(list_column(w)->model()->index(row).data(Qt::FontRole)).bold();
}

void select_row(MainWindow& w, int row)
{
    // In a Qt item view this also selects the row, unless the view allows no selection.
    list_column(w)->list()->setCurrentIndex(list_column(w)->model()->index(row));
}

int current_row(MainWindow& w)
{
    const QModelIndex current = list_column(w)->list()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void tree_context_menu(MainWindow& w, QTreeWidgetItem* row)
{
    QTreeWidget* tree = w.sidebar()->tree();
    // Without a row the point lies 2 px above the viewport's bottom edge, which is empty only
    // while the rows do not reach that far down.
    const QPoint pos =
        row != nullptr ? tree->visualItemRect(row).center() : QPoint(10, tree->viewport()->height() - 2);
    // The signal is raised directly, with a position in viewport coordinates as the view itself
    // would give; no mouse event is involved.
    Q_EMIT tree->customContextMenuRequested(pos);
}

void list_context_menu(MainWindow& w, int row)
{
    gui::MailListView* list = list_column(w)->list();
    Q_EMIT list->customContextMenuRequested(list->visualRect(list_column(w)->model()->index(row)).center());
}

void click_row(MainWindow& w, int row, Qt::KeyboardModifiers modifiers)
{
    gui::MailListView* list = list_column(w)->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualRect(list_column(w)->model()->index(row)).center());
}

QByteArray dragged_payload(MainWindow& w)
{
    gui::MailListView* list = list_column(w)->list();
    // The caller owns what mimeData() returns, and the pointer can be null, as when nothing is
    // selected.
    std::unique_ptr<QMimeData> mime(list->model()->mimeData(list->selectionModel()->selectedIndexes()));
    return mime ? mime->data(gui::MIME_MAIL_IDS) : QByteArray();
}

bool drop_on(QTreeWidget* tree, QTreeWidgetItem* row, const QByteArray& payload)
{
    // The three events keep only a pointer to this object, so it has to outlive them all.
    QMimeData mime;
    mime.setData(gui::MIME_MAIL_IDS, payload);
    const QPointF pos = tree->visualItemRect(row).center();
    QDragEnterEvent enter(pos.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(pos.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    QDropEvent drop(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    // Only the answer to the drop counts; whether the enter and the move were accepted is not
    // looked at.
    return drop.isAccepted();
}

namespace {

bool is_interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

} // namespace

// "class objectName 'text'" of every interactive control under root whose accessible name is empty.
QStringList unnamed_controls(QWidget* root)
{
    QStringList out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren() returns descendants only, at any depth, so the root is added by hand.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (face == nullptr || !is_interactive(face->role()))
            continue;
        // A name made of blanks counts as empty. Hidden controls are checked as well, since
        // visibility is not asked about.
        if (face->text(QAccessible::Name).trimmed().isEmpty())
            out.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                   widget->objectName()));
    }
    return out;
}

} // namespace gui_test
