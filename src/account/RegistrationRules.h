#pragma once

#include <QString>

#include <optional>

namespace registration {

// Whether the first character is a double-byte character of the GBK code page, that is whether
// its code read as a signed 16-bit number is negative. A character GBK cannot encode becomes "?",
// as the code page conversion makes it.
bool firstCharacterIsDoubleByte(const QString& account);

// The four rules of a new account: first character not double-byte, password again at least 6
// characters (trailing blanks do not count) and equal to the password, and nothing empty.
bool acceptable(const QString& account, const QString& password, const QString& passwordAgain);
// Which rule a new account breaks first, nothing when none.
enum class Refusal { Empty, DoubleByteName, TooSimple, Mismatch };
std::optional<Refusal> refusal(const QString& account, const QString& password, const QString& passwordAgain);

// What a registration is told when an account of that name stands already.
inline const QString kNameTaken = QStringLiteral("您输入的用户名已存在，请换名！");

} // namespace registration
