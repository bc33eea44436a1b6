#pragma once

#include <QString>

namespace mail {

// The stored date of a message from its Date field value, read as an RFC 5322 date-time with the obsolete
// forms (two-digit years 00-49 as 20xx and 50-99 as 19xx, three-digit years counted from 1900, missing
// seconds, blanks around the colons of the time, the zone names UT, UTC, GMT, Z and the North American
// ones, comments anywhere, removed before the fields are split): "YYYY-MM-DDTHH:MM:SS" plus the field's own
// offset as +HH:MM or -HH:MM, not converted to local time. No offset is written for -0000, a missing zone or
// an unknown zone name. A missing or unreadable field gives the local current time
// (timestamp::local_timestamp) without offset.
QString format_received_at(const QString& date_value);

} // namespace mail
