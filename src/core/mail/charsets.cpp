#include "mail/charsets.h"

#include "log/log_categories.h"

#include <cstring>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace mail {

namespace {

// Labels Japanese mail uses for Shift_JIS. Real mail in them is written with Windows-31J (CP932), the
// superset that adds NEC and IBM characters (①, ㈱, 髙); plain Shift_JIS tables would lose those.
const char* const WINDOWS_31J_LABELS[] = {"shift_jis",   "shift-jis",   "sjis",  "x-sjis",
                                          "windows-31j", "cp932",       "ms932", "x-ms-cp932",
                                          "csshiftjis",  "csWindows31J"};
const char* const ISO2022JP_LABELS[] = {"iso-2022-jp",    "csiso2022jp", "iso-2022-jp-1", "iso-2022-jp-2",
                                        "iso-2022-jp-ms", "cp50220",     "cp50221",       "cp50222"};
const char* const LATIN1_FALLBACK_LABELS[] = {"unknown-8bit", "unknown", "x-unknown", "binary"};
// Labels of the simplified Chinese family. ICU's tables for GB 2312 and GBK are IBM ones that turn
// undefined bytes into C1 controls and private-use characters; GB18030 is the superset that senders
// really write (GBK characters under a GB2312 label are common), as CP932 is for Shift_JIS.
const char* const GB18030_LABELS[] = {
    "gb2312",   "euc-cn",     "x-euc-cn", "gbk",     "x-gbk",     "cp936",           "ms936",  "windows-936",
    "csgb2312", "gb_2312-80", "gb_2312",  "chinese", "iso-ir-58", "csiso58gb231280", "gb18030"};
// Labels of the Korean family, read with the Unified Hangul Code superset of EUC-KR for the same reason.
const char* const WINDOWS_949_LABELS[] = {
    "euc-kr",  "cseuckr",  "ks_c_5601-1987", "ks_c_5601-1989", "ks_c_5601",
    "ksc5601", "ksc_5601", "csksc56011987",  "iso-ir-149",     "korean",
    "cp949",   "ms949",    "windows-949",    "x-windows-949",  "uhc"};
// UTF-16 with its byte order left to the reader.
const char* const UTF16_LABELS[] = {"utf-16", "utf16", "csutf16"};

constexpr const char* CP932 = "ibm-943_P15A-2003";
constexpr const char* GB18030 = "gb18030";
constexpr const char* WINDOWS_949 = "windows-949-2000";

template <size_t N> bool in(const char* const (&labels)[N], const QString& name)
{
    for (const char* label : labels) {
        if (name.compare(QLatin1String(label), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Writes one U+FFFD for each sequence the converter rejects. ICU's own substitution would write U+001A
// for some code pages.
void replacement_callback(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                          UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

struct ConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open(const char* name)
{
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &error));
    if (U_FAILURE(error))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), replacement_callback, nullptr, nullptr, nullptr, &error);
    return converter;
}

bool is_unicode(UConverterType type)
{
    switch (type) {
    case UCNV_UTF8:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF7:
    case UCNV_CESU8:
    case UCNV_UTF16:
    case UCNV_UTF32:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_IMAP_MAILBOX:
        return true;
    default:
        return false;
    }
}

// A multibyte code page has no C1 controls: where its table gives one (ICU maps some undefined single
// bytes to U+0080 to U+009F, and U+0085 breaks a line for some renderers) the byte was undefined.
void replace_c1(UConverter* converter, char16_t* begin, char16_t* end)
{
    if (ucnv_getMaxCharSize(converter) < 2 || is_unicode(ucnv_getType(converter)))
        return;
    for (char16_t* c = begin; c != end; ++c) {
        if (*c >= 0x80 && *c <= 0x9f)
            *c = 0xfffd;
    }
}

QString icu_decode(const char* name, const char* data, qsizetype size)
{
    Converter converter = open(name);
    if (!converter || size == 0)
        return QString();
    std::u16string out(size_t(size) * 2 + 16, u'\0');
    char16_t* target = out.data();
    const char* source = data;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), reinterpret_cast<UChar**>(&target),
                   reinterpret_cast<UChar*>(out.data() + out.size()), &source, data + size, nullptr, true,
                   &error);
    if (U_FAILURE(error))
        return QString(QChar(0xFFFD));
    replace_c1(converter.get(), out.data(), target);
    return QString::fromUtf16(out.data(), target - out.data());
}

// GB18030 and Windows-949 give private-use characters for their user-defined areas and for bytes they
// leave undefined (Windows-949 reads a lone 0xFF as U+F8F7); no font shows them, so they are U+FFFD.
QString decode_without_private_use(const char* name, const QByteArray& bytes)
{
    QString text = icu_decode(name, bytes.constData(), bytes.size());
    for (QChar& c : text) {
        if (c.unicode() >= 0xe000 && c.unicode() <= 0xf8ff)
            c = QChar(0xfffd);
    }
    return text;
}

// Appends a JIS X 0208 pair as its Shift_JIS bytes, so that CP932 decodes rows 13 and 89 to 92 (the NEC
// and IBM characters that Windows writes in ISO-2022-JP mail) as well as the standard rows.
void append_jis_as_sjis(QByteArray& out, unsigned char b1, unsigned char b2)
{
    unsigned char s1 = ((b1 - 0x21) >> 1) + 0x81;
    if (s1 > 0x9F)
        s1 += 0x40;
    unsigned char s2 = (b1 & 1) ? b2 + 0x1F + (b2 >= 0x60 ? 1 : 0) : b2 + 0x7E;
    out.append(char(s1));
    out.append(char(s2));
}

enum class Jis { Ascii, Katakana, X0208, X0212, Gb2312, Ksc5601 };

// Recognises an escape sequence at `i`; returns its length (0 when none) and sets `set`.
int escape(const QByteArray& in, qsizetype i, Jis& set)
{
    const QByteArray rest = in.mid(i, 4);
    struct Seq
    {
        const char* bytes;
        Jis set;
    };
    static const Seq SEQUENCES[] = {
        {"\x1b$(B", Jis::X0208}, {"\x1b$(D", Jis::X0212}, {"\x1b$(C", Jis::Ksc5601},
        {"\x1b$B", Jis::X0208},  {"\x1b$@", Jis::X0208},  {"\x1b$A", Jis::Gb2312},
        {"\x1b(B", Jis::Ascii},  {"\x1b(J", Jis::Ascii},  {"\x1b(I", Jis::Katakana}};
    for (const Seq& seq : SEQUENCES) {
        if (rest.startsWith(seq.bytes)) {
            set = seq.set;
            return int(qstrlen(seq.bytes));
        }
    }
    return 0;
}

// ISO-2022-JP (with the -1 and -2 double-byte sets): each run of one set is turned into bytes of a
// converter that knows it and decoded there.
class Iso2022JpDecoder
{
public:
    QString decode(const QByteArray& in)
    {
        Jis set = Jis::Ascii;
        for (qsizetype i = 0; i < in.size();) {
            const unsigned char c = in[i];
            if (c == 0x1b) {
                const int length = escape(in, i, set);
                if (length > 0) {
                    i += length;
                    continue;
                }
            }
            if (c == '\n' || c == '\r' || c == 0x1b || c >= 0x80 || set == Jis::Ascii ||
                set == Jis::Katakana) {
                if (c == '\n')
                    set = Jis::Ascii; // a line that forgot its return to ASCII does not garble the next one
                single(c, set);
                ++i;
                continue;
            }
            if (i + 1 >= in.size() || !graphic(in[i + 1]) || !graphic(c)) {
                replacement();
                ++i;
                continue;
            }
            pair(c, in[i + 1], set);
            i += 2;
        }
        flush();
        return m_text;
    }

private:
    static bool graphic(unsigned char c) { return c >= 0x21 && c <= 0x7e; }

    void single(unsigned char c, Jis set)
    {
        if (c == 0x1b || c >= 0x80) {
            replacement();
        } else if (set == Jis::Katakana && graphic(c)) {
            use(CP932).append(char(c | 0x80));
        } else {
            use(CP932).append(char(c));
        }
    }

    void pair(unsigned char b1, unsigned char b2, Jis set)
    {
        switch (set) {
        case Jis::X0208:
            append_jis_as_sjis(use(CP932), b1, b2);
            return;
        case Jis::X0212:
            use("euc-jp").append('\x8f').append(char(b1 | 0x80)).append(char(b2 | 0x80));
            return;
        case Jis::Gb2312:
            use(GB18030).append(char(b1 | 0x80)).append(char(b2 | 0x80));
            return;
        case Jis::Ksc5601:
            use(WINDOWS_949).append(char(b1 | 0x80)).append(char(b2 | 0x80));
            return;
        default:
            return;
        }
    }

    QByteArray& use(const char* converter)
    {
        if (std::strcmp(m_converter, converter) != 0)
            flush();
        m_converter = converter;
        return m_pending;
    }

    void replacement()
    {
        flush();
        m_text.append(QChar(0xFFFD));
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        if (m_converter == GB18030 || m_converter == WINDOWS_949)
            m_text.append(decode_without_private_use(m_converter, m_pending));
        else
            m_text.append(icu_decode(m_converter, m_pending.constData(), m_pending.size()));
        m_pending.clear();
    }

    QString m_text;
    QByteArray m_pending;
    const char* m_converter = CP932;
};

// UTF-16 without a byte-order mark: little-endian, as Windows writes it, unless the zero bytes of the
// text fall on the first byte of its code units (ASCII written big-endian). A mark decides and is dropped.
QString decode_utf16(const QByteArray& bytes)
{
    if (bytes.startsWith("\xfe\xff"))
        return icu_decode("UTF-16BE", bytes.constData() + 2, bytes.size() - 2);
    if (bytes.startsWith("\xff\xfe"))
        return icu_decode("UTF-16LE", bytes.constData() + 2, bytes.size() - 2);
    qsizetype high_first = 0;
    qsizetype low_first = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        high_first += bytes[i] == '\0' && bytes[i + 1] != '\0';
        low_first += bytes[i + 1] == '\0' && bytes[i] != '\0';
    }
    return icu_decode(high_first > low_first ? "UTF-16BE" : "UTF-16LE", bytes.constData(), bytes.size());
}

enum class Decoder { Utf8, Latin1, Windows31J, Iso2022Jp, Gb18030, Windows949, Utf16, Icu, Unknown };

Decoder decoder_for(const QString& name)
{
    if (name == QLatin1String("utf-8") || name == QLatin1String("utf8"))
        return Decoder::Utf8;
    if (name == QLatin1String("iso-8859-1") || in(LATIN1_FALLBACK_LABELS, name))
        return Decoder::Latin1;
    if (in(WINDOWS_31J_LABELS, name))
        return Decoder::Windows31J;
    if (in(ISO2022JP_LABELS, name))
        return Decoder::Iso2022Jp;
    if (in(GB18030_LABELS, name))
        return Decoder::Gb18030;
    if (in(WINDOWS_949_LABELS, name))
        return Decoder::Windows949;
    if (in(UTF16_LABELS, name))
        return Decoder::Utf16;
    return open(name.toLatin1().constData()) ? Decoder::Icu : Decoder::Unknown;
}

} // namespace

QString normalize_charset(const QString& charset)
{
    const QString name = charset.trimmed().toLower();
    if (name.isEmpty())
        return QStringLiteral("utf-8");
    if (in(LATIN1_FALLBACK_LABELS, name))
        return QStringLiteral("iso-8859-1");
    return name;
}

bool is_known_charset(const QString& charset)
{
    return decoder_for(normalize_charset(charset)) != Decoder::Unknown;
}

bool looks_like_iso2022jp(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return bytes.contains("\x1b$B") || bytes.contains("\x1b$@") || bytes.contains("\x1b(J");
}

QString decode_str(const QByteArray& bytes, const QString& charset)
{
    QString name = normalize_charset(charset);
    if (charset.trimmed().isEmpty() && looks_like_iso2022jp(bytes))
        name = QStringLiteral("iso-2022-jp");
    switch (decoder_for(name)) {
    case Decoder::Latin1:
        return QString::fromLatin1(bytes);
    case Decoder::Windows31J:
        return icu_decode(CP932, bytes.constData(), bytes.size());
    case Decoder::Iso2022Jp:
        return Iso2022JpDecoder().decode(bytes);
    case Decoder::Gb18030:
        return decode_without_private_use(GB18030, bytes);
    case Decoder::Windows949:
        return decode_without_private_use(WINDOWS_949, bytes);
    case Decoder::Utf16:
        return decode_utf16(bytes);
    case Decoder::Icu:
        return icu_decode(name.toLatin1().constData(), bytes.constData(), bytes.size());
    case Decoder::Unknown:
        qCWarning(lc_mail_decode).noquote()
            << QStringLiteral("不明な文字コード「%1」を UTF-8 として読みました").arg(name);
        [[fallthrough]];
    case Decoder::Utf8:
        break;
    }
    return icu_decode("UTF-8", bytes.constData(), bytes.size());
}

} // namespace mail
