#pragma once

#include <QString>

// The sign-in saved in the per-user settings store. The password is the account row's stored
// value (a hash), never what the user typed.
struct SavedSignIn {
    QString user;
    QString password;

    static SavedSignIn read(const QString& application);
    // Returns false when the settings store could not be written.
    bool save(const QString& application) const;
};
