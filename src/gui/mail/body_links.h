#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace gui {

// Whether a link of a mail body may be handed to the desktop: an absolute http or https URL with a host,
// or a mailto: URL with an address. Everything else (javascript:, file:, data:, relative or malformed
// targets) is refused.
bool is_openable_link(const QUrl& target);

// The target as the user is shown it before anything opens: fully encoded, so that a host in another
// script shows as its ASCII form and no character can hide the real address; very long targets elided.
QString shown_link_target(const QUrl& target);

// A click on a body link: a refused target gets a notice naming it; an openable one is opened by the
// desktop (the browser, or the mail program for mailto:) after a question that names the real target,
// never the link's text.
void open_body_link(QWidget* parent, const QUrl& target);

} // namespace gui
