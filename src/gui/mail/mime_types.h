#pragma once

#include <QString>

namespace gui {

// Drag payload of mail ids: decimal ids joined by "," as UTF-8.
inline const QString MIME_MAIL_IDS = QStringLiteral("application/x-tsugumipost-mail-ids");

} // namespace gui
