/*
 * Tests set answers with Route, start the code under test on an address from Url, and afterwards
 * read what arrived from requests and connections. Everything runs on Qt's signals in the thread
 * that owns the stub, so that thread's event loop has to run for an answer to go out. Bytes
 * collect per socket until the blank line after the headers; then the request is recorded, its
 * answer chosen and written.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the update check's tests: fixed answers per path, every
// request recorded. Each answer closes its connection.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class HttpStub
{
public:
  struct Answer
  {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Above the body's size: the header announces this many bytes and the connection closes early.
    qint64 announcedLength = -1;
    // The body is sent and the connection stays open (a transfer that never ends).
    bool hold = false;
    // Basic login this path wants ("user:password"); empty: none.
    QByteArray login;
  };
  struct Request
  {
    QByteArray path;
    QByteArray authorization;
  };

  HttpStub()
  {
    // Port 0 lets the system pick a free port, so parallel tests do not collide; Url reads the
    // number back.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server,
                     [this]()
                     {
                       // One signal may stand for several waiting connections, hence the loop
                       // until none is left.
                       while (QTcpSocket* socket = m_server.nextPendingConnection())
                       {
                         ++connections;
                         QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                          [this, socket]() { Read(socket); });
                         QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                       }
                     });
  }

  bool IsListening() const { return m_server.isListening(); }
  QString Url(const QString& path) const
  {
    return QString("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
  }
  // The path is matched literally against the request line, so a query string counts as part of
  // it. A second call for the same path replaces the answer.
  void Route(const QByteArray& path, const Answer& answer) { m_routes[path] = answer; }
  static Answer Redirect(const QString& location)
  {
    Answer answer;
    answer.status = 302;
    answer.reason = "Found";
    answer.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return answer;
  }

  // In order of arrival, including requests that were answered with 404 or 401.
  QList<Request> requests;
  int connections = 0;

private:
  void Read(QTcpSocket* socket)
  {
    // A request may come in several pieces, so its bytes are kept here between calls; without the
    // blank line the method waits for the next piece.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
      return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    Request request;
    // "GET /a.zip HTTP/1.1" gives the path "/a.zip". value() yields an empty array for a malformed
    // line instead of failing.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i)
    {
      const QByteArray line = lines[i].trimmed();
      const int colon = line.indexOf(':');
      // Header names are case-insensitive in HTTP, so the name is lowered before comparing.
      if (colon > 0 && line.left(colon).trimmed().toLower() == "authorization")
        request.authorization = line.mid(colon + 1).trimmed();
    }
    requests.append(request);

    Answer answer;
    if (m_routes.contains(request.path))
      answer = m_routes[request.path];
    else
    {
      answer.status = 404;
      answer.reason = "Not Found";
      answer.body = "no such file";
    }
    // With the login "a:b" the client must send "Basic YTpi"; a missing or different header gets
    // the 401 below in place of the routed answer.
    if (!answer.login.isEmpty() && request.authorization != "Basic " + answer.login.toBase64())
    {
      Answer refusal;
      refusal.status = 401;
      refusal.reason = "Unauthorized";
      refusal.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"update\"")));
      answer = refusal;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + answer.reason + "\r\n";
    // With a body of 10 bytes and announcedLength 100 the header says 100, and the client sees the
    // transfer break off after 10. The default -1 gives the true size.
    const qint64 length =
        answer.announcedLength > answer.body.size() ? answer.announcedLength : answer.body.size();
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    if (!answer.hold)
      head += "Connection: close\r\n";
    for (const auto& header : answer.headers)
      head += header.first + ": " + header.second + "\r\n";
    head += "\r\n";
    // disconnectFromHost closes after the pending bytes are written, so the body still goes out
    // whole.
    socket->write(head + answer.body);
    if (!answer.hold)
      socket->disconnectFromHost();
  }

  QTcpServer m_server;
  QMap<QByteArray, Answer> m_routes;
  QHash<QTcpSocket*, QByteArray> m_buffers;
};
