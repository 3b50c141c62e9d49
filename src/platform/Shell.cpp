/*
 * Opens an address with the desktop's handler for its scheme, and logs the scheme when no handler
 * takes it.
 */
#include "Shell.h"

#include "Logging.h"

#include <QDesktopServices>

namespace toolkit {

void openThroughDesktop(const QUrl& address)
{
    if (!QDesktopServices::openUrl(address))
        qCInfo(lcStartup) << "no desktop handler for" << address.scheme();
}

} // namespace toolkit
