#pragma once

#include <QString>

// Why an FTP call failed, in words the user meets: the Chinese reason of the usual causes, and
// libcurl's own text in parentheses for the rest.
namespace wl {

struct CallFailure {
    // libcurl's result code and its text.
    int code = 0;
    QString libraryText;
    // The server's last reply code (0 when none came).
    long reply = 0;
    // The system's error number of a failed connect (0 when none).
    int systemError = 0;
    // Whether the data connection was to be made by the server (active mode).
    bool activeMode = false;
    // The system's error number of a local file that could not take a download's bytes.
    int localError = 0;
    // Where the server was looked for ("host:port"), named by the reasons that say it was not
    // reached.
    QString server = {};
};

QString reasonFor(const CallFailure& failure);

// The reason given when active mode is asked for over TLS with a libcurl that cannot do it.
QString activeModeOverTlsReason();

} // namespace wl
