// A small HTTP/1.1 server on 127.0.0.1 for the fetch tests: answers each
// request from a table of routes (method and path to status, headers, body),
// records what was asked, and closes each connection after its answer.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

struct HttpAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

class LocalHttpServer : public QTcpServer {
public:
    LocalHttpServer() { connect(this, &QTcpServer::newConnection, this, &LocalHttpServer::accept); }

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

    // Answer for `method` ("HEAD", "GET") at `path`; anything else is a 404.
    void route(const QByteArray& method, const QByteArray& path, HttpAnswer answer) {
        m_routes[method + ' ' + path] = std::move(answer);
    }

    // "METHOD /path" of every request, in order.
    QList<QByteArray> requests;

private:
    void accept() {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void serve(QTcpSocket* socket) {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        if (requestLine.size() < 2) {
            socket->disconnectFromHost();
            return;
        }
        const QByteArray method = requestLine[0];
        const QByteArray path = requestLine[1];
        requests.append(method + ' ' + path);

        HttpAnswer answer{404, {}, "not here"};
        if (auto it = m_routes.find(method + ' ' + path); it != m_routes.end()) answer = *it;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\n";
        for (const auto& [name, value] : answer.headers)
            response += name + ": " + value + "\r\n";
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
        if (method != "HEAD") response += answer.body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QMap<QByteArray, HttpAnswer> m_routes;
    QMap<QTcpSocket*, QByteArray> m_pending;
};
