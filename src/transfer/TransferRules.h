#pragma once

#include <QString>
#include <QTime>

// The arithmetic and naming rules of the file commands.
namespace transfer {

// Whole seconds from start to now, both times of day. A command that runs across midnight counts
// the seconds past midnight too.
int elapsedSeconds(const QTime& start, const QTime& now);

// "1.500M" for 1,572,864 bytes: megabytes with three decimals.
QString sizeText(qint64 bytes);

// The bytes a size text stands for, from the number it begins with: 1,572,864 for "1.500M".
qint64 sizeInBytes(const QString& sizeText);

// The seconds, then the file's name without its trailing blanks, which no comparison counts.
QString storedName(int elapsedSeconds, const QString& fileName);
// Put before a transfer's line when it is one of several: "第 2/5 个  " for the second of five.
QString batchLinePrefix(qsizetype number, qsizetype of);

// A stored name comes from the catalogue and names a server file and a local file: it must be
// one plain component, not "." or "..", without separators or control characters.
bool isSafeStoredName(const QString& name);
// Whether a name holds a control character (a line break among them).
bool hasControlCharacters(const QString& name);
// The name as a line of text may show it: control characters as \r, \n, \t or \xHH.
QString printable(const QString& name);

// Files of this size or more are refused by the store command.
constexpr qint64 kLargestStoredFile = (qint64(1) << 31) - 1;

} // namespace transfer
