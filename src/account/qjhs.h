#pragma once

#include "platform/Catalogue.h"

#include <QString>

#include <memory>

// Values of the signed-in user and the one catalogue connection, shared by every window.
namespace qjhs {

inline const QString kSettingsApplication = QStringLiteral("quillory bxs 0.0.1");

extern QString UserName;
// The password value stored in the account row (a hash), never the typed password.
extern QString UserPassword;
extern QString SettingsApp;
extern QString ConnString;
extern QString CurrentFolderPath;
extern std::unique_ptr<catalogue::Connection> Conn;

// Back to the state of a program that has just started.
void reset();

} // namespace qjhs
