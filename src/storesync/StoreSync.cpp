#include "StoreSync.h"

#include "StoreAccess.h"
#include "transfer/FtpWire.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace storesync {

namespace {

constexpr qint64 kLeftoverAgeSeconds = 24 * 60 * 60;
// How often leftovers are looked for while nothing else happens.
constexpr int kCleanupEveryMs = 60 * 60 * 1000;

void say(const QString& text)
{
    std::fprintf(stderr, "quillory-store-sync: %s\n", qPrintable(text));
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

const char* const kRows = "SELECT l.name, l.lx, p.uid FROM lbname l LEFT JOIN quillory_people p ON p.us = l.us";

std::vector<Row> rowsOf(PGresult* result, int first, int end)
{
    std::vector<Row> rows;
    for (int i = first; i < end; ++i) {
        Row row;
        row.lx = QString::fromUtf8(PQgetvalue(result, i, 1));
        if (!PQgetisnull(result, i, 2))
            row.uid = static_cast<uid_t>(QByteArray(PQgetvalue(result, i, 2)).toUInt());
        rows.push_back(row);
    }
    return rows;
}

} // namespace

StoreSync::StoreSync(QString conninfo, QString storeFolder)
    : m_conninfo(std::move(conninfo))
    , m_store(std::move(storeFolder))
{
}

StoreSync::~StoreSync()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool StoreSync::connect()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = PQconnectdb(m_conninfo.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        say(u"the catalogue cannot be reached: "_s + QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        return false;
    }
    const ResultPtr listening(PQexec(m_conn, "LISTEN quillory_store"));
    if (PQresultStatus(listening.get()) != PGRES_COMMAND_OK) {
        say(u"cannot listen for the catalogue's changes: "_s
            + QString::fromUtf8(PQresultErrorMessage(listening.get())).trimmed());
        return false;
    }
    return true;
}

bool StoreSync::reconcileAll()
{
    // Listening first: a change made while this reads is heard afterwards and set again.
    const ResultPtr result(PQexec(m_conn, QByteArray(kRows).append(" ORDER BY l.name").constData()));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        say(u"the catalogue's files cannot be read: "_s
            + QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed());
        return false;
    }
    std::map<QString, std::vector<Row>> byName;
    const int count = PQntuples(result.get());
    for (int first = 0; first < count;) {
        const QString name = QString::fromUtf8(PQgetvalue(result.get(), first, 0));
        int end = first + 1;
        while (end < count && QString::fromUtf8(PQgetvalue(result.get(), end, 0)) == name)
            ++end;
        byName.emplace(name, rowsOf(result.get(), first, end));
        first = end;
    }
    const QDir store(m_store);
    int changed = 0;
    for (const QFileInfo& file : store.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (wl::ftpwire::isUploadName(file.fileName()))
            continue;
        const auto found = byName.find(file.fileName());
        const Access access
            = accessFor(static_cast<uid_t>(file.ownerId()), found == byName.end() ? std::vector<Row>() : found->second);
        QString why;
        if (!apply(file.filePath(), access, why))
            say(u"the access of "_s + file.fileName() + u" cannot be set: "_s + why);
        else
            ++changed;
    }
    say(u"%1 stored files set as the catalogue says"_s.arg(changed));
    return true;
}

bool StoreSync::reconcile(const QString& storedName)
{
    const QFileInfo file(QDir(m_store).filePath(storedName));
    // A name is set only when it names a file right in the store; nothing else is touched.
    if (storedName.contains(u'/') || storedName == u".." || !file.isFile() || file.isSymLink())
        return true;
    const QByteArray name = storedName.toUtf8();
    const char* values[] = {name.constData()};
    const ResultPtr result(PQexecParams(
        m_conn, QByteArray(kRows).append(" WHERE l.name = $1").constData(), 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return false;
    QString why;
    const Access access
        = accessFor(static_cast<uid_t>(file.ownerId()), rowsOf(result.get(), 0, PQntuples(result.get())));
    if (!apply(file.filePath(), access, why))
        say(u"the access of "_s + storedName + u" cannot be set: "_s + why);
    return true;
}

void StoreSync::removeLeftovers()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& file : QDir(m_store).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (wl::ftpwire::isUploadName(file.fileName()) && file.lastModified().secsTo(now) >= kLeftoverAgeSeconds
            && QFile::remove(file.filePath()))
            say(u"removed an upload left behind: "_s + file.fileName());
    }
}

void StoreSync::waitForChanges()
{
    QDateTime nextCleanup = QDateTime::currentDateTimeUtc().addMSecs(kCleanupEveryMs);
    for (;;) {
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        const int waitMs = static_cast<int>(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(nextCleanup)));
        if (poll(&socket, 1, waitMs) < 0 && errno != EINTR)
            return;
        if (QDateTime::currentDateTimeUtc() >= nextCleanup) {
            removeLeftovers();
            nextCleanup = QDateTime::currentDateTimeUtc().addMSecs(kCleanupEveryMs);
        }
        if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
            return;
        while (PGnotify* notice = PQnotifies(m_conn)) {
            const QString storedName = QString::fromUtf8(notice->extra);
            PQfreemem(notice);
            if (!reconcile(storedName))
                return;
        }
    }
}

bool StoreSync::runOnce()
{
    if (!connect() || !reconcileAll())
        return false;
    removeLeftovers();
    return true;
}

void StoreSync::runForever()
{
    int pauseSeconds = 1;
    for (;;) {
        if (runOnce()) {
            pauseSeconds = 1;
            waitForChanges();
            say(u"the catalogue connection went; connecting again"_s);
        }
        QThread::sleep(pauseSeconds);
        pauseSeconds = std::min(pauseSeconds * 2, 30);
    }
}

} // namespace storesync
