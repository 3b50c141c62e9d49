/*
 * Converts between QString and a named legacy encoding. Qt's own converter is used when it knows
 * the name; otherwise iconv converts by way of UTF-8. Both paths give nothing, rather than a
 * replacement character, when a character or byte has no form on the other side.
 */
#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <iconv.h>

namespace platform {

namespace {

// One iconv call converts the whole input into 4 bytes per input byte plus 16 (10 bytes get 56).
// When that is too small, iconv fails and nothing is returned.
std::optional<QByteArray> convert(const QByteArray& in, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports an unknown encoding pair with (iconv_t)-1, not with null.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // iconv needs a non-const input pointer, so the bytes are copied.
    QByteArray input = in;
    QByteArray out(input.size() * 4 + 16, '\0');
    char* inPtr = input.data();
    char* outPtr = out.data();
    size_t inLeft = size_t(input.size());
    size_t outLeft = size_t(out.size());
    // (size_t)-1 means an unconvertible or incomplete sequence, or a full output buffer; each
    // gives nothing.
    const size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (converted == size_t(-1))
        return std::nullopt;
    // outLeft is the unused tail; cutting it leaves exactly the converted bytes.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace

std::optional<QByteArray> encode(const QString& text, const char* encoding)
{
    // Stateless: each call stands alone and carries no state into the next.
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    if (encoder.isValid()) {
        QByteArray bytes = encoder.encode(text);
        // hasError marks a character the encoding lacks; the partial bytes are dropped.
        return encoder.hasError() ? std::nullopt : std::optional<QByteArray>(bytes);
    }
    // iconv gets the text as UTF-8 and is asked for the named encoding.
    return convert(text.toUtf8(), encoding, "UTF-8");
}

std::optional<QString> decode(const QByteArray& bytes, const char* encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    if (decoder.isValid()) {
        QString text = decoder.decode(bytes);
        return decoder.hasError() ? std::nullopt : std::optional<QString>(text);
    }
    const std::optional<QByteArray> utf8 = convert(bytes, "UTF-8", encoding);
    return utf8 ? std::optional<QString>(QString::fromUtf8(*utf8)) : std::nullopt;
}

} // namespace platform
