#pragma once

#include <QString>
#include <QStringList>

// A small HTML tokenizer and the text extractor built on it. Stateless functions; any thread may call.
namespace mail {

// Receives what the tokenizer reports: tag names in lower case, text with character references decoded
// (the content of script and style elements as it stands). Comments and declarations give nothing; a
// self-closing tag gives a start tag and then an end tag.
class HtmlTokenHandler
{
public:
    virtual ~HtmlTokenHandler() = default;
    virtual void start_tag(const QString& name) = 0;
    virtual void end_tag(const QString& name) = 0;
    virtual void text(const QString& text) = 0;
};

// Feeds the whole document to the handler. Malformed markup never fails: a "<" that starts no tag is text.
void tokenize_html(const QString& html, HtmlTokenHandler& handler);

// Decodes character references as HTML5 does: named (full table, legacy names without ";"), decimal and
// hexadecimal.
QString unescape_html(const QString& text);

// Collects the text of a document: head, style and script are skipped, block tags give line breaks.
class HtmlTextExtractor : public HtmlTokenHandler
{
public:
    void start_tag(const QString& name) override;
    void end_tag(const QString& name) override;
    void text(const QString& text) override;

    // The pieces joined, trailing white space of each line removed, runs of empty lines made one, and the
    // whole trimmed.
    QString get_text() const;

private:
    QStringList m_pieces;
    QString m_skipping; // one slot: a later head/style/script start replaces an earlier one
};

// Plain text of an HTML document (a new extractor per call).
QString html_to_text(const QString& html);

} // namespace mail
