/*
 * Sends one parameterised statement over the PostgreSQL connection Qt's driver already holds,
 * calling libpq directly through functions looked up at run time. libpq() resolves them once per
 * process; callWithBoundValues checks the connection's dialect and driver handle, binds the values
 * as UTF-8 text, returns the first value of the result or a failure naming the SQLSTATE and
 * message, and zeroes its copies of the values afterwards.
 */
#include "BoundCall.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <mutex>
#include <vector>

#include <dlfcn.h>

namespace catalogue {

using namespace Qt::StringLiterals;

namespace {

// libpq's functions, from the library Qt's PostgreSQL driver loaded: the program links no libpq
// of its own, so a deployment on SQLite never loads it.
struct Libpq {
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQclear) clear = nullptr;

    // Usable only when all eight functions were found; one missing symbol makes libpq() return
    // null.
    bool complete() const
    {
        return execParams && resultStatus && resultErrorMessage && resultErrorField && ntuples && nfields && getvalue
            && clear;
    }
};

const Libpq* libpq()
{
    // The lookup runs once per process under std::call_once, even across threads; a failed dlopen
    // is not tried again.
    static Libpq functions;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // RTLD_LOCAL keeps libpq's symbols out of the global namespace; dlopen on a library
        // already loaded returns its existing handle.
        void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        const auto find = [handle](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        };
        find(functions.execParams, "PQexecParams");
        find(functions.resultStatus, "PQresultStatus");
        find(functions.resultErrorMessage, "PQresultErrorMessage");
        find(functions.resultErrorField, "PQresultErrorField");
        find(functions.ntuples, "PQntuples");
        find(functions.nfields, "PQnfields");
        find(functions.getvalue, "PQgetvalue");
        find(functions.clear, "PQclear");
    });
    return functions.complete() ? &functions : nullptr;
}

} // namespace

Result<QString> callWithBoundValues(Connection& connection, const char* statement, const QStringList& values)
{
    // Checked first, so a SQLite or closed catalogue never loads libpq.
    if (connection.dialect() != Dialect::Postgres || !connection.isOpen())
        return Failure{u"the catalogue is not an open PostgreSQL catalogue"_s};
    const Libpq* pq = libpq();
    if (!pq)
        return Failure{u"libpq cannot be loaded"_s};
    // The driver's native handle arrives as a QVariant holding a pointer, whose type name is
    // checked before it is read.
    const QVariant handle = connection.database().driver()->handle();
    // PGconn is libpq's name for its struct pg_conn; the driver names the type either way.
    if (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return Failure{u"the catalogue driver gives no PostgreSQL connection"_s};
    PGconn* conn = *static_cast<PGconn* const*>(handle.data());

    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    // Each value is converted to UTF-8 once and kept alive in texts while pointers refers to its
    // bytes.
    texts.reserve(static_cast<size_t>(values.size()));
    for (const QString& value : values) {
        texts.push_back(value.toUtf8());
        pointers.push_back(texts.back().constData());
    }
    PGresult* result = pq->execParams(
        conn, statement, static_cast<int>(pointers.size()), nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = pq->resultStatus(result);
    Result<QString> outcome = QString();
    // Any status other than rows or a completed command is a failure.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const char* state = result ? pq->resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = result ? pq->resultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // For a refused permission the text reads like "[42501] permission denied ...": the
        // SQLSTATE in brackets, then the primary message trimmed.
        outcome = Failure{u"["_s + QString::fromLatin1(state ? state : "") + u"] "_s
            + QString::fromUtf8(primary ? primary : pq->resultErrorMessage(result)).trimmed()};
    } else if (status == PGRES_TUPLES_OK && pq->ntuples(result) > 0 && pq->nfields(result) > 0) {
        outcome = QString::fromUtf8(pq->getvalue(result, 0, 0));
    }
    pq->clear(result);
    // The UTF-8 copies of the values, which may hold secrets or verifiers, are zeroed before their
    // buffers are released.
    for (QByteArray& text : texts)
        text.fill('\0');
    return outcome;
}

} // namespace catalogue
