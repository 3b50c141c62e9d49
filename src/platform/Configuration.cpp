/*
 * Reads named settings from one INI file, chosen the first time a value is read, and falls back to
 * a built-in default for each key. A value is looked up by key in the table, read through a lazily
 * made QSettings object, and returned as text. problem() checks the file and the account settings
 * before they are used, and programFolderFor() chooses a writable folder for the program's files.
 */
#include "Configuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace platform {

using namespace Qt::StringLiterals;

namespace {

// One row of the settings table: the key, its INI name as section/name, and the text used when the
// file does not set it.
struct Entry {
    Configuration::Key key;
    const char* name;
    const char* defaultValue;
};

// Name and default of every setting. The two accounts keep the values the deployment has always
// used, so existing servers go on working; a deployment overrides them in its file.
constexpr Entry entries[] = {
    {Configuration::Key::CatalogueProvider, "catalogue/provider", "QSQLITE"},
    {Configuration::Key::CatalogueUser, "catalogue/user", "sa"},
    {Configuration::Key::CataloguePassword, "catalogue/password", "250913"},
    {Configuration::Key::CatalogueName, "catalogue/database", "database"},
    {Configuration::Key::CatalogueSource, "catalogue/source", ""},
    {Configuration::Key::CatalogueOptions, "catalogue/options", "connect_timeout=5"},
    {Configuration::Key::CatalogueAccounts, "catalogue/accounts", "shared"},
    {Configuration::Key::CatalogueRegistrar, "catalogue/registrar", "quillory_registrar"},
    {Configuration::Key::CatalogueRegistrarPassword, "catalogue/registrarPassword", ""},
    {Configuration::Key::FtpHost, "ftp/host", "127.0.0.1"},
    {Configuration::Key::FtpPort, "ftp/port", "0"},
    {Configuration::Key::FtpUser, "ftp/user", "quillory"},
    {Configuration::Key::FtpPassword, "ftp/password", "250913"},
    {Configuration::Key::FtpMode, "ftp/mode", "active"},
    {Configuration::Key::FtpTls, "ftp/tls", "off"},
    {Configuration::Key::FtpCaFile, "ftp/caFile", ""},
    {Configuration::Key::FtpPinnedPublicKey, "ftp/pinnedPublicKey", ""},
    {Configuration::Key::FtpEncoding, "ftp/encoding", "UTF-8"},
    {Configuration::Key::FtpRetries, "ftp/retries", "3"},
    {Configuration::Key::FtpTransfers, "ftp/transfers", "4"},
    {Configuration::Key::WebHost, "update/webHost", "http://127.0.0.1:8080"},
    {Configuration::Key::UpdatePublicKey, "update/publicKey", ""},
    {Configuration::Key::HomePage, "help/homePage", "http://127.0.0.1:8080"},
    {Configuration::Key::SupportMailbox, "help/supportMailbox", "support@quillory.invalid"},
    {Configuration::Key::ProgramFolder, "paths/programFolder", ""},
};

// Loaded once on first use and kept until reload(); loadedFile keeps the path it came from.
std::unique_ptr<QSettings> loaded;
QString loadedFile;

QString findFile()
{
    // Search order: the environment variable, the per-user file, then the system-wide one. A name
    // from the variable is returned even when no such file exists; problem() reports that case.
    const QString fromEnvironment = qEnvironmentVariable("QUILLORY_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString perUser
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/quillory/quillory.conf"_s;
    if (QFileInfo::exists(perUser))
        return perUser;
    const QString systemWide = u"/etc/quillory/quillory.conf"_s;
    if (QFileInfo::exists(systemWide))
        return systemWide;
    return {};
}

QSettings* settings()
{
    if (!loaded) {
        loadedFile = findFile();
        // With no file found, /dev/null stands in as an empty INI file, so every key reads as its
        // default.
        loaded = std::make_unique<QSettings>(loadedFile.isEmpty() ? u"/dev/null"_s : loadedFile, QSettings::IniFormat);
    }
    return loaded.get();
}

} // namespace

QString Configuration::value(Key key)
{
    // Linear search over the table; a key without an entry reads as an empty string.
    for (const Entry& entry : entries) {
        if (entry.key != key)
            continue;
        const QVariant value = settings()->value(QLatin1StringView(entry.name), QString::fromUtf8(entry.defaultValue));
        // An unquoted INI value with commas ("host,port") reads as a list.
        return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
    }
    return {};
}

bool Configuration::perUserAccounts()
{
    // Spaces around the value and its case are ignored: " Per-User " counts.
    return value(Key::CatalogueAccounts).trimmed().compare(u"per-user"_s, Qt::CaseInsensitive) == 0;
}

// Returns the first problem found, in the order checked, as a message for the user; nullopt means
// the settings can be used.
std::optional<QString> Configuration::problem()
{
    const QString named = qEnvironmentVariable("QUILLORY_CONFIG");
    if (!named.isEmpty()) {
        const QFileInfo file(named);
        if (!file.exists())
            return u"QUILLORY_CONFIG 指定的配置文件不存在：%1"_s.arg(named);
        if (!file.isFile() || !file.isReadable())
            return u"QUILLORY_CONFIG 指定的配置文件无法读取：%1"_s.arg(named);
    }
    const QString accounts = value(Key::CatalogueAccounts).trimmed();
    // Any value other than shared or per-user, in any case, is refused.
    if (!perUserAccounts() && accounts.compare(u"shared"_s, Qt::CaseInsensitive) != 0)
        return u"配置项 catalogue/accounts 只能是 shared 或 per-user，而不是 %1"_s.arg(accounts);
    if (perUserAccounts() && value(Key::CatalogueProvider) != u"QPSQL")
        return u"配置项 catalogue/accounts=per-user 需要 PostgreSQL 目录（catalogue/provider=QPSQL）"_s;
    // Before anyone signs in, the client reaches the catalogue as the registrar.
    if (perUserAccounts() && value(Key::CatalogueRegistrarPassword).isEmpty())
        return u"配置项 catalogue/accounts=per-user 需要注册角色的密码（catalogue/registrarPassword）"_s;
    return std::nullopt;
}

QString Configuration::fileName()
{
    // Forces the file search, so the name is the file actually read, or empty when none was found.
    settings();
    return loadedFile;
}

void Configuration::reload()
{
    // The next read searches for the file again, so a changed environment variable takes effect.
    loaded.reset();
    loadedFile.clear();
}

QString Configuration::userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/quillory"_s;
}

} // namespace platform

namespace platform {

QString Configuration::programFolder()
{
    return programFolderFor(QCoreApplication::applicationDirPath());
}

QString Configuration::programFolderFor(const QString& programDir)
{
    const QString configured = value(Key::ProgramFolder);
    // A configured folder is used as given, without any check.
    if (!configured.isEmpty())
        return configured;
    // An installed program's folder is shared by every program and user, even where the one who
    // runs it (root) could write to it.
    const QString own = QFileInfo(programDir).canonicalFilePath();
    bool installed = false;
    for (const QString& programs : {u"/usr/bin"_s, u"/usr/local/bin"_s, QStringLiteral(QUILLORY_INSTALL_BINDIR)})
        installed = installed || (!own.isEmpty() && own == QFileInfo(programs).canonicalFilePath());
    // A writable folder that is not an installed one is used as it is; otherwise the files go to a
    // folder created under the user's download location.
    if (!installed && QFileInfo(own).isWritable())
        return own;
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + u"/Quillory"_s;
    QDir().mkpath(perUser);
    return perUser;
}

} // namespace platform
