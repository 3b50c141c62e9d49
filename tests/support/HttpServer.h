#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>

class QTcpSocket;

namespace testing {

// A small HTTP/1.1 server on a free loopback port that answers every request with one
// configured response, and can misbehave the ways servers do.
class HttpServer : public QObject {
    Q_OBJECT
public:
    HttpServer();

    int port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    int requests() const { return m_requests; }

    QByteArray body;
    int status = 200;
    // The Content-Length header as sent: the body's length by default, another text, or none.
    enum class Length { Actual, None, Custom } length = Length::Actual;
    QByteArray customLength;
    // Close the connection after this many body bytes (-1: send the whole body).
    int cutAfter = -1;
    // Send the body in pieces spread over this many milliseconds (0: at once).
    int spreadOverMs = 0;
    // Other paths and their bodies, answered with 200 and their length; every other path gets
    // the response above.
    QHash<QByteArray, QByteArray> otherFiles;
    // Send the other files in pieces spread over this many milliseconds (0: at once).
    int otherFilesSpreadOverMs = 0;

private:
    void answer();
    void send(QTcpSocket* socket, int code, Length announce, const QByteArray& content, int cut, int spreadMs);

    QTcpServer m_server;
    int m_requests = 0;
};

} // namespace testing
