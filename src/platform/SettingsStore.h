#pragma once

#include <QString>

namespace platform {

// Per-user settings: application / section / key to text, kept in an INI file that only the
// user can read, because it holds the saved sign-in.
class SettingsStore {
public:
    explicit SettingsStore(const QString& application);

    QString value(const QString& section, const QString& key) const;
    // Returns false when the value could not be written (read-only or unusable file).
    bool setValue(const QString& section, const QString& key, const QString& value);

    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
};

} // namespace platform
