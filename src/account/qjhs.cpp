#include "qjhs.h"

namespace qjhs {

QString UserName;
QString UserPassword;
QString SettingsApp;
QString ConnString;
QString CurrentFolderPath;
std::unique_ptr<catalogue::Connection> Conn;

void reset()
{
    UserName.clear();
    UserPassword.clear();
    SettingsApp.clear();
    ConnString.clear();
    CurrentFolderPath.clear();
    Conn.reset();
}

} // namespace qjhs
