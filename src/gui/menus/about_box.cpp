/*
 * Fills the program name and version into a fixed description and shows it in the shared
 * information box, whose title carries the name as well.
 */
#include "gui/menus/about_box.h"

#include "gui/common/ui_prompts.h"
#include "shell/app_name.h"
#include "shell/update_settings.h"

namespace gui {

QString about_text()
{
    return QStringLiteral("%1 v%2\n\n"
                          "ホワイトリストに登録した送信者のメールのみを受信する\n受信専用メーラーです。\n\n"
                          "・IMAPのみ対応（メインメーラーへの影響ゼロ）\n"
                          "・複数アカウント対応\n"
                          "・フォルダ + キーワードによる自動振り分け\n"
                          "・ドメイン単位での許可設定（@example.com）")
        .arg(shell::APP_NAME, shell::app_version());
}

void show_about(QWidget* parent)
{
    show_information(parent, QStringLiteral("%1 について").arg(shell::APP_NAME), about_text());
}

} // namespace gui
