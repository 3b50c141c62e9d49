#pragma once

#include "ProftpdServer.h"
#include "TestCatalogue.h"
#include "account/qjhs.h"

#include <QHash>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace testing {

inline const QString kRegistrarPassword = QStringLiteral("registrar-250913");

// Each account's password in the world below.
QString passwordOf(const QString& account);

// A per-user catalogue with three accounts and a legacy one from a shared catalogue. Alice has a
// private file, a public file, a file she gave Bob a copy of, and a folder, all written through
// the client's own services as Alice.
struct PerUserWorld {
    PerUserWorld();

    // The account signed in through the client, or nothing (with the reason in problem).
    std::unique_ptr<qjhs::Session> signIn(const QString& name);

    // A row of the account's own, written as the client writes a stored file's.
    void addOwnFile(qjhs::Session& session, const QString& name);

    // The login role and secret of a person of the table: an account, the registrar, or someone
    // with no account who tries Alice's role with a secret of their own.
    std::pair<QString, QString> credentials(const QString& who) const;

    // Runs the statement in psql as that person, inside a transaction that is rolled back.
    QString asPerson(const QString& who, QString statement) const;

    // The store: ProFTPD over the catalogue, and Alice's files s-private.txt, s-public.txt,
    // s-shared.txt (given to Bob), s-later.txt and s-spare.txt stored through the client. Empty
    // when it runs, else why not.
    QString startStore();

    // quillory-store-sync over the store's folder (or an empty one where ProFTPD cannot run): it
    // sets the files' access and checks move-overs. Empty when it runs, else why not.
    QString startSync();

    // Runs curl as that person against the store: "allowed" or "refused", or for LIST what it lists.
    QString onStore(const QString& who, const QString& command, const QString& file);

    TestCatalogue catalogue;
    QString registrar;
    QString problem;
    QTemporaryDir local;
    std::unique_ptr<ProftpdServer> store;
    QProcess sync;
    // Alice's files by their local names, and the stored names the client gave them.
    QHash<QString, QString> stored;
    QString storeProblem;
    QString syncProblem;
    QHash<QString, QString> changedPasswords;
};

} // namespace testing
