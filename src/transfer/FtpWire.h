#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <optional>
#include <utility>

// How the channel reads the server's replies and listings and names its temporary uploads.
namespace wl::ftpwire {

// libcurl callbacks: the final line of each of the server's replies ("NNN text") into a
// QList<QByteArray>, in order; a listing's bytes into a QByteArray (refused past 64 MiB); bytes
// nobody reads.
size_t collectReplies(char* data, size_t size, size_t count, void* replies);
size_t collect(char* data, size_t size, size_t count, void* listing);
size_t discard(char*, size_t size, size_t count, void*);

// The size a "213 N" reply to SIZE gives.
std::optional<qint64> sizeIn(const QByteArray& reply);
// Whether a reply to SIZE says the file stands: 213 yes, 550 no; another reply does not say.
std::optional<bool> standsIn(const QByteArray& reply);

// A temporary upload's name, its own and never a stored name; it carries the tag (what the
// upload is for) so that a clean-up can tell what a killed client left.
QString uploadName(const QString& tag = {});
bool isUploadName(const QString& name);
// The tag an upload's name carries, empty when none.
QString uploadTag(const QString& uploadName);

// One line of a Unix-style LIST: the name, and the size (-1 when the line has another form).
std::pair<QString, qint64> listedFile(const QByteArray& line);

// What a cut connection looks like, as opposed to a refusal that another attempt would meet again.
bool connectionWasCut(CURLcode code, long reply);
// libcurl 7.87 and 7.88 put no TLS on a data connection the server opens (active mode).
bool activeModeTlsBroken();

curl_slist* append(curl_slist* list, const QByteArray& line);

} // namespace wl::ftpwire
