// Decodes the input as a whole message (as the second fetch phase stores it, through the MIME parser)
// and as a header block (the first phase, read directly), and runs the HTML body and attachment
// extraction the reading pane uses. None of these may throw on any input, and both phases must read the
// same header; the sanitizers catch memory faults and undefined behaviour, and a run that takes too long
// is reported by the fuzzer as a time-out.

#include "mail/mime_decode.h"

#include <QtGlobal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The MIME parser loses the header when a field name or a first mbox line outgrows its read buffer of
// about 4 KB; the direct reader has no such limit, so inputs with lines that long are not compared.
bool has_long_line(const QByteArray& raw)
{
    qsizetype start = 0;
    while (start < raw.size()) {
        qsizetype end = raw.indexOf('\n', start);
        if (end < 0)
            end = raw.size();
        if (end - start >= 4000)
            return true;
        start = end + 1;
    }
    return false;
}

// Unknown charsets log a WARNING line per message; at fuzzing speed that is only noise.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const mail::MailMessage mail = mail::decode_message(QStringLiteral("1"), raw);
    check(mail.raw_bytes == raw, "the raw message is kept unchanged");
    const mail::HeaderSummary header = mail::decode_header_block(raw);
    if (!has_long_line(raw)) {
        // The date is left out: a message without a readable Date gets the current time, to the
        // microsecond. The fields themselves are compared as they stand, Date included.
        check(header.subject == mail.subject && header.sender_address == mail.sender_address &&
                  header.sender_name == mail.sender_name,
              "the header block decodes as the whole message's header");
        const mail::HeaderFields direct = mail::read_header_fields(raw);
        const mail::HeaderFields parsed = mail::header_fields(mail::ParsedMessage(raw));
        check(direct.from == parsed.from && direct.subject == parsed.subject && direct.date == parsed.date,
              "the direct reader gives the fields the MIME parser gives");
    }
    (void)mail::get_html_body(raw);
    const QList<mail::Attachment> attachments = mail::get_attachments(raw);
    check(mail.has_attachments == !attachments.isEmpty(), "the attachment flag matches the list");
    return 0;
}
