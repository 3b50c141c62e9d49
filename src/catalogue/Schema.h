#pragma once

#include <QSqlDatabase>
#include <QString>

namespace catalogue {

// Creates the three tables in an empty catalogue. Text compares ignoring trailing blanks and
// case-sensitively on both engines; account names are unique.
bool ensureSchema(QSqlDatabase& db, bool postgres);

// The column that identifies a row of a table for updates and deletes, or empty for other tables.
QString keyColumn(const QString& table);

} // namespace catalogue
