#include "FtpWire.h"

#include "TransferRules.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace wl::ftpwire {

using namespace Qt::StringLiterals;

namespace {

// A listing read to look up one name is small; more than this is not a listing of one name.
constexpr qsizetype kLargestListing = 64 * 1024 * 1024;

// A temporary server name of an upload, its own: two clients storing the same name at once never
// write into one file. Stored names begin with a digit, so it never meets one.
const QString kUploadPrefix = u".quillory-"_s;
const QString kUploadSuffix = u".part"_s;

} // namespace

// The final line of each of the server's replies ("NNN text"), in order.
size_t collectReplies(char* data, size_t size, size_t count, void* replies)
{
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const bool code = line.size() >= 4 && line.at(3) == ' '
        && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    if (code)
        static_cast<QList<QByteArray>*>(replies)->append(line);
    return size * count;
}

// The size a "213 N" reply to SIZE gives.
std::optional<qint64> sizeIn(const QByteArray& reply)
{
    if (!reply.startsWith("213 "))
        return std::nullopt;
    bool number = false;
    const qint64 value = reply.mid(4).trimmed().toLongLong(&number);
    return number ? std::optional<qint64>(value) : std::nullopt;
}

// Whether a reply to SIZE says the file stands: 213 yes, 550 no; another reply does not say.
std::optional<bool> standsIn(const QByteArray& reply)
{
    if (sizeIn(reply))
        return true;
    if (reply.startsWith("550 "))
        return false;
    return std::nullopt;
}

size_t collect(char* data, size_t size, size_t count, void* listing)
{
    auto* bytes = static_cast<QByteArray*>(listing);
    if (bytes->size() + qsizetype(size * count) > kLargestListing)
        return 0;
    bytes->append(data, qsizetype(size * count));
    return size * count;
}

// Requests without a body still hand libcurl's informational header lines to a callback.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

bool isUploadName(const QString& name)
{
    return name.startsWith(kUploadPrefix) && name.endsWith(kUploadSuffix) && transfer::isSafeStoredName(name);
}

QString uploadName(const QString& tag)
{
    const QString own = kUploadPrefix + QString::number(QRandomGenerator::global()->generate64(), 16);
    return (tag.isEmpty() ? own : own + u'-' + tag) + kUploadSuffix;
}

QString uploadTag(const QString& uploadName)
{
    if (!isUploadName(uploadName))
        return {};
    const QString inner = uploadName.mid(kUploadPrefix.size()).chopped(kUploadSuffix.size());
    const qsizetype dash = inner.indexOf(u'-');
    return dash < 0 ? QString() : inner.mid(dash + 1);
}

// One line of a Unix-style LIST: "-rw-r--r-- 1 owner group SIZE Mon DD HH:MM name". The size is
// -1 when the line has another form; the name is all that follows the date, spaces included.
std::pair<QString, qint64> listedFile(const QByteArray& line)
{
    static const QRegularExpression unixLine(
        u"^\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\S+\\s(.*)$"_s);
    const QString text = QString::fromUtf8(line).trimmed();
    const QRegularExpressionMatch match = unixLine.match(text);
    if (!match.hasMatch())
        return {text, -1};
    return {match.captured(2).trimmed(), match.captured(1).toLongLong()};
}

// What a cut connection looks like, as opposed to a refusal that another attempt would meet again.
// A 426 reply says so whatever libcurl made of it: in active mode the server can cut the data
// connection before libcurl has taken it, which libcurl calls a failed accept.
bool connectionWasCut(CURLcode code, long reply)
{
    if (reply == 426)
        return true;
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_UPLOAD_FAILED:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

// libcurl 7.87 and 7.88 put no TLS on a data connection the server opens (active mode): such a
// transfer never starts, so it is refused before connecting.
bool activeModeTlsBroken()
{
    const unsigned version = curl_version_info(CURLVERSION_NOW)->version_num;
    return version >= 0x075700 && version < 0x080000;
}

curl_slist* append(curl_slist* list, const QByteArray& line)
{
    return curl_slist_append(list, line.constData());
}

} // namespace wl::ftpwire
