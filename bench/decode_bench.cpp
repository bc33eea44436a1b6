// Message decoding throughput over a generated set of Japanese mail: the whole-message decode that the
// second fetch phase runs on every permitted message, the header-block decode of the first phase and
// the reading pane's HTML body and attachment list. Baselines in the same run: one plain pass over the
// bytes (a line count after a copy) and GMime's bare parse of the same bytes without any decoding.
// The first phase is measured a second time over the 5,000 header blocks of the generated bench
// mailbox, read directly beside the GMime parse it replaced.

#include "bench_mailbox.h"
#include "mail/header_fields.h"
#include "mail/mail_date.h"
#include "mail/mime_decode.h"
#include "mail/rfc2047.h"

#include <QStringEncoder>
#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <gmime/gmime.h>
#include <random>
#include <tuple>
#include <vector>

namespace {

const char* const WORDS[] = {
    "お世話になっております。",
    "ご確認のほど",
    "よろしくお願いいたします。",
    "本日の会議について",
    "添付の資料をご覧ください。",
    "来週の予定",
    "請求書を送付します。",
    "納品日",
    "打ち合わせ",
    "プロジェクト",
    "進捗報告",
    "ご連絡",
    "変更点",
    "担当者",
    "お問い合わせ",
    "株式会社",
    "見積書",
    "schedule",
    "meeting",
    "report",
    "今月",
    "先日は",
    "ありがとうございました。",
    "以下の通り",
    "ご検討",
    "不具合",
    "対応",
    "完了しました。",
    "東京都千代田区",
    "髙橋",
    "ｶﾀｶﾅ",
};

// The kinds of Japanese mail in the set, each a sixth of it.
enum Kind { ISO2022JP_7BIT, SJIS_BASE64, EUCJP_QP, UTF8_ALTERNATIVE_HTML, MIXED_ATTACHMENTS, UTF8_8BIT };
constexpr int KINDS = 6;
const char* const KIND_NAMES[KINDS] = {"iso-2022-jp 7bit",       "shift_jis base64",        "euc-jp qp",
                                       "utf-8 alternative+html", "iso-2022-jp+attachments", "utf-8 8bit"};

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Lines of about 30 characters of Japanese (and a little English) text, `chars` characters in all.
QString japanese_text(std::mt19937& random, qsizetype chars)
{
    QString text;
    qsizetype line = 0;
    while (text.size() < chars) {
        const QString word = QString::fromUtf8(WORDS[random() % std::size(WORDS)]);
        text += word;
        line += word.size();
        if (line > 30) {
            text += u'\n';
            line = 0;
        }
    }
    return text + u'\n';
}

// ISO-2022-JP is stateful: every line goes back to ASCII before its line break, as mail requires.
QByteArray encode(const QString& text, const char* charset)
{
    QByteArray out;
    for (const QString& line : text.split(u'\n')) {
        QStringEncoder encoder(charset);
        QByteArray bytes = encoder(line);
        if (bytes.contains('\x1b') && !bytes.endsWith("\x1b(B"))
            bytes += "\x1b(B";
        out += bytes + "\r\n";
    }
    return out;
}

QByteArray base64_lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

QByteArray quoted_printable(const QByteArray& data)
{
    QByteArray out;
    int column = 0;
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            continue;
        if (c == '\n') {
            out += "\r\n";
            column = 0;
            continue;
        }
        const QByteArray piece = (byte >= 33 && byte <= 126 && c != '=') || c == ' '
                                     ? QByteArray(1, c)
                                     : "=" + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += int(piece.size());
    }
    return out;
}

QByteArray encoded_word(const QString& text, const char* charset)
{
    QByteArray bytes = encode(text, charset);
    bytes.chop(2);
    return QByteArray("=?") + charset + "?B?" + bytes.toBase64() + "?=";
}

QByteArray header(std::mt19937& random, int n, const QByteArray& subject, const QByteArray& content_type)
{
    return crlf("From: " + encoded_word(QStringLiteral("山田 太郎"), "ISO-2022-JP") + " <taro" +
                QByteArray::number(n) + "@example.co.jp>\nTo: hanako@example.jp\nSubject: " + subject +
                "\nDate: Mon, " + QByteArray::number(1 + random() % 28) +
                " Apr 2025 09:15:00 +0900\nMessage-ID: <" + QByteArray::number(n) +
                "@mail.example.co.jp>\nMIME-Version: 1.0\nContent-Type: " + content_type + "\n");
}

// Encoded bytes per character of body text, to aim each message at its size.
const double BYTES_PER_CHAR[KINDS] = {2.1, 2.8, 6.0, 13.0, 2.1, 3.0};

QByteArray make_message(Kind kind, std::mt19937& random, int n)
{
    // 2 to 50 KB; the attachments of the mixed kind come on top of a short text.
    const qsizetype target = 2048 + qsizetype(random() % (48 * 1024));
    const qsizetype chars = kind == MIXED_ATTACHMENTS ? 400 + qsizetype(random() % 1600)
                                                      : qsizetype(double(target) / BYTES_PER_CHAR[kind]);
    const QString body = japanese_text(random, chars);
    const QString subject = QStringLiteral("【ご確認】") + japanese_text(random, 12).trimmed();
    switch (kind) {
    case ISO2022JP_7BIT:
        return header(random, n, encoded_word(subject, "ISO-2022-JP"), "text/plain; charset=ISO-2022-JP") +
               "Content-Transfer-Encoding: 7bit\r\n\r\n" + encode(body, "ISO-2022-JP");
    case SJIS_BASE64:
        return header(random, n, encoded_word(subject, "Shift_JIS"), "text/plain; charset=Shift_JIS") +
               "Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(encode(body, "Shift_JIS"));
    case EUCJP_QP:
        return header(random, n, encoded_word(subject, "EUC-JP"), "text/plain; charset=EUC-JP") +
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
               quoted_printable(encode(body, "EUC-JP"));
    case UTF8_ALTERNATIVE_HTML: {
        QString html = QStringLiteral("<html><head><style>p{margin:0}</style></head><body>");
        for (const QString& line : body.split(u'\n'))
            html += QStringLiteral("<p onclick=\"track()\">%1&nbsp;&amp;</p>\n").arg(line);
        html += QStringLiteral("<script>track();</script></body></html>\n");
        return header(random, n, encoded_word(subject, "UTF-8"), "multipart/alternative; boundary=\"alt\"") +
               crlf("\n--alt\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: "
                    "base64\n\n") +
               base64_lines(body.toUtf8()) +
               crlf("--alt\nContent-Type: text/html; charset=UTF-8\nContent-Transfer-Encoding: "
                    "quoted-printable\n\n") +
               quoted_printable(html.toUtf8()) + crlf("\n--alt--\n");
    }
    case MIXED_ATTACHMENTS: {
        QByteArray raw =
            header(random, n, encoded_word(subject, "ISO-2022-JP"), "multipart/mixed; boundary=\"mix\"") +
            crlf("\n--mix\nContent-Type: text/plain; charset=ISO-2022-JP\n\n") + encode(body, "ISO-2022-JP");
        for (int i = 0; i < 1 + int(random() % 3); ++i) {
            QByteArray data(1024 + qsizetype(random() % 10240), '\0');
            for (char& c : data)
                c = char(random());
            raw += crlf("--mix\nContent-Type: application/pdf; name=\"" +
                        encoded_word(QStringLiteral("見積書%1.pdf").arg(i), "ISO-2022-JP") +
                        "\"\nContent-Disposition: attachment; filename*=UTF-8''%E8%A6%8B%E7%A9%8D%E6%9B%B8" +
                        QByteArray::number(i) + ".pdf\nContent-Transfer-Encoding: base64\n\n") +
                   base64_lines(data);
        }
        return raw + crlf("--mix--\n");
    }
    case UTF8_8BIT:
        return header(random, n, subject.toUtf8(), "text/plain; charset=UTF-8") +
               "Content-Transfer-Encoding: 8bit\r\n\r\n" + crlf(body.toUtf8());
    }
    return {};
}

struct MessageSet
{
    std::vector<QByteArray> messages;
    std::vector<QByteArray> headers; // each message's header block, up to and including the blank line
    qint64 bytes = 0;
    qint64 header_bytes = 0;
    qsizetype smallest = 0;
    qsizetype largest = 0;
};

// 240 messages (40 of each kind) or the 40 of one kind; the same bytes on every run.
const MessageSet& message_set(int kind)
{
    static std::vector<MessageSet> sets(KINDS + 1);
    MessageSet& set = sets[size_t(kind < 0 ? KINDS : kind)];
    if (!set.messages.empty())
        return set;
    std::mt19937 random(20250403);
    for (int n = 0; n < 40 * KINDS; ++n) {
        const QByteArray raw = make_message(Kind(n % KINDS), random, n);
        if (kind >= 0 && n % KINDS != kind)
            continue;
        set.messages.push_back(raw);
        set.headers.push_back(raw.left(raw.indexOf("\r\n\r\n") + 4));
        set.bytes += raw.size();
        set.smallest = set.smallest == 0 ? raw.size() : std::min(set.smallest, raw.size());
        set.largest = std::max(set.largest, raw.size());
        set.header_bytes += set.headers.back().size();
    }
    return set;
}

void report(benchmark::State& state, const MessageSet& set, qint64 bytes)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["messages"] = double(set.messages.size());
    state.counters["avg_KB"] = double(set.bytes) / double(set.messages.size()) / 1024.0;
    state.counters["min_KB"] = double(set.smallest) / 1024.0;
    state.counters["max_KB"] = double(set.largest) / 1024.0;
}

void BM_scan_bytes(benchmark::State& state)
{
    const MessageSet& set = message_set(-1);
    std::vector<char> copy(size_t(set.largest));
    for (auto _ : state) {
        qint64 lines = 0;
        for (const QByteArray& raw : set.messages) {
            std::memcpy(copy.data(), raw.constData(), size_t(raw.size()));
            for (qsizetype i = 0; i < raw.size(); ++i)
                lines += copy[size_t(i)] == '\n';
        }
        benchmark::DoNotOptimize(lines);
    }
    report(state, set, set.bytes);
}
BENCHMARK(BM_scan_bytes)->Unit(benchmark::kMillisecond);

void BM_gmime_bare_parse(benchmark::State& state)
{
    const MessageSet& set = message_set(-1);
    g_mime_init();
    for (auto _ : state) {
        for (const QByteArray& raw : set.messages) {
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            benchmark::DoNotOptimize(message);
            g_object_unref(message);
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    report(state, set, set.bytes);
}
BENCHMARK(BM_gmime_bare_parse)->Unit(benchmark::kMillisecond);

// Argument: the kind of mail, or -1 for the whole mixed set.
void BM_decode_message(benchmark::State& state)
{
    const MessageSet& set = message_set(int(state.range(0)));
    for (auto _ : state) {
        for (const QByteArray& raw : set.messages)
            benchmark::DoNotOptimize(mail::decode_message(QStringLiteral("1"), raw));
    }
    report(state, set, set.bytes);
    state.SetLabel(state.range(0) < 0 ? "all kinds" : KIND_NAMES[state.range(0)]);
}
BENCHMARK(BM_decode_message)->DenseRange(-1, KINDS - 1)->Unit(benchmark::kMillisecond);

void BM_decode_header_block(benchmark::State& state)
{
    const MessageSet& set = message_set(-1);
    for (auto _ : state) {
        for (const QByteArray& header : set.headers)
            benchmark::DoNotOptimize(mail::decode_header_block(header));
    }
    report(state, set, set.header_bytes);
    state.counters["headers_per_s"] =
        benchmark::Counter(double(set.headers.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_decode_header_block)->Unit(benchmark::kMillisecond);

// The header blocks of the bench mailbox, as the server sends them for BODY.PEEK[HEADER].
struct HeaderSet
{
    std::vector<QByteArray> headers;
    qint64 bytes = 0;
};

const HeaderSet& mailbox_headers()
{
    static HeaderSet set;
    if (!set.headers.empty())
        return set;
    const bench::MailboxShape shape;
    for (int i = 0; i < shape.messages; ++i) {
        const QByteArray raw = bench::make_message(shape, i);
        set.headers.push_back(raw.left(raw.indexOf("\r\n\r\n") + 4));
        set.bytes += set.headers.back().size();
    }
    return set;
}

void report_headers(benchmark::State& state, const HeaderSet& set)
{
    state.SetBytesProcessed(state.iterations() * set.bytes);
    state.counters["headers"] = double(set.headers.size());
    state.counters["avg_KB"] = double(set.bytes) / double(set.headers.size()) / 1024.0;
    state.counters["headers_per_s"] =
        benchmark::Counter(double(set.headers.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// The first phase as it was: a GMime message built from each header block, its fields decoded.
mail::HeaderSummary gmime_header_summary(const QByteArray& header)
{
    const mail::ParsedMessage message(header);
    mail::HeaderSummary summary;
    std::tie(summary.sender_name, summary.sender_address) =
        mail::split_sender(message.header("From").value_or(QByteArray()));
    summary.subject = mail::decode_header_value(message.header("Subject").value_or(QByteArray()));
    summary.received_at =
        mail::format_received_at(mail::decode_8bit_header(message.header("Date").value_or(QByteArray())));
    return summary;
}

void BM_mailbox_headers_gmime(benchmark::State& state)
{
    const HeaderSet& set = mailbox_headers();
    for (auto _ : state) {
        for (const QByteArray& header : set.headers)
            benchmark::DoNotOptimize(gmime_header_summary(header));
    }
    report_headers(state, set);
}
BENCHMARK(BM_mailbox_headers_gmime)->Unit(benchmark::kMillisecond);

// The first phase now: the fields read directly, then decoded the same way.
void BM_mailbox_headers_direct(benchmark::State& state)
{
    const HeaderSet& set = mailbox_headers();
    for (auto _ : state) {
        for (const QByteArray& header : set.headers)
            benchmark::DoNotOptimize(mail::decode_header_block(header));
    }
    report_headers(state, set);
}
BENCHMARK(BM_mailbox_headers_direct)->Unit(benchmark::kMillisecond);

// The reading of the fields alone, without decoding them: what the direct reader itself costs.
void BM_mailbox_header_fields_only(benchmark::State& state)
{
    const HeaderSet& set = mailbox_headers();
    for (auto _ : state) {
        for (const QByteArray& header : set.headers)
            benchmark::DoNotOptimize(mail::read_header_fields(header));
    }
    report_headers(state, set);
}
BENCHMARK(BM_mailbox_header_fields_only)->Unit(benchmark::kMillisecond);

// What opening a message in the reading pane costs besides the stored fields.
void BM_html_body_and_attachments(benchmark::State& state)
{
    const MessageSet& set = message_set(-1);
    for (auto _ : state) {
        for (const QByteArray& raw : set.messages) {
            benchmark::DoNotOptimize(mail::get_html_body(raw));
            benchmark::DoNotOptimize(mail::get_attachments(raw));
        }
    }
    report(state, set, set.bytes);
}
BENCHMARK(BM_html_body_and_attachments)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
