#include "gui/main_window.h"

#include "gui/folder_tree_widget.h"
#include "gui/icons.h"
#include "gui/main_window_constants.h"
#include "gui/page_placeholder.h"
#include "gui/ui_prompts.h"
#include "store/accounts.h"
#include "store/permissions.h"
#include "store/schema.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

MainWindow::MainWindow()
    : m_selected_tree_type(TREE_TYPE_ALL)
{
    try {
        store::initialize_db(); // start-up ran it already; running it again is harmless
    } catch (const std::exception& e) {
        gui::show_error(nullptr, e);
    }
    setWindowTitle(APP_NAME);
    setMinimumSize(1100, 660);
    setWindowIcon(_make_app_icon());
    _build_ui();
    _setup_tray();
    _setup_timer();
    _refresh_folder_tree();
    _refresh_mail_list();
}

void MainWindow::_build_ui()
{
    _build_menu_bar();
    _build_toolbar();
    QWidget* sidebar = _build_sidebar();
    _build_page_stack();

    auto* content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(sidebar);
    content->addWidget(m_stack, 1);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_fetch_panel = _build_fetch_panel();
    column->addWidget(m_fetch_panel);
    column->addLayout(content, 1);
    setCentralWidget(central);

    setStatusBar(new QStatusBar(this));
    _update_status();
    _update_pending_badge();
}

QWidget* MainWindow::_build_sidebar()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("sidebarPanel"));
    panel->setMinimumWidth(190);
    panel->setMaximumWidth(400);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(8);

    m_pending_button = new QPushButton(QStringLiteral("許可待ちの差出人"), panel);
    m_pending_button->setObjectName(QStringLiteral("pendingTrayBtn"));
    connect(m_pending_button, &QPushButton::clicked, this, [this] { _show_page(QStringLiteral("pending")); });
    layout->addWidget(m_pending_button);

    m_folder_tree = new FolderTreeWidget(panel);
    m_folder_tree->setObjectName(QStringLiteral("folderSidebar"));
    m_folder_tree->setColumnCount(2);
    m_folder_tree->setHeaderHidden(true);
    m_folder_tree->header()->setStretchLastSection(false);
    m_folder_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_folder_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_folder_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_folder_tree, &QTreeWidget::currentItemChanged, this, &MainWindow::_on_folder_selected);
    connect(m_folder_tree, &QWidget::customContextMenuRequested, this, &MainWindow::_on_folder_context_menu);
    connect(m_folder_tree, &FolderTreeWidget::mail_dropped, this, &MainWindow::_on_mail_dropped);
    layout->addWidget(m_folder_tree, 1);

    auto* line = new QFrame(panel);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    const std::pair<const char*, QString> nav[] = {{"rules", QStringLiteral("振り分けルール")},
                                                   {"accounts", QStringLiteral("アカウント")},
                                                   {"appearance", QStringLiteral("外観")}};
    for (const auto& [key_text, label] : nav) {
        const QString key = QString::fromLatin1(key_text);
        auto* button = new QPushButton(label, panel);
        button->setObjectName(QStringLiteral("navLinkBtn"));
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this, key] { _show_page(key); });
        m_nav_buttons.insert(key, button);
        layout->addWidget(button);
    }
    return panel;
}

void MainWindow::_build_page_stack()
{
    m_stack = new QStackedWidget(this);
    m_pending_page = new PagePlaceholder(QStringLiteral("許可待ちの差出人"), m_stack);
    m_rules_page = new PagePlaceholder(QStringLiteral("振り分けルール"), m_stack);
    m_accounts_page = new PagePlaceholder(QStringLiteral("アカウント"), m_stack);
    m_appearance_page = new PagePlaceholder(QStringLiteral("外観"), m_stack);
    const std::pair<QString, QWidget*> pages[] = {{QStringLiteral("mail"), _build_mail_page()},
                                                  {QStringLiteral("pending"), m_pending_page},
                                                  {QStringLiteral("rules"), m_rules_page},
                                                  {QStringLiteral("accounts"), m_accounts_page},
                                                  {QStringLiteral("appearance"), m_appearance_page}};
    for (const auto& [key, page] : pages) {
        m_stack->addWidget(page);
        m_pages.insert(key, page);
    }
    connect(m_pending_page, &PagePlaceholder::pending_changed, this, &MainWindow::_on_pending_changed);
    connect(m_pending_page, &PagePlaceholder::pending_refreshed, this, &MainWindow::_update_pending_badge);
    connect(m_accounts_page, &PagePlaceholder::accounts_changed, this, &MainWindow::_on_accounts_changed);
}

void MainWindow::_show_page(const QString& key)
{
    QWidget* page = m_pages.value(key);
    if (page == nullptr)
        return;
    try {
        if (key == QLatin1String("pending"))
            m_pending_page->refresh();
        else if (key == QLatin1String("rules"))
            m_rules_page->refresh();
        else if (key == QLatin1String("accounts"))
            m_accounts_page->refresh();
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    m_stack->setCurrentWidget(page);
    for (auto it = m_nav_buttons.cbegin(); it != m_nav_buttons.cend(); ++it) {
        const bool was_blocked = it.value()->blockSignals(true);
        it.value()->setChecked(it.key() == key);
        it.value()->blockSignals(was_blocked);
    }
}

void MainWindow::_update_pending_badge()
{
    try {
        const int count = store::get_pending_count();
        m_pending_button->setText(count != 0 ? QStringLiteral("許可待ちの差出人  (%1)").arg(count)
                                             : QStringLiteral("許可待ちの差出人"));
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
}

void MainWindow::_on_pending_changed()
{
    _update_pending_badge();
    _refresh_folder_tree();
    _refresh_mail_list();
}

void MainWindow::_on_accounts_changed()
{
    try {
        if (!store::get_all_accounts_without_passwords().empty())
            _restart_fetch_timer();
    } catch (const std::exception& e) {
        gui::show_error(this, e);
    }
    _refresh_folder_tree();
    _refresh_mail_list();
}
