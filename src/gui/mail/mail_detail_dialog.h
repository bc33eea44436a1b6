#pragma once

#include "store/mails.h"

#include <QDialog>

namespace gui {

// A read-only view of one mail: subject, sender, date and plain body. Deletes itself when closed, so it
// is created on the heap and not touched after exec(). Shows no HTML and marks nothing read.
class MailDetailDialog : public QDialog
{
    Q_OBJECT

public:
    MailDetailDialog(const store::MailRow& mail, QWidget* parent = nullptr);
};

} // namespace gui
