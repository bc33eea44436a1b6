#pragma once

#include <QToolButton>

namespace gui {

// "メールを受信": a button whose main part fetches all accounts and whose arrow opens the account menu.
// Qt offers such a button to assistive technology with the menu action only; this one also offers the
// press action of its main part.
class FetchButton : public QToolButton
{
    Q_OBJECT

public:
    explicit FetchButton(QWidget* parent = nullptr);
};

} // namespace gui
