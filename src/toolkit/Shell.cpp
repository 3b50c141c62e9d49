/*
 * Hands an address to the desktop's handler and, when no handler takes it, logs only the address's
 * scheme before returning false.
 */
#include "Shell.h"

#include "platform/Logging.h"

#include <QDesktopServices>

namespace toolkit {

bool openThroughDesktop(const QUrl& address)
{
    if (QDesktopServices::openUrl(address))
        return true;
    qCInfo(lcWindows) << "no desktop handler for" << address.scheme();
    return false;
}

} // namespace toolkit
