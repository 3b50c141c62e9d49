#pragma once

#include "StoreAccess.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace storesync {

// Keeps a store folder's access in step with a per-user catalogue: at start and after every
// reconnect it goes through every stored file; in between it hears of each changed file row
// (LISTEN quillory_store, which the catalogue's trigger notifies with the stored name) and sets
// that file alone. Upload leftovers older than a day go, since clients can no longer list the store.
// It is also the checker of move-overs: accounts of a shared catalogue sign in once with their old
// password, sealed to its key (kept in keyFile, made on first start), which it verifies against the
// old hash.
class StoreSync {
public:
    StoreSync(QString conninfo, QString storeFolder, QString keyFile);
    ~StoreSync();
    StoreSync(const StoreSync&) = delete;
    StoreSync& operator=(const StoreSync&) = delete;

    // Connects, reconciles every file and clears leftovers once; false when the catalogue cannot
    // be read.
    bool runOnce();
    // Runs until the process is stopped, connecting again (after a pause that grows to 30 s)
    // whenever the catalogue goes.
    [[noreturn]] void runForever();

private:
    // The statement's result, or nothing once it has said why it failed.
    struct ResultDeleter {
        void operator()(PGresult* result) const { PQclear(result); }
    };
    using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;
    ResultPtr query(const char* statement, const QList<QByteArray>& values, const QString& what);
    void setAccess(const QFileInfo& file, const std::vector<Row>& rows);
    bool connect();
    bool loadKey();
    bool publishKey();
    bool settleMoveOvers();
    bool reconcileAll();
    bool reconcile(const QString& storedName);
    void removeLeftovers();
    void waitForChanges();

    QString m_conninfo;
    QString m_store;
    QString m_keyFile;
    QByteArray m_publicKey;
    QByteArray m_secretKey;
    PGconn* m_conn = nullptr;
};

} // namespace storesync
