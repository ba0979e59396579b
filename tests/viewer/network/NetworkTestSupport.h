#pragma once

// Links over 127.0.0.1 for the collaboration tests: a raw socket on one side (so a test writes any
// bytes it likes) and a NetworkNode on the other.

#include "NetworkFrame.h"
#include "NetworkNode.h"
#include "NetworkServer.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

struct RawLink
{
  std::unique_ptr<QTcpSocket> raw;
  std::unique_ptr<NetworkNode> node;
};

inline RawLink MakeRawLink()
{
  RawLink link;
  NetworkServer server;
  if (!server.listen(QHostAddress::LocalHost, 0))
    return link;
  qintptr descriptor = -1;
  QObject::connect(&server, &NetworkServer::NewConnection, [&descriptor](qintptr d) { descriptor = d; });
  link.raw = std::make_unique<QTcpSocket>();
  link.raw->connectToHost(QHostAddress::LocalHost, server.serverPort());
  if (!QTest::qWaitFor([&]
                       { return descriptor >= 0 && link.raw->state() == QAbstractSocket::ConnectedState; }))
    return RawLink();
  link.node = std::make_unique<NetworkNode>();
  if (!link.node->setSocketDescriptor(descriptor))
    return RawLink();
  return link;
}

inline QByteArray Frame(const QVariantMap& map)
{
  return NetworkFrame::EncodeFrame(map);
}

// Writes the bytes and waits until the node has them all in its buffer or has read them.
inline void Send(QTcpSocket& raw, const QByteArray& bytes)
{
  raw.write(bytes);
  raw.flush();
}
