#pragma once

#include "timestamp/local_timestamp.h"

#include <QString>

// Text conventions shared by every store operation.
namespace store {

// Removes leading and trailing white space in the Unicode sense (the ideographic space U+3000 included).
QString trimmed(const QString& text);

// Unicode lower-casing (full case mapping, locale independent). Used on both sides of every comparison
// that ignores letter case; SQLite's own comparisons stay exact.
QString folded(const QString& text);

// Local time as YYYY-MM-DDTHH:MM:SS.ffffff without zone; the fraction is left out when it is zero.
using timestamp::local_timestamp;

// UIDs are kept as decimal text in the uid columns, the way the server's numbers have always been written.
QString uid_text(quint64 uid);
// The number of a uid column's text; 0 for text that is no decimal number (never written by the fetch).
quint64 uid_from_text(const QString& text);

} // namespace store
