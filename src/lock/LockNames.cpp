/*
 * Path helpers for the folder lock. CutPathName splits a path at its last inner "/", and
 * GetShortName uses it to rewrite each "name../" component into a name the file system can reach,
 * by listing the directory's entries. trimBlanks strips the spaces around a typed path.
 */
#include "LockNames.h"

#include "platform/WindowsNames.h"

#include <optional>

namespace locknames {

using namespace Qt::StringLiterals;

void CutPathName(const QString& fullPath, QString& dirPart, QString& namePart)
{
    qsizetype separator = -1;
    // The scan starts at size-2 and stops at 1; "C:/a/b../" cuts at the "/" before "b", giving
    // "C:/a" and "b../".
    for (qsizetype i = fullPath.size() - 2; i >= 1; --i) {
        if (fullPath.at(i) == u'/') {
            separator = i;
            break;
        }
    }
    if (separator >= 0) {
        dirPart = fullPath.left(separator);
        namePart = fullPath.mid(separator + 1);
    } else {
        dirPart = fullPath;
        namePart.clear();
    }
    // A directory that ends in ".." gets its "/" back, so it stays in its "../" form.
    if (dirPart.endsWith(u".."_s))
        dirPart += u'/';
    else if (dirPart.endsWith(u'/'))
        dirPart.chop(1);
    if (namePart.endsWith(u'/') && !namePart.endsWith(u"../"_s))
        namePart.chop(1);
}

QString GetShortName(const QString& path)
{
    QString s = path;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = s.indexOf(u"../"_s, from);
        if (at < 0)
            break;
        const QString head = s.left(at + 3);
        const QString rest = s.mid(at + 3);
        QString dir;
        QString name;
        CutPathName(head, dir, name);
        name = name.toLower();

        std::optional<winfs::FoundEntry> match;
        for (const winfs::FoundEntry& entry : winfs::findEntriesWithoutExtension(dir)) {
            // Compared without case; an entry stored as "B." matches the component "b../".
            if (entry.longName.toLower() + u"./"_s == name) {
                match = entry;
                break;
            }
        }
        // An unknown component ends resolving, and the path is checked as it stands.
        if (!match)
            break;
        if (match->shortName.isEmpty()) {
            // No 8.3 name: the entry's own name in its "../" form reaches the locked folder
            // itself (never its parent); resolving goes on after it.
            const QString component = match->longName + u"./"_s;
            s = (dir.endsWith(u'/') ? dir : dir + u'/') + component + rest;
            from = s.size() - rest.size();
            continue;
        }
        // The string has changed, so the search restarts from the beginning.
        s = dir + u'/' + match->shortName + (rest.isEmpty() ? QString() : u'/' + rest);
        from = 0;
    }
    return winfs::pathExists(s) ? s : QString();
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only spaces count as blanks; tabs stay.
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace locknames
