#pragma once

#include <sys/types.h>

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace storesync {

// One catalogue row naming a stored file: whose it is (their Unix user on the store, when the
// account has one) and how it is filed.
struct Row {
    std::optional<uid_t> uid;
    QString lx;
};

// Who may read a stored file besides its owner.
struct Access {
    bool everyone = false;
    std::set<uid_t> readers;
    bool operator==(const Access&) const = default;
};

// The file's owner (the account that uploaded it, by its Unix user) decides: everyone when a row
// of the owner's files it as public, and the accounts it was given to (their copies). Copies count
// only while the owner still has a row of their own for it; a file whose owner no account has
// stays the owner's alone.
Access accessFor(uid_t owner, const std::vector<Row>& rows);

// Sets the file's access ACL to exactly that, the owner's own bits kept; false with why when the
// file system refuses.
bool apply(const QString& path, const Access& access, QString& why);

} // namespace storesync
