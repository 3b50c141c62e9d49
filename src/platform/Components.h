#pragma once

#include <QString>

namespace platform {

// The checks of the run-time components the windows rely on: at start-up the catalogue driver of
// the connection string, and at the first transfer (which loads libcurl) its FTP and HTTP
// protocols. They install, register and run nothing; a missing component is logged, and the
// feature that needs it reports its failure.
void checkComponents(const QString& catalogueProvider);
void checkTransferComponents();

} // namespace platform
