/*
 * Checks at run time, without loading anything, that the catalogue's Qt SQL driver is present and
 * that the linked libcurl supports FTP and HTTP; a missing one is only logged.
 */
#include "Components.h"

#include "Logging.h"

#include <QSqlDatabase>

#include <curl/curl.h>

#include <cstring>

namespace platform {

namespace {

bool curlSpeaks(const char* protocol)
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // libcurl's protocol list ends with a null entry; names are compared exactly, in the lowercase
    // libcurl uses.
    for (const char* const* p = info->protocols; p && *p; ++p) {
        if (std::strcmp(*p, protocol) == 0)
            return true;
    }
    return false;
}

} // namespace

void checkComponents(const QString& provider)
{
    if (!QSqlDatabase::isDriverAvailable(provider))
        qCWarning(lcStartup) << "catalogue driver missing:" << provider;
}

void checkTransferComponents()
{
    for (const char* protocol : {"ftp", "http"}) {
        if (!curlSpeaks(protocol))
            qCWarning(lcStartup) << "libcurl cannot speak" << protocol;
    }
}

} // namespace platform
