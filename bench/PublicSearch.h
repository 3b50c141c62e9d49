#pragma once

// The search both catalogue benchmarks time: a keyword that three public files hold.
#include "Measure.h"
#include "catalogue/Recordset.h"
#include "catalogue/Statements.h"

namespace bench {

// Seconds for a hundred searches of the public files for "needle", each checked to find its three.
inline double hundredSearches(catalogue::Connection& connection)
{
    return timed([&] {
        for (int i = 0; i < 100; ++i) {
            catalogue::Recordset rs;
            rs.open(statements::publicSearch(QStringLiteral("needle"), connection.dialect()), connection,
                catalogue::CursorType::Keyset, catalogue::LockType::ReadOnly);
            require(rs.recordCount() == 3, "the search finds its three files");
        }
    });
}

} // namespace bench
