#pragma once

#include <QUrl>

namespace toolkit {

// Hands a web address or a mailto: link to the desktop's handler, without waiting for it. False
// when the desktop has no handler for it.
bool openThroughDesktop(const QUrl& address);

} // namespace toolkit
