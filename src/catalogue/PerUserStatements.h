#pragma once

#include <QStringList>

namespace catalogue::peruser {

// Every object of a per-user catalogue, made or brought up to date in one transaction. The role
// names come from the database's name on the server itself (Roles in PerUser.h says how), so no name is
// ever written into these texts. Functions keep the schema they were made in as their search
// path; those that read past row-level security belong to the tables' owner and only read, those
// that make and change login roles belong to the maker role, which has CREATEROLE and the writes
// they need. No function may be called by PUBLIC.
const QStringList& setUpStatements();

} // namespace catalogue::peruser
