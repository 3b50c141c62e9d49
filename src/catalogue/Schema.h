#pragma once

#include "platform/Result.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace catalogue {

// Creates the three tables in an empty catalogue, with their indexes. Text compares ignoring
// trailing blanks and case-sensitively on both engines; account names are unique. Fails, saying
// why, when the catalogue holds only some of its tables, or none and this account may not
// create them (a client that runs with the least rights: the owner creates the schema).
Outcome ensureSchema(QSqlDatabase& db, bool postgres);

// Adds the indexes a catalogue made before them lacks, once a run: on PostgreSQL concurrently
// and with a short lock time-out, so that other clients' writes never wait for it. An account
// that may not, or a build that would wait, is no failure: the statements run all the same,
// only slower, and the log says so.
void ensureIndexes(QSqlDatabase& db, bool postgres);

// For the catalogue's owner (quillory --init-catalogue): brings a catalogue made by an earlier
// version to this one's schema and makes every index it lacks. On PostgreSQL a file's name becomes
// text without trailing blanks (the table is rewritten under a lock that stops its clients for
// that time), and the search gets its trigram index. Returns the names that lost trailing blanks
// (their files on the store still have them). Fails saying why, also when an index cannot be
// made; the catalogue is usable then all the same.
Result<QStringList> upgradeSchema(QSqlDatabase& db, bool postgres);

// Runs the statements in one transaction; at the first that fails, rolls back and says why.
Outcome inOneTransaction(QSqlDatabase& db, const QStringList& statements);

// The column that identifies a row of a table for updates and deletes, or empty for other tables.
QString keyColumn(const QString& table);

} // namespace catalogue
