#pragma once

#include "Connection.h"
#include "platform/Result.h"

#include <QString>
#include <QStringList>

namespace catalogue {

// Runs one statement on a PostgreSQL catalogue with its values bound, never written into its
// text: the way a secret or a verifier reaches the server. Qt's driver writes a prepared
// statement's values into an EXECUTE text, which a server that logs statements keeps; this sends
// them apart (the server logs them only where log_parameter_max_length allows). Returns the first
// column of the first row ("" when the statement returns none). The failure names the server's
// SQLSTATE and reason ("[42501] ..."); the values never appear in it.
Result<QString> callWithBoundValues(Connection& connection, const char* statement, const QStringList& values);

} // namespace catalogue
