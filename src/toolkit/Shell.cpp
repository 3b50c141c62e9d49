#include "Shell.h"

#include "platform/Logging.h"

#include <QDesktopServices>

namespace toolkit {

void openThroughDesktop(const QUrl& address)
{
    if (!QDesktopServices::openUrl(address))
        qCInfo(lcWindows) << "no desktop handler for" << address.scheme();
}

} // namespace toolkit
