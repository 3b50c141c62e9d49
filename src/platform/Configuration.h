#pragma once

#include <QString>

#include <optional>

namespace platform {

// The deployment's configuration: where the catalogue, the FTP store and the web host are, and the
// accounts used to reach them. One INI file, found in this order:
//   1. the file named by the environment variable QUILLORY_CONFIG;
//   2. $XDG_CONFIG_HOME/quillory/quillory.conf (per user);
//   3. /etc/quillory/quillory.conf (system-wide).
// Every key has a default, so a missing file means the embedded default deployment.
class Configuration {
public:
    enum class Key {
        CatalogueProvider,
        CatalogueUser,
        CataloguePassword,
        CatalogueName,
        CatalogueSource,
        CatalogueOptions,
        CatalogueAccounts,
        CatalogueRegistrar,
        CatalogueRegistrarPassword,
        FtpHost,
        FtpPort,
        FtpUser,
        FtpPassword,
        FtpMode,
        FtpTls,
        FtpCaFile,
        FtpPinnedPublicKey,
        FtpEncoding,
        FtpRetries,
        FtpTransfers,
        WebHost,
        UpdatePublicKey,
        HomePage,
        SupportMailbox,
        ProgramFolder,
    };

    static QString value(Key key);
    static int intValue(Key key) { return value(key).toInt(); }
    // accounts=per-user: each account signs in to the catalogue and the store as itself.
    static bool perUserAccounts();

    // The file that was read, or empty when every value is a default.
    static QString fileName();
    // Forget what was read, so that the next value() looks for the file again.
    static void reload();
    // Why the configuration cannot be used as named: QUILLORY_CONFIG names a file that is not
    // there or cannot be read (its defaults would make a fresh catalogue), or per-user accounts
    // are asked of a catalogue that is not PostgreSQL. Nothing when it can.
    static std::optional<QString> problem();

    // Folder of the embedded SQLite catalogue and the local FTP store.
    static QString userDataFolder();
    // Where downloads ("Download" inside it) and the update archive go: the configured folder, else
    // the program's own folder when it is writable and not where installed programs live, else
    // Quillory in the user's downloads folder.
    static QString programFolder();
    // The same for a program that lies in programDir.
    static QString programFolderFor(const QString& programDir);
};

} // namespace platform
