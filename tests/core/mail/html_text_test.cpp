/*
 * Checks the HTML reader with tables of rows at three levels: the events the tokenizer reports,
 * the decoding of character references, and the plain text made from whole markup. Each row runs
 * as its own named test through a parameterized fixture without state. For the tokenizer, a
 * handler turns the callbacks into one flat list of strings, so a single comparison covers kind,
 * content and order. The last test takes its expectations from a JSON table in the test data
 * instead of from rows.
 */
#include "mail/html_text.h"
#include "support/qt_print.h"
#include "support/test_data.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using mail::html_to_text;

namespace {

// Records every event as "<name", "</name" or "text".
class Recorder : public mail::HtmlTokenHandler
{
public:
    void start_tag(const QString& name) override { events.append("<" + name); }
    void end_tag(const QString& name) override { events.append("</" + name); }
    void text(const QString& text) override { events.append(text); }
    // Text is stored bare, so text that begins with "<" looks like a start tag here: the one
    // string expected for the row of decoded references is a text event.
    QStringList events;
};

struct TokenCase
{
    // Becomes the test's name, so it must be unique within the table and hold only letters, digits
    // and underscores.
    const char* name;
    QString html;
    QStringList events;
};

// Text must arrive unsplit: "a < b" is one event although a "<" stands in the middle. A
// self-closing tag reports both a start and an end, which is why <br/> later gives an empty line
// where <br> gives one break.
const TokenCase TOKEN_CASES[] = {
    {"names_lower_cased", "<P>a</P>", {"<p", "a", "</p"}},
    {"attributes_skipped_quoted_gt_inside", "<a href=\"x>y\" title='>'>t</a>", {"<a", "t", "</a"}},
    {"self_closing_is_start_and_end", "a<br/>b", {"a", "<br", "</br", "b"}},
    {"comment_dropped", "a<!-- <p> -->b", {"a", "b"}},
    {"declaration_dropped", "<!DOCTYPE html>x", {"x"}},
    {"processing_instruction_dropped", "<?xml version=\"1.0\"?>x", {"x"}},
    {"script_content_is_text_undecoded",
     "<script>if (a<b) &amp;</script>",
     {"<script", "if (a<b) &amp;", "</script"}},
    {"style_end_tag_any_case", "<style>p{}</STYLE>x", {"<style", "p{}", "</style", "x"}},
    {"lone_lt_is_text", "a < b", {"a < b"}},
    {"unterminated_tag_is_text", "a <div", {"a <div"}},
    {"empty_end_tag_dropped", "a</>b", {"a", "b"}},
    {"references_decoded", "&lt;&#65;&#x42;&nbsp;&hellip;", {u"<AB\u00a0…"_qs}},
};

class HtmlTokens : public testing::TestWithParam<TokenCase>
{
};

TEST_P(HtmlTokens, reports_events)
{
    Recorder recorder;
    mail::tokenize_html(GetParam().html, recorder);
    EXPECT_EQ(recorder.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(HtmlText, HtmlTokens, testing::ValuesIn(TOKEN_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

struct UnescapeCase
{
    const char* name;
    QString text;
    QString unescaped;
};

// A name without its semicolon matches by the longest known prefix: "&notit;" decodes "&not" and
// leaves "it;". Numbers 128 to 159 are read as Windows-1252, so 150 (hex 96) is an en dash and not
// a control character.
const UnescapeCase UNESCAPE_CASES[] = {
    {"named", "&amp;&quot;&copy;", u"&\"©"_qs},
    {"legacy_without_semicolon", "&copy2024 &amp", u"©2024 &"_qs},
    {"longest_legacy_prefix", "&notit;", u"¬it;"_qs},
    {"two_code_points", "&NotEqualTilde;", u"\u2242\u0338"_qs},
    {"unknown_name_kept", "&bogus; &", "&bogus; &"},
    {"decimal_and_hex", "&#26085;&#x672C;", u"日本"_qs},
    {"c1_range_is_windows_1252", "&#150;&#x80;", u"–€"_qs},
    {"null_and_out_of_range_replaced", "&#0;&#x110000;&#xD800;", u"\uFFFD\uFFFD\uFFFD"_qs},
    {"huge_number_replaced", "&#99999999999999999999;", u"\uFFFD"_qs},
    {"noncharacter_dropped", "a&#xFFFF;b", "ab"},
    {"hash_without_digits_kept", "&#;&#x;", "&#;&#x;"},
};

class Unescape : public testing::TestWithParam<UnescapeCase>
{
};

TEST_P(Unescape, decodes_references)
{
    EXPECT_EQ(mail::unescape_html(GetParam().text), GetParam().unescaped);
}

INSTANTIATE_TEST_SUITE_P(HtmlText, Unescape, testing::ValuesIn(UNESCAPE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

struct TextCase
{
    const char* name;
    QString html;
    QString text;
};

// However many empty blocks lie between two pieces of text, at most one empty line remains, and
// none at either end.
const TextCase TEXT_CASES[] = {
    {"self_closing_br_gives_empty_line", "a<br/>b", "a\n\nb"},
    {"plain_br_gives_one_break", "a<br>b", "a\nb"},
    {"table_cells_separated_by_empty_line", "<table><tr><td>1</td><td>2</td></tr></table>", "1\n\n2"},
    // The one skipping slot: a style that ends inside head empties it, so the title after it is text.
    {"style_before_title_yields_title", "<html><head><style>p{}</style><title>T</title></head><body>B</body>",
     "TB"},
    {"title_before_style_yields_none", "<html><head><title>T</title><style>p{}</style></head><body>B</body>",
     "B"},
    {"script_skipped", "<p>a</p><script>var x = '<p>';</script><p>b</p>", "a\n\nb"},
    {"empty_lines_collapsed", "a<p></p><p></p><p></p><div></div>b", "a\n\nb"},
    {"markup_only_is_empty", "<html><body><div><br></div></body></html>", ""},
    {"trailing_white_space_removed_leading_kept", "<p>  a \u00a0\u3000</p><p>\tb</p>", "a\n\n\tb"},
    {"nbsp_reference_is_no_break_space_inside_line", "a&nbsp;b", u"a\u00a0b"_qs},
    {"crlf_and_separators_are_line_breaks", "a\r\nb\u2028c", "a\nb\nc"},
    {"inline_tags_join_text", "<b>bo</b><i>ld</i>", "bold"},
    {"japanese_text", "<div>こんにちは</div><div>世界</div>", u"こんにちは\n\n世界"_qs},
};

class HtmlToText : public testing::TestWithParam<TextCase>
{
};

TEST_P(HtmlToText, extracts_text)
{
    EXPECT_EQ(html_to_text(GetParam().html), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(HtmlText, HtmlToText, testing::ValuesIn(TEXT_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// The generated table against a copy of the WHATWG table.
TEST(HtmlText, every_reference_of_the_whatwg_table_decodes)
{
    const QJsonObject table = QJsonDocument::fromJson(test_support::test_data("html/entities.json")).object();
    // A table that does not parse gives an empty object, and the loop below would then pass
    // without checking anything.
    ASSERT_GT(table.size(), 2000);
    for (auto it = table.begin(); it != table.end(); ++it)
        EXPECT_EQ(mail::unescape_html(it.key()), it.value().toObject().value("characters").toString())
            << it.key().toStdString();
}

} // namespace
