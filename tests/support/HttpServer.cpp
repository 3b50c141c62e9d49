#include "HttpServer.h"

#include <QTcpSocket>

namespace testing {

HttpServer::HttpServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::answer);
}

void HttpServer::answer()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* pending = new QByteArray;
        connect(socket, &QObject::destroyed, socket, [pending] { delete pending; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending] {
            pending->append(socket->readAll());
            if (!pending->contains("\r\n\r\n"))
                return;
            pending->clear();
            ++m_requests;
            QByteArray response
                = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
            if (length == Length::Actual)
                response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            else if (length == Length::Custom)
                response += "Content-Length: " + customLength + "\r\n";
            response += "Connection: close\r\n\r\n";
            response += cutAfter < 0 ? body : body.left(cutAfter);
            socket->write(response);
            socket->flush();
            socket->disconnectFromHost();
        });
    }
}

} // namespace testing
