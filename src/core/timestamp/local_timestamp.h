#pragma once

#include <QString>

// The local timestamp text, kept apart from the store so that the mail decoder can write it too (a
// message without a readable Date gets the time of the fetch) without depending on the store.
namespace timestamp {

// Local time as YYYY-MM-DDTHH:MM:SS.ffffff without zone; the fraction is left out when it is zero.
QString local_timestamp();

} // namespace timestamp
