#include "store/csv.h"

#include "store/store_error.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <memory>
#include <optional>
#include <string>
#include <unicode/ucnv.h>

namespace store {

namespace {

const QByteArray BOM("\xEF\xBB\xBF");

bool needs_quotes(const QString& field)
{
    for (const QChar c : field) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    }
    return false;
}

bool looks_like_formula(const QString& field)
{
    if (field.isEmpty())
        return false;
    const QChar first = field.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
           first == u'\r';
}

struct ConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Windows-31J, the code page Japanese Windows programs export in; ICU's table for it.
constexpr const char* CP932 = "ibm-943_P15A-2003";

// Strict: any byte sequence the code page does not define fails the whole decoding. ICU's table gives C1
// controls and U+F8F0 to U+F8F3 for single bytes that Windows leaves undefined; those fail as well.
std::optional<QString> decode_cp932(const QByteArray& bytes)
{
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(CP932, &error));
    if (U_FAILURE(error))
        return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error))
        return std::nullopt;
    std::u16string out(size_t(bytes.size()) + 16, u'\0');
    const int32_t length =
        ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                      bytes.constData(), int32_t(bytes.size()), &error);
    if (U_FAILURE(error))
        return std::nullopt;
    QString text = QString::fromUtf16(out.data(), length);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x80 && u <= 0x9f) || (u >= 0xf8f0 && u <= 0xf8f3))
            return std::nullopt;
    }
    return text;
}

} // namespace

QByteArray csv_encode(const std::vector<QStringList>& rows, CsvGuard guard)
{
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            QString field = row.at(i);
            if (guard == CsvGuard::Formula && looks_like_formula(field))
                field.prepend(u'\'');
            if (needs_quotes(field)) {
                field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
                text += u'"' + field + u'"';
            } else {
                text += field;
            }
        }
        text += QStringLiteral("\r\n");
    }
    return BOM + text.toUtf8();
}

std::vector<QStringList> csv_decode(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith(BOM))
        view = view.sliced(BOM.size());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(view);
    if (decoder.hasError())
        throw StoreError(QStringLiteral("CSVファイルがUTF-8として読めません"));
    return csv_parse(text);
}

std::vector<QStringList> csv_decode_utf8_or_cp932(const QByteArray& bytes)
{
    try {
        return csv_decode(bytes);
    } catch (const StoreError&) {
        // not UTF-8, or not CSV as UTF-8: the Japanese code page is tried from the start
    }
    const std::optional<QString> text = decode_cp932(bytes);
    if (!text)
        throw StoreError(QStringLiteral("CSVファイルがUTF-8としてもShift_JIS（CP932）としても読めません"));
    return csv_parse(*text);
}

std::vector<QStringList> csv_parse(const QString& text)
{
    // A NUL would cut the text short wherever it is handed on as a C string, and no address or name holds
    // one: the file is refused, as for a bad byte.
    if (text.contains(QChar(u'\0')))
        throw StoreError(QStringLiteral("CSVファイルにNUL文字が含まれています"));

    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool in_quotes = false;
    bool row_has_content = false; // a field separator or a character was seen in this row
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (in_quotes) {
            if (c == u'"') {
                if (i + 1 < size && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            in_quotes = true;
            row_has_content = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            row_has_content = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
            if (row_has_content)
                row << field;
            rows.push_back(row);
            row.clear();
            field.clear();
            row_has_content = false;
        } else {
            field += c;
            row_has_content = true;
        }
    }
    // A quote still open at the end means the file was cut off or is not CSV; its last row would swallow
    // everything after the quote, so nothing of the file is taken.
    if (in_quotes)
        throw StoreError(QStringLiteral("CSVファイルの引用符が閉じられていません"));
    if (row_has_content) {
        row << field;
        rows.push_back(row);
    }
    return rows;
}

void write_file_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StoreError(QStringLiteral("ファイルを書き込めません: %1（%2）").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw StoreError(QStringLiteral("ファイルを書き込めません: %1（%2）").arg(path, file.errorString()));
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(QStringLiteral("ファイルを開けません: %1（%2）").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace store
