#pragma once

#include <QUrl>

namespace toolkit {

// Hands a web address or a mailto: link to the desktop's handler, without waiting for it.
// Nothing is reported when no handler is registered.
void openThroughDesktop(const QUrl& address);

} // namespace toolkit
