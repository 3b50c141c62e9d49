/*
 * Serves one configured HTTP response over loopback. answer collects each connection's bytes until
 * the header ends, then passes the request path to send. send writes a status line, an optional
 * Content-Length and the body, either at once or in timed pieces, and closes the connection after
 * each response.
 */
#include "HttpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace testing {

HttpServer::HttpServer()
{
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::answer);
}

void HttpServer::answer()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* pending = new QByteArray;
        // Each connection has its own buffer, freed when its socket is destroyed after
        // disconnecting.
        connect(socket, &QObject::destroyed, socket, [pending] { delete pending; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
            pending->append(socket->readAll());
            if (!pending->contains("\r\n\r\n"))
                return;
            // The path is the buffer's second space-separated token: "GET /a.bin HTTP/1.1" gives
            // "/a.bin".
            const QByteArray path = pending->split(' ').value(1);
            pending->clear();
            ++m_requests;
            if (otherFiles.contains(path)) {
                send(socket, 200, Length::Actual, otherFiles.value(path), -1, otherFilesSpreadOverMs);
                return;
            }
            send(socket, status, length, body, cutAfter, spreadOverMs);
        });
    }
}

void HttpServer::send(QTcpSocket* socket, int code, Length announce, const QByteArray& content, int cut, int spreadMs)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(code) + (code == 200 ? " OK" : " Error") + "\r\n";
    if (announce == Length::Actual)
        response += "Content-Length: " + QByteArray::number(content.size()) + "\r\n";
    else if (announce == Length::Custom)
        response += "Content-Length: " + customLength + "\r\n";
    response += "Connection: close\r\n\r\n";
    socket->write(response);
    // A negative cut sends the whole body. left() also sends everything when the cut is past the
    // end.
    const QByteArray sent = cut < 0 ? content : content.left(cut);
    if (spreadMs <= 0) {
        socket->write(sent);
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    // Twenty pieces, evenly over the time asked for; the last one also closes the connection.
    constexpr int kPieces = 20;
    // Ceiling division. For 45 bytes a piece is 3, so pieces 16 to 20 write nothing but still run,
    // and the last one closes.
    const qsizetype piece = (sent.size() + kPieces - 1) / kPieces;
    for (int i = 1; i <= kPieces; ++i) {
        // Piece i goes out at spreadMs*i/20, so over 1000 ms at 50, 100, … 1000 ms. With the
        // socket as context, timers still pending when it is destroyed never fire.
        QTimer::singleShot(spreadMs * i / kPieces, Qt::PreciseTimer, socket, [socket, sent, piece, i] {
            socket->write(sent.mid((i - 1) * piece, piece));
            socket->flush();
            if (i == kPieces)
                socket->disconnectFromHost();
        });
    }
}

} // namespace testing
