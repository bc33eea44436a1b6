/*
 * Asks for a path with a dated name proposed, has the store write the CSV there and reports the
 * count; a dismissed path box ends it without a message.
 */
#include "gui/menus/receive_log_export.h"

#include "gui/common/ui_prompts.h"
#include "store/mails.h"

#include <QDate>

namespace gui {

void export_receive_log(QWidget* parent)
{
    const QString name =
        QStringLiteral("受信ログ_%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const auto path = ask_save_path(parent, QStringLiteral("受信ログの保存先"), documents_file(name),
                                    QStringLiteral("CSV ファイル (*.csv)"));
    if (!path)
        return;
    int count = 0;
    try {
        count = store::export_mail_log_csv(*path);
    } catch (const std::exception& e) {
        show_critical(parent, QStringLiteral("エラー"),
                      QStringLiteral("出力に失敗しました:\n") + error_text(e));
        return;
    }
    // The path goes in last, so a percent sequence in it is not taken for a placeholder.
    show_information(parent, QStringLiteral("出力完了"),
                     QStringLiteral("%1 件を出力しました。\n%2").arg(count).arg(*path));
}

} // namespace gui
