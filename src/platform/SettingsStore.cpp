/*
 * Keeps per-user settings in an INI file named after the application, under the user's generic
 * configuration folder. value() and setValue() each open the file anew through QSettings. Nothing
 * is cached between calls, so another process's writes are seen on the next read. setValue makes
 * the file owner-only before and after QSettings saves it.
 */
#include "SettingsStore.h"

#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace platform {

using namespace Qt::StringLiterals;

SettingsStore::SettingsStore(const QString& application)
    : m_fileName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/quillory/"_s + application
        + u".ini"_s)
{
}

QString SettingsStore::value(const QString& section, const QString& key) const
{
    // A missing file reads as empty without a warning; only an access or format error logs one.
    QSettings settings(m_fileName, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        qCWarning(lcSettings) << "settings file unreadable, using empty values:" << m_fileName;
    // The key is section/key, which QSettings files under [section]. An unknown key gives an empty
    // string.
    return settings.value(section + u'/' + key).toString();
}

bool SettingsStore::setValue(const QString& section, const QString& key, const QString& value)
{
    // The folder may not exist on the first save. mkpath's result is not checked, because a failed
    // save shows in the status check below.
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // A folder in the file's place is reported and left untouched.
    if (QFileInfo(m_fileName).isDir()) {
        qCWarning(lcSettings) << "settings file is a folder, nothing saved:" << m_fileName;
        return false;
    }
    // Create the file owner-only before QSettings writes it; its atomic save keeps the mode.
    if (!QFileInfo::exists(m_fileName)) {
        QFile file(m_fileName);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    // Runs for an existing file too, which tightens one made earlier with wider rights.
    QFile::setPermissions(m_fileName, QFile::ReadOwner | QFile::WriteOwner);

    QSettings settings(m_fileName, QSettings::IniFormat);
    settings.setValue(section + u'/' + key, value);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCWarning(lcSettings) << "could not save setting" << key << "to" << m_fileName;
        return false;
    }
    QFile::setPermissions(m_fileName, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace platform
