/*
 * Computes the numbers and names the file commands use: seconds between two times of day, sizes as
 * megabyte text and back, and a stored name that joins seconds to a file name, with a check that
 * such a name is one plain component and a form of it that a line of text can show.
 */
#include "TransferRules.h"

#include "catalogue/Statements.h"

#include <algorithm>
#include <cmath>

namespace transfer {

using namespace Qt::StringLiterals;

int elapsedSeconds(const QTime& start, const QTime& now)
{
    int seconds = start.secsTo(now);
    // secsTo is negative once now has passed midnight: start 23:59:50 and now 00:00:10 give
    // -86380, plus 86400 gives 20.
    if (seconds < 0)
        seconds += 24 * 60 * 60;
    return seconds;
}

QString sizeText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 3) + u'M';
}

qint64 sizeInBytes(const QString& sizeText)
{
    qsizetype end = 0;
    bool point = false;
    // Takes the leading digits and at most one point, stopping at anything else: "1.500M" keeps
    // "1.500", so 1.5 × 1048576 gives 1,572,864; a text with no leading number gives 0.
    while (end < sizeText.size()) {
        const QChar c = sizeText.at(end);
        if (c == u'.' && !point)
            point = true;
        else if (!c.isDigit() || c.unicode() > 127)
            break;
        ++end;
    }
    return std::llround(sizeText.left(end).toDouble() * 1048576.0);
}

QString batchLinePrefix(qsizetype number, qsizetype of)
{
    return u"第 %1/%2 个  "_s.arg(number).arg(of);
}

QString storedName(int elapsedSeconds, const QString& fileName)
{
    // The server's file carries the name its row keeps.
    return QString::number(elapsedSeconds) + statements::withoutTrailingBlanks(fileName);
}

bool isSafeStoredName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || hasControlCharacters(name))
        return false;
    return !name.contains(u'/') && !name.contains(u'\\');
}

bool hasControlCharacters(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString printable(const QString& name)
{
    QString shown;
    for (const QChar c : name) {
        if (c == u'\r')
            shown += u"\\r"_s;
        else if (c == u'\n')
            shown += u"\\n"_s;
        else if (c == u'\t')
            shown += u"\\t"_s;
        else if (c.category() == QChar::Other_Control)
            shown += u"\\x%1"_s.arg(uint(c.unicode()), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace transfer
