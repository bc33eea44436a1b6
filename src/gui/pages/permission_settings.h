#pragma once

#include <QWidget>

class QListWidget;
class QPushButton;

namespace gui {

class AppState;

// The lower part of the sorting-rules page: the button that re-sorts all stored mail with the current
// rules, and a collapsible section with the subject keywords (which admit mail whatever its sender) and
// the whitelist CSV import and export. Every write saves at once and emits the matching AppState signal;
// an import also emits whitelist_imported, on which the page reloads its sender list. GUI thread only.
class PermissionSettings : public QWidget
{
    Q_OBJECT

public:
    PermissionSettings(AppState& state, QWidget* parent = nullptr);

    // Rebuilds the subject-keyword list. Throws StoreError.
    void reload_keywords();

    QPushButton* resort_button() const { return m_resort; }
    QPushButton* toggle_button() const { return m_toggle; }
    QWidget* section_body() const { return m_body; }
    QListWidget* keyword_list() const { return m_keywords; }
    QPushButton* add_keyword_button() const { return m_add_keyword; }
    QPushButton* delete_keyword_button() const { return m_delete_keyword; }
    QPushButton* import_button() const { return m_import; }
    QPushButton* export_button() const { return m_export; }

Q_SIGNALS:
    void whitelist_imported();

private:
    QWidget* build_body();
    void set_expanded(bool expanded);
    void resort();
    void add_keyword();
    void delete_keyword();
    void import_csv();
    void export_csv();

    AppState& m_state;
    QPushButton* m_resort = nullptr;
    QPushButton* m_toggle = nullptr;
    QWidget* m_body = nullptr;
    QListWidget* m_keywords = nullptr;
    QPushButton* m_add_keyword = nullptr;
    QPushButton* m_delete_keyword = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_export = nullptr;
};

} // namespace gui
