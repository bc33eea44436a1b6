/*
 * Cuts random UUIDs to hex prefixes: 8 digits end before the first hyphen, 12 need the hyphenless
 * Id128 form.
 */
#include "support/unique_names.h"

#include <QUuid>

namespace test_support {

QString new_run_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

QString unique_address(const char* label)
{
    return QStringLiteral("%1.%2@example.jp")
        .arg(QString::fromLatin1(label), QUuid::createUuid().toString(QUuid::Id128).left(12));
}

} // namespace test_support
