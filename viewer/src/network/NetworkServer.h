#pragma once

// The listening socket of the collaboration link. It builds no socket of its own: every accepted
// connection goes out as its descriptor, and the connector makes a link of it.

#include <QTcpServer>

class NetworkServer : public QTcpServer
{
  Q_OBJECT

public:
  explicit NetworkServer(QObject* parent = nullptr) : QTcpServer(parent) {}

signals:
  void NewConnection(qintptr socketDescriptor);

protected:
  void incomingConnection(qintptr socketDescriptor) override { emit NewConnection(socketDescriptor); }
};
