/*
 * Turns raw Authentication-Results values into a verdict on a sender and that verdict into
 * Japanese sentences. A value is cut into tokens, the tokens are grouped into parts at each ";",
 * and each part is read as one result or dropped. The verdict step walks the fields from the top,
 * gathers one word each for DMARC, SPF and DKIM, and writes them as a "method=result" list. The
 * sentence step reads that same list back, so the two must keep to one format. Nothing is kept
 * between calls.
 */
#include "mail/auth_results.h"

#include <QStringList>
#include <optional>
#include <utility>

namespace mail {

namespace {

// A token of a field value once the comments are gone: a word, a quoted string's text, or one of the
// separators ";", "=" and "/".
struct Token
{
    QString text;
    // Tells a real ";" from a quoted string whose text happens to be ";", so quoted text never
    // splits a field.
    bool separator = false;

    bool is(char c) const { return separator && text.size() == 1 && text.at(0) == QLatin1Char(c); }
};

bool is_space(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Comments nest and take quoted pairs; a quoted string's text loses its quotes and backslashes.
std::vector<Token> tokenize(const QString& value)
{
    std::vector<Token> tokens;
    QString word;
    const auto end_word = [&] {
        if (!word.isEmpty())
            tokens.push_back({std::exchange(word, QString()), false});
    };
    int depth = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (depth > 0) {
            // Skips the escaped character, so "\)" inside a comment does not close it.
            if (c == u'\\')
                ++i;
            else if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            continue;
        }
        if (c == u'(') {
            // A comment separates words as a blank does: "a(b)c" gives "a" and "c".
            end_word();
            depth = 1;
        } else if (c == u'"') {
            end_word();
            QString quoted;
            // Stops on the closing quote, which the outer loop's increment then passes. Without a
            // closing quote the text runs to the end of the value.
            for (++i; i < value.size() && value.at(i) != u'"'; ++i) {
                if (value.at(i) == u'\\' && i + 1 < value.size())
                    ++i;
                quoted.append(value.at(i));
            }
            tokens.push_back({quoted, false});
        } else if (c == u';' || c == u'=' || c == u'/') {
            end_word();
            tokens.push_back({QString(c), true});
        } else if (is_space(c)) {
            end_word();
        } else {
            word.append(c);
        }
    }
    end_word();
    return tokens;
}

// "method [/ version] = result [reason = value] [ptype.property = value ...]"; nothing for "none" or
// anything that does not begin with a method and its result.
std::optional<AuthResult> read_result(const std::vector<Token>& part)
{
    std::size_t at = 0;
    const auto word_at = [&](std::size_t i) { return i < part.size() && !part[i].separator; };
    if (!word_at(at))
        return std::nullopt;
    AuthResult result;
    result.method = part[at++].text.toLower();
    // "dkim/1=pass" continues at the "=". If the part ends after the slash, this index lies past
    // the end, which the bounds check below catches before any access.
    if (at < part.size() && part[at].is('/'))
        at += 2; // the method's version
    if (at >= part.size() || !part[at].is('=') || !word_at(at + 1))
        return std::nullopt;
    result.result = part[at + 1].text.toLower();
    at += 2;
    // Takes three tokens at a time, name, "=" and value, and stops at the first group of another
    // shape; the properties read so far are kept. "header.d" is a single token because a dot is no
    // separator.
    while (at + 2 < part.size()) {
        if (!word_at(at) || !part[at + 1].is('=') || !word_at(at + 2))
            break;
        result.properties.emplace_back(part[at].text.toLower(), part[at + 2].text);
        at += 3;
    }
    return result;
}

// The domain of an address or of a DKIM "header.i" ("@example.com"), lower-cased.
QString domain_of(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    // Text without an "@" is taken as a domain already.
    return (at < 0 ? address : address.mid(at + 1)).trimmed().toLower();
}

// Relaxed alignment: the signing domain is the From domain or a parent domain of it.
bool aligned(const QString& from_domain, const QString& signing_domain)
{
    if (from_domain.isEmpty() || signing_domain.isEmpty())
        return false;
    // The added dot keeps the match on a label boundary: signer "example.com" covers
    // "mail.example.com" but not "badexample.com". A signer below the From domain does not align.
    return from_domain == signing_domain || from_domain.endsWith(u'.' + signing_domain);
}

// Results that leave the decision to SPF and DKIM; an empty string means that no DMARC result was
// found.
bool no_dmarc_result(const QString& result)
{
    return result.isEmpty() || result == u"none" || result == u"temperror" || result == u"permerror";
}

} // namespace

QString AuthResult::property(const QString& name) const
{
    for (const auto& [key, value] : properties) {
        if (key == name)
            return value;
    }
    return QString();
}

AuthResultsField parse_authentication_results(const QByteArray& value)
{
    const std::vector<Token> tokens = tokenize(QString::fromUtf8(value));
    // Starts with one empty part, so front() is valid even for an empty value.
    std::vector<std::vector<Token>> parts(1);
    for (const Token& token : tokens) {
        if (token.is(';'))
            parts.emplace_back();
        else
            parts.back().push_back(token);
    }
    AuthResultsField field;
    std::size_t first_result = 1;
    const std::vector<Token>& head = parts.front();
    // In "spf=pass; ..." the second token is "=", in "mx.example.com 1; ..." it is the version, so
    // only the first begins with a result.
    const bool head_is_result = head.size() > 1 && head[1].is('=');
    if (head_is_result)
        first_result = 0; // no authserv-id: the field begins with its first result
    else if (!head.empty() && !head.front().separator)
        field.authserv_id = head.front().text.toLower(); // a version number may follow
    for (std::size_t i = first_result; i < parts.size(); ++i) {
        if (std::optional<AuthResult> result = read_result(parts[i]))
            field.results.push_back(std::move(*result));
    }
    return field;
}

QString top_authserv_id(const std::vector<QByteArray>& fields)
{
    return fields.empty() ? QString() : parse_authentication_results(fields.front()).authserv_id;
}

AuthVerdict judge_sender(const std::vector<QByteArray>& fields, const QString& authserv_id,
                         const QString& from_address)
{
    const QString own = authserv_id.trimmed().toLower();
    // Must come before the loop: an empty id would equal that of a field which names none.
    if (own.isEmpty())
        return {};
    QString dmarc;
    QString spf;
    QString dkim;
    bool dkim_aligned_pass = false;
    const QString from_domain = domain_of(from_address);
    for (const QByteArray& value : fields) {
        const AuthResultsField field = parse_authentication_results(value);
        // Ends the run instead of skipping the field, so a field lower down is ignored even if it
        // carries the right id.
        if (field.authserv_id != own)
            break;
        for (const AuthResult& result : field.results) {
            if (result.method == u"dmarc" && dmarc.isEmpty()) {
                dmarc = result.result;
            } else if (result.method == u"spf" && spf.isEmpty()) {
                spf = result.result;
            } else if (result.method == u"dkim") {
                QString signer = result.property(QStringLiteral("header.d"));
                if (signer.isEmpty())
                    signer = domain_of(result.property(QStringLiteral("header.i")));
                // A pass counts only when the signer aligns with the From domain.
                const bool pass = result.result == u"pass" && aligned(from_domain, signer.toLower());
                dkim_aligned_pass = dkim_aligned_pass || pass;
                // The first result sets the word and only an aligned pass replaces it. With From
                // example.com, a pass by example.net gives "none", and a later pass by example.com
                // turns it into "pass"; a failure after that changes nothing.
                if (dkim.isEmpty() || pass)
                    dkim = pass || result.result != u"pass" ? result.result : QStringLiteral("none");
            }
        }
    }
    if (dmarc.isEmpty() && spf.isEmpty() && dkim.isEmpty())
        return {};
    QStringList found;
    if (!dmarc.isEmpty())
        found << QStringLiteral("dmarc=") + dmarc;
    if (!spf.isEmpty())
        found << QStringLiteral("spf=") + spf;
    // Listed even when no DKIM result was found, so a lone SPF pass gives "spf=pass dkim=none".
    found << QStringLiteral("dkim=") + (dkim.isEmpty() ? QStringLiteral("none") : dkim);
    AuthVerdict verdict{AuthVerdict::Kind::Passed, found.join(u' ')};
    const bool spf_failed = spf == u"fail" || spf == u"softfail";
    // A DMARC failure decides alone. "spf=softfail dkim=pass" stays Passed through the aligned
    // signature, and "dmarc=pass spf=fail" stays Passed because DMARC gave a result. Passed
    // therefore means only that neither condition held: "spf=none dkim=none" gets it too.
    if (dmarc == u"fail" || (no_dmarc_result(dmarc) && spf_failed && !dkim_aligned_pass))
        verdict.kind = AuthVerdict::Kind::Suspect;
    return verdict;
}

QString auth_summary_words(const QString& summary)
{
    QStringList sentences;
    // The branches run from particular to general: the catch-all for DKIM must follow its "pass"
    // and "none" cases, and the last branch words whatever remains, such as "dmarc=none".
    for (const QString& item : summary.split(u' ', Qt::SkipEmptyParts)) {
        const QString method = item.section(u'=', 0, 0);
        const QString result = item.section(u'=', 1);
        if (method == u"dmarc" && result == u"fail")
            sentences << QStringLiteral("差出人のドメインの認証に失敗しました（DMARC）。");
        else if (method == u"dmarc" && result == u"pass")
            sentences << QStringLiteral("差出人のドメインの認証に成功しました（DMARC）。");
        else if (method == u"spf" && result == u"fail")
            sentences << QStringLiteral("送信サーバーは差出人のドメインに認められていません（SPF）。");
        else if (method == u"spf" && result == u"softfail")
            sentences << QStringLiteral("送信サーバーは差出人のドメインに認められていないようです（SPF）。");
        else if (method == u"spf" && result == u"pass")
            sentences << QStringLiteral("送信サーバーは差出人のドメインに認められています（SPF）。");
        else if (method == u"dkim" && result == u"pass")
            sentences << QStringLiteral("差出人のドメインの電子署名は正しいものでした（DKIM）。");
        else if (method == u"dkim" && result == u"none")
            sentences << QStringLiteral("差出人のドメインの電子署名がありません（DKIM）。");
        else if (method == u"dkim")
            sentences << QStringLiteral("電子署名を確かめられませんでした（DKIM: %1）。").arg(result);
        else
            sentences << QStringLiteral("%1 の判定は %2 でした。").arg(method.toUpper(), result);
    }
    return sentences.join(u'\n');
}

} // namespace mail
