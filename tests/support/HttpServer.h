#pragma once

#include <QByteArray>
#include <QTcpServer>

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

private:
    void answer();

    QTcpServer m_server;
    int m_requests = 0;
};

} // namespace testing
