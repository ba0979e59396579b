/*
 * Rows are made and refreshed by the connector's change signal and deleted by its removal signal,
 * and the only link between a row and its node is the guard stored in the row's user data. The
 * context menu passes the clicked row's node to its actions, and the action slots get it back
 * through the signal's sender. Since a link can end while a menu or dialog is open, the node is
 * checked against the connector's list before it is used.
 */
#include "NetworkNodeWidget.h"

#include "NetworkConnector.h"
#include "NetworkNode.h"
#include "Prompt.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

NetworkNodeWidget::NetworkNodeWidget(NetworkConnector* connector, QWidget* parent)
    : QTreeWidget(parent), m_connector(connector)
{
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  if (connector)
  {
    connect(connector, &NetworkConnector::ConnectionChanged, this, &NetworkNodeWidget::UpdateNetworkNodes);
    connect(connector, &NetworkConnector::NodeRemoved, this, &NetworkNodeWidget::OnNodeRemoved);
    // The link list deletes its nodes without a word when it goes: so do their rows.
    connect(connector, &QObject::destroyed, this, &QTreeWidget::clear);
  }
}

namespace
{
// Rows and menu entries hold their node guarded: a node that went is never taken for a later one made at
// its address.
QVariant NodeData(NetworkNode* node)
{
  return QVariant::fromValue(QPointer<NetworkNode>(node));
}

NetworkNode* NodeOf(const QVariant& data)
{
  return data.value<QPointer<NetworkNode>>().data();
}
} // namespace

QIcon NetworkNodeWidget::CreateStatusIcon(int status)
{
  QPixmap pixmap(10, 10);
  pixmap.fill(status == 1 ? QColor(0, 224, 0) : status == 2 ? QColor(224, 224, 0) : QColor(224, 0, 0));
  return QIcon(pixmap);
}

// Compares addresses row by row. A row whose node has been destroyed reads as null, so it no
// longer matches the old address.
QTreeWidgetItem* NetworkNodeWidget::ItemOf(NetworkNode* node) const
{
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (NodeOf(topLevelItem(i)->data(0, Qt::UserRole)) == node)
      return topLevelItem(i);
  return nullptr;
}

void NetworkNodeWidget::UpdateNetworkNodes(NetworkNode* node)
{
  // The membership test compares pointers only, so it comes before any call on the node. A late
  // signal for an unlisted node adds no row.
  if (!m_connector || !node || !m_connector->GetNodes().contains(node))
    return;
  QTreeWidgetItem* item = ItemOf(node);
  if (!item)
  {
    item = new QTreeWidgetItem(this);
    item->setData(0, Qt::UserRole, NodeData(node));
  }
  item->setText(0, node->GetNickName().isEmpty() ? node->GetHostName() : node->GetNickName());
  item->setToolTip(0, node->GetHostName() + QLatin1Char(':') + QString::number(node->GetPort()));
  QFont font = item->font(0);
  int status = 0;
  if (node->IsConnected())
  {
    // On the 0 to 99 weight scale 75 is bold and 50 is normal.
    font.setWeight(75);
    status = 1;
  }
  else
  {
    font.setWeight(50);
    // A node still resolving its host is neither connected nor disconnected, so it gets 2, the
    // yellow square.
    status = node->IsConnecting() ? 2 : 0;
  }
  item->setFont(0, font);
  item->setIcon(0, CreateStatusIcon(status));
}

void NetworkNodeWidget::OnNodeRemoved(NetworkNode* node)
{
  // Must run while the node still exists, because afterwards the row's guard is null and the row
  // is not found. Deleting the item also takes it out of the tree, and a node without a row
  // deletes null, which does nothing.
  delete ItemOf(node);
}

void NetworkNodeWidget::contextMenuEvent(QContextMenuEvent* event)
{
  QTreeWidgetItem* item = itemAt(event->pos());
  if (!item)
    return;
  NetworkNode* node = NodeOf(item->data(0, Qt::UserRole));
  if (!node || !m_connector || !m_connector->GetNodes().contains(node))
    return;
  QMenu menu(this);
  QAction* call = menu.addAction(tr("Connect"), this, &NetworkNodeWidget::OnConnect);
  // A node that is still connecting can only be disconnected: Connect needs a closed link and Send
  // Message an open one.
  call->setEnabled(node->IsDisconnected());
  QAction* close = menu.addAction(tr("Disconnect"), this, &NetworkNodeWidget::OnDisconnect);
  close->setEnabled(!node->IsDisconnected());
  QAction* chat = menu.addAction(tr("Send Message..."), this, &NetworkNodeWidget::OnSendMessage);
  chat->setEnabled(node->IsConnected());
  for (QAction* a : menu.actions())
    a->setData(NodeData(node));
  menu.exec(event->globalPos());
}

NetworkNode* NetworkNodeWidget::NodeOfSender() const
{
  // The sender is known only while a slot runs from a signal. A direct call finds no action and
  // returns null, so the calling slot does nothing.
  auto* action = qobject_cast<QAction*>(sender());
  NetworkNode* node = action ? NodeOf(action->data()) : nullptr;
  // The link may have been replaced while the menu was open.
  return node && m_connector && m_connector->GetNodes().contains(node) ? node : nullptr;
}

void NetworkNodeWidget::OnConnect()
{
  if (NetworkNode* node = NodeOfSender())
    m_connector->Call(node->GetHostName(), node->GetPort(), node->GetGreeting());
}

void NetworkNodeWidget::OnDisconnect()
{
  if (NetworkNode* node = NodeOfSender())
    m_connector->Disconnect(node);
}

void NetworkNodeWidget::OnSendMessage()
{
  NetworkNode* node = NodeOfSender();
  if (!node)
    return;
  QInputDialog input(this);
  input.setWindowTitle(tr("Message"));
  input.setLabelText(tr("Type in your message to ") + node->GetNickName());
  // The dialog runs its own event loop, in which the link or the connector can go away. Both are
  // tested again after it closes, before the text is sent.
  const QPointer<NetworkNode> guard(node);
  if (Prompt::Get()->Exec(&input) != QDialog::Accepted || !guard || !m_connector)
    return;
  const QString text = input.textValue();
  if (!text.isEmpty())
    m_connector->SendMessage2(text, NetworkConnector::MessageLevelChat, guard);
}
