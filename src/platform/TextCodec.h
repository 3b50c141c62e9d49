#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The bytes of a text in a legacy encoding such as "GBK", or nothing when a character of it has
// no form there. Qt's converter when it knows the encoding, iconv(3) otherwise.
std::optional<QByteArray> encode(const QString& text, const char* encoding);
std::optional<QString> decode(const QByteArray& bytes, const char* encoding);

} // namespace platform
