#pragma once

#include <QString>

namespace platform {

// The start-up check of the run-time components the windows rely on: the catalogue driver of
// the connection string and the FTP and HTTP protocols of libcurl. It installs, registers and
// runs nothing; a missing component is logged, and the feature that needs it reports its failure.
void checkComponents(const QString& catalogueProvider);

} // namespace platform
