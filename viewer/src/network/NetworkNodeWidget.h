#pragma once

// The monitor's list of links: one row per listed link (nickname, else host name), a coloured square
// for its state, and a context menu to call it again, close it or send it a chat text.

#include <QIcon>
#include <QPointer>
#include <QTreeWidget>

class NetworkConnector;
class NetworkNode;
class QTreeWidgetItem;

class NetworkNodeWidget : public QTreeWidget
{
  Q_OBJECT

public:
  explicit NetworkNodeWidget(NetworkConnector* connector, QWidget* parent = nullptr);

  // 10 x 10 square: 0 red (closed), 1 green (connected), 2 yellow (connecting).
  static QIcon CreateStatusIcon(int status);
  // The row of the node; null when it has none.
  QTreeWidgetItem* ItemOf(NetworkNode* node) const;

public slots:
  void UpdateNetworkNodes(NetworkNode* node);
  void OnNodeRemoved(NetworkNode* node);
  void OnConnect();
  void OnDisconnect();
  void OnSendMessage();

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  NetworkNode* NodeOfSender() const;

  QPointer<NetworkConnector> m_connector;
};
