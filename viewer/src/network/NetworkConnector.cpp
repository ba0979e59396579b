/*
 * Keeps the links to other running instances: it listens for callers, places calls, and carries
 * both through a handshake before they count as open. A placed call is listed at once and sends a
 * "Call" message when its socket connects. An incoming one stays in m_listUnanswered until its
 * "Call" arrives and the user answers, and only acceptance moves it to m_listNodes. The link state
 * of each node decides which handshake messages have an effect. Sockets report back through
 * signals, and the question box runs an event loop, so lists can change in the middle of a method.
 */
#include "NetworkConnector.h"

#include "MainWindow.h"
#include "NetworkDataPacker.h"
#include "NetworkFrame.h"
#include "NetworkServer.h"
#include "Prompt.h"
#include "TrackView.h"

#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QHostInfo>

namespace
{
// Two null addresses do not match, so nodes without an address are not taken for one another. An
// IPv4 address equals its IPv6-mapped form.
bool SameAddress(const QHostAddress& a, const QHostAddress& b)
{
  return !a.isNull() && a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}
} // namespace

NetworkConnector::NetworkConnector(QWidget* viewWidget, QObject* parent)
    : QObject(parent), m_packer(std::make_unique<NetworkDataPacker>())
{
  m_view = qobject_cast<TrackView*>(viewWidget);
  m_mainWindow = viewWidget ? MainWindow::GetMainWindow(viewWidget) : nullptr;

  m_server = new NetworkServer(this);
  connect(m_server, &NetworkServer::NewConnection, this, &NetworkConnector::OnIncomingCall);
  if (m_view)
    connect(m_view, SIGNAL(RenderTriggeredByInteractor()), this, SLOT(SendCamera()));
  ConnectAllSignals();

  QSettings settings;
  // The destructor writes the same key, so its spelling must stay identical in both places or the
  // stored port is lost. The server is not listening yet, so this only records the number.
  SetLocalPort(quint16(settings.value("NetworkSetting/LocaPort", "2555").toUInt()));
  SetNickName(settings.value("NetworkSetting/NickName").toString());

  // Single shot: CommitRender runs once, 25 ms after the timer was last started.
  m_timerRender.setInterval(25);
  m_timerRender.setSingleShot(true);
  connect(&m_timerRender, &QTimer::timeout, this, &NetworkConnector::CommitRender);
}

NetworkConnector::~NetworkConnector()
{
  DisconnectAllSignals();
  // Must come before the list is emptied, since it closes the nodes found in m_listNodes.
  Disconnect();
  m_server->close();
  delete m_server;
  m_server = nullptr;
  // The member list is emptied before the nodes are deleted, so code reached meanwhile finds no
  // dying node in it. Unanswered links are not listed; as children of this object they are deleted
  // with it.
  const QList<NetworkNode*> nodes = m_listNodes;
  m_listNodes.clear();
  qDeleteAll(nodes);

  QSettings settings;
  settings.setValue("NetworkSetting/LocaPort", int(m_nLocalPort));
  settings.setValue("NetworkSetting/NickName", m_strNickName);
}

TrackView* NetworkConnector::GetView() const
{
  return m_view;
}

// ---------------------------------------------------------------- Server and settings

bool NetworkConnector::StartServer()
{
  // Starting a running server succeeds without binding again.
  if (m_server->isListening())
    return true;
  if (!m_server->listen(QHostAddress::AnyIPv4, m_nLocalPort))
  {
    emit Message(nullptr, tr("Unable to start server: %1.").arg(m_server->errorString()), MessageLevelError);
    return false;
  }
  return true;
}

void NetworkConnector::ShutDownServer()
{
  // Closing the listener stops new callers only; links already made have sockets of their own.
  m_server->close();
}

bool NetworkConnector::IsServerUp() const
{
  return m_server->isListening();
}

void NetworkConnector::SetLocalPort(quint16 port)
{
  m_nLocalPort = port;
  // Rebinds at once only when no link is in use. Otherwise the running server keeps its old port,
  // and the new number applies the next time StartServer has to listen.
  if (!HasOpenConnection() && IsServerUp())
  {
    ShutDownServer();
    StartServer();
  }
}

void NetworkConnector::SetNickName(const QString& name)
{
  m_strNickName = name;
  // An empty name falls back to the environment, then to "anonymous", so m_strNickName does not
  // stay empty.
  if (!m_strNickName.isEmpty())
    return;
  const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
  // Patterns are tried in order until one yields a name, and each looks only at the first entry it
  // matches. "USER=guest" splits into two parts and gives "guest"; an entry with a second "="
  // gives three parts and is passed over.
  for (const char* pattern : {"USERNAME.*", "USER.*", "USERDOMAIN.*", "HOSTNAME.*", "DOMAINNAME.*"})
  {
    const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    for (const QString& entry : environment)
    {
      if (!re.match(entry).hasMatch())
        continue;
      const QStringList parts = entry.split('=');
      if (parts.size() == 2)
        m_strNickName = parts[1];
      break;
    }
    if (!m_strNickName.isEmpty())
      break;
  }
  if (m_strNickName.isEmpty())
    m_strNickName = QStringLiteral("anonymous");
}

bool NetworkConnector::IsLocalHost(const QString& host)
{
  const QString text = host.trimmed();
  if (text == QLatin1String("127.0.0.1") ||
      text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
      text.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0)
    return true;
  // Names are not looked up: text that is neither a numeric address nor one of the names above
  // counts as remote.
  const QHostAddress address(text);
  if (address.isNull())
    return false;
  if (address.isLoopback())
    return true;
  for (const QHostAddress& own : QNetworkInterface::allAddresses())
    if (SameAddress(own, address))
      return true;
  return false;
}

// ---------------------------------------------------------------- Links

bool NetworkConnector::IsConnected() const
{
  for (NetworkNode* node : m_listNodes)
    if (node->IsConnected())
      return true;
  return false;
}

bool NetworkConnector::HasOpenConnection() const
{
  // Wider than IsConnected: a link still being set up counts too, because the test is only that it
  // is not disconnected.
  for (NetworkNode* node : m_listNodes)
    if (!node->IsDisconnected())
      return true;
  return false;
}

NetworkNode* NetworkConnector::GetExistingNode(const QString& host) const
{
  const QString text = host.trimmed();
  // The exact name is tried first, and only then the address, so a host called once by name and
  // once by number can still match.
  for (NetworkNode* node : m_listNodes)
    if (node->GetHostName() == text)
      return node;
  QHostAddress address(text);
  if (address.isNull() && text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    address = QHostAddress(QHostAddress::LocalHost);
  if (address.isNull())
    return nullptr;
  // The second test covers a node whose own address is null but whose host name is a numeric
  // address.
  for (NetworkNode* node : m_listNodes)
    if (SameAddress(node->GetAddress(), address) || SameAddress(QHostAddress(node->GetHostName()), address))
      return node;
  return nullptr;
}

void NetworkConnector::InitializeNode(NetworkNode* node)
{
  connect(node, &NetworkNode::Message, this, &NetworkConnector::OnMessageFromNode);
  connect(node, &NetworkNode::DataReceived, this, &NetworkConnector::ParseIncomingData);
  connect(node, &QAbstractSocket::connected, this, &NetworkConnector::OnCallConnected);
  connect(node, &NetworkNode::ConnectionChanged, this, &NetworkConnector::OnConnectionChanged);
  // A new node takes on the holds already in force. With m_nReadingHolds at 2 it is held twice, so
  // the two later ReleaseReading calls balance out.
  for (int i = 0; i < m_nReadingHolds; ++i)
    node->HoldReading();
}

bool NetworkConnector::Call(const QString& host, quint16 port, const QString& greeting)
{
  if (IsLocalHost(host) && IsServerUp() && port == m_nLocalPort)
  {
    emit Message(nullptr, tr("Connecting to the same instance does not make sense"), MessageLevelError);
    return false;
  }
  // A closed node for the same host is used again. Its signals are already connected, so
  // InitializeNode runs for a new node only; a second run would deliver each signal twice.
  NetworkNode* node = GetExistingNode(host);
  if (!node)
  {
    node = new NetworkNode(this);
    node->SetHostName(host.trimmed());
    InitializeNode(node);
    m_listNodes.append(node);
  }
  else if (!node->IsDisconnected())
  {
    Prompt::Get()->Information(m_mainWindow, tr("Connect"),
                               host + tr(" is already connected or is in the process of contact."));
    return false;
  }
  node->SetGreeting(greeting);
  node->SetPort(port);
  // Set before connecting, because OnCallConnected and HandleTalk respond to a placed call only in
  // this state. Returning true means the attempt has begun; its outcome arrives through signals.
  node->SetLinkState(NetworkNode::LinkCalling);
  node->connectToHost(host.trimmed(), port, QIODevice::ReadWrite);
  return true;
}

void NetworkConnector::Disconnect(NetworkNode* node)
{
  // Null means every listed node. The loop walks a copy, so slots may change m_listNodes
  // meanwhile.
  const QList<NetworkNode*> nodes = node ? QList<NetworkNode*>{node} : m_listNodes;
  for (NetworkNode* n : nodes)
  {
    emit Message(n, tr("Connection was closed."), MessageLevelInfo);
    // Marked closed before abort(), which can emit signals at once, so their handlers already see
    // the final state.
    n->SetLinkState(NetworkNode::LinkClosed);
    n->abort();
  }
}

void NetworkConnector::HoldReading()
{
  ++m_nReadingHolds;
  // Searches the children rather than m_listNodes, so that unanswered links are held as well.
  for (NetworkNode* node : findChildren<NetworkNode*>(QString(), Qt::FindDirectChildrenOnly))
    node->HoldReading();
}

void NetworkConnector::ReleaseReading()
{
  // A release without a matching hold is ignored, which keeps the count from going below zero.
  if (m_nReadingHolds == 0)
    return;
  --m_nReadingHolds;
  for (NetworkNode* node : findChildren<NetworkNode*>(QString(), Qt::FindDirectChildrenOnly))
    node->ReleaseReading();
}

void NetworkConnector::WriteToNodes(const QVariantMap& map, NetworkNode* node)
{
  int size = 0;
  // Encoded once, and the same bytes go to each receiver. An empty frame means the map could not
  // be sent, and nothing is written to any node.
  const QByteArray frame = NetworkFrame::EncodeFrame(map, &size);
  if (frame.isEmpty())
  {
    emit Message(nullptr, tr("Message too large to send (%1 bytes).").arg(size), MessageLevelError);
    return;
  }
  // Without a given node only listed links receive the frame; callers still waiting for an answer
  // do not.
  const QList<NetworkNode*> nodes = node ? QList<NetworkNode*>{node} : m_listNodes;
  for (NetworkNode* n : nodes)
    n->SendFrame(frame);
}

void NetworkConnector::OnMessageFromNode(const QString& text, int level)
{
  emit Message(qobject_cast<NetworkNode*>(sender()), text, level);
}

void NetworkConnector::OnConnectionChanged(bool connected)
{
  NetworkNode* node = qobject_cast<NetworkNode*>(sender());
  if (!node)
    return;
  // A listed node stays in the list when it closes, so Call can use it again. An unlisted one is
  // dropped, but with deleteLater, so the pointer is still valid for the signal below.
  if (!connected)
  {
    if (m_listNodes.contains(node))
      node->SetLinkState(NetworkNode::LinkClosed);
    else
      DropUnlisted(node);
  }
  emit ConnectionChanged(node, connected);
}

// ---------------------------------------------------------------- Handshake

void NetworkConnector::OnIncomingCall(qintptr socketDescriptor)
{
  auto* node = new NetworkNode(this);
  if (!node->AdoptDescriptor(socketDescriptor))
  {
    emit Message(nullptr, tr("Can not set socket descriptor"), MessageLevelError);
    delete node;
    return;
  }
  // The new node is not in the list yet, so at most kMaxUnansweredLinks wait at once. Callers the
  // user is being asked about count until they are answered or dropped.
  if (UnansweredCount() >= kMaxUnansweredLinks)
  {
    node->abort();
    node->deleteLater();
    return;
  }
  node->SetLinkState(NetworkNode::LinkIncoming);
  InitializeNode(node);
  m_listUnanswered.append(node);
  // The guarded pointer turns null if the node is deleted before the timer fires.
  QPointer<NetworkNode> guard(node);
  QTimer::singleShot(m_nCallTimeout, this,
                     [this, guard]()
                     {
                       // Drops only a caller that has not sent its "Call" in time. HandleCall
                       // moves the link on to LinkAsking, so the user may take longer to answer.
                       if (guard && guard->GetLinkState() == NetworkNode::LinkIncoming)
                         DropUnlisted(guard);
                     });
}

int NetworkConnector::UnansweredCount() const
{
  int n = 0;
  for (const QPointer<NetworkNode>& node : m_listUnanswered)
    if (node)
      ++n;
  return n;
}

void NetworkConnector::DropUnlisted(NetworkNode* node)
{
  // Null is accepted because callers pass guarded pointers that may have been cleared. Listed
  // nodes are left alone.
  if (!node || m_listNodes.contains(node))
    return;
  m_listUnanswered.removeAll(node);
  node->SetLinkState(NetworkNode::LinkClosed);
  node->abort();
  // Deferred, because this can run inside a slot called by the node's own signal.
  node->deleteLater();
}

void NetworkConnector::OnCallConnected()
{
  NetworkNode* node = qobject_cast<NetworkNode*>(sender());
  // Incoming nodes are connected to this slot too, but only the side that placed the call
  // introduces itself.
  if (!node || node->GetLinkState() != NetworkNode::LinkCalling)
    return;
  QVariantMap call;
  call["Type"] = QStringLiteral("Talk");
  call["Action"] = QStringLiteral("Call");
  call["NickName"] = m_strNickName;
  // The listening port, which the other side stores with SetPort; the port of this outgoing socket
  // would be of no use for calling back.
  call["Port"] = int(m_nLocalPort);
  call["Greeting"] = node->GetGreeting();
  WriteToNodes(call, node);
}

void NetworkConnector::HandleTalk(NetworkNode* node, const QVariantMap& data)
{
  const QString action = data.value("Action").toString();
  // A "Call" counts only on an incoming link, and "Accept" or "Reject" only on one this side has
  // placed, so an unasked "Accept" opens nothing.
  switch (node->GetLinkState())
  {
  case NetworkNode::LinkIncoming:
    if (action == QLatin1String("Call"))
      HandleCall(node, data);
    break;
  case NetworkNode::LinkCalling:
    if (action == QLatin1String("Accept"))
    {
      node->SetNickName(data.value("NickName").toString());
      node->SetLinkState(NetworkNode::LinkOpen);
      emit Message(node, tr("Connection established."), MessageLevelInfo);
    }
    else if (action == QLatin1String("Reject"))
    {
      emit Message(node, tr("Connection was rejected."), MessageLevelWarning);
      node->SetLinkState(NetworkNode::LinkClosed);
      node->abort();
    }
    break;
  default:
    // A call on a link already listed or already asking, or any other talk, changes nothing.
    break;
  }
  if (!node->IsDisconnected() || m_listNodes.contains(node))
    emit ConnectionChanged(node, true);
}

void NetworkConnector::HandleCall(NetworkNode* node, const QVariantMap& call)
{
  node->SetPort(quint16(call.value("Port").toInt()));
  node->SetLinkState(NetworkNode::LinkAsking);
  // Nothing more from this caller is read until the local user has answered.
  node->HoldReading();
  m_listWaitingCalls.append({node, call});
  // The question box runs an event loop, so another call can arrive while it is open. That call
  // just waits in the list, and the loop in AskNextCaller takes it up afterwards.
  if (!m_bAsking)
    AskNextCaller();
}

void NetworkConnector::AskNextCaller()
{
  while (!m_bAsking && !m_listWaitingCalls.isEmpty())
  {
    const WaitingCall next = m_listWaitingCalls.takeFirst();
    // The caller may have hung up while waiting its turn, in which case the user is not asked.
    if (!next.node || !next.node->IsConnected())
    {
      DropUnlisted(next.node);
      continue;
    }
    m_bAsking = true;
    const bool accepted = AskAboutCall(next.node, next.call);
    m_bAsking = false;
    // Tested again, because the link can also have gone while the box was open; the user's answer
    // then no longer matters.
    if (!next.node || !next.node->IsConnected())
      DropUnlisted(next.node);
    else if (accepted)
      AcceptCall(next.node, next.call);
    else
      RejectCall(next.node, next.call);
  }
}

bool NetworkConnector::AskAboutCall(NetworkNode* node, const QVariantMap& call)
{
  QString text = call.value("Greeting").toString();
  if (!text.isEmpty())
    text += QStringLiteral("\n\n");
  QString where = node->GetHostName();
  const QString address = node->GetAddress().toString();
  if (!address.isEmpty() && address != where)
    where += QStringLiteral(" (") + address + QLatin1Char(')');
  // Both values are filled in by one arg() call, so a "%2" inside the nickname is shown as text
  // and not replaced.
  text += tr("Connection requested from \"%1\" at %2. Do you want to accept it?")
              .arg(call.value("NickName").toString(), where);

  QMessageBox box(QMessageBox::Question, tr("Networking"), text, QMessageBox::NoButton, m_mainWindow);
  // The peer chose the greeting and the nickname: shown as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  QPushButton* accept = box.addButton(tr("Accept"), QMessageBox::AcceptRole);
  QPushButton* reject = box.addButton(tr("Reject"), QMessageBox::RejectRole);
  // Enter and Escape both reject, so a stray key press does not accept a call.
  box.setDefaultButton(reject);
  box.setEscapeButton(reject);
  Prompt::Get()->Exec(&box);
  return box.clickedButton() == accept;
}

void NetworkConnector::AcceptCall(NetworkNode* node, const QVariantMap& call)
{
  m_listUnanswered.removeAll(node);
  const QHostAddress address = node->GetAddress();
  // Only one listed link per address remains: an accepted call replaces older ones from the same
  // address. The loop runs over a copy because it removes entries from the member list.
  for (NetworkNode* older : QList<NetworkNode*>(m_listNodes))
  {
    if (older == node || !SameAddress(older->GetAddress(), address))
      continue;
    m_listNodes.removeAll(older);
    emit NodeRemoved(older);
    // Cut off from this object first, so the closing of the old socket does not come back through
    // OnConnectionChanged. NodeRemoved has gone out while the node still exists.
    disconnect(older, nullptr, this, nullptr);
    older->deleteLater();
  }
  // The caller's own map goes back with only Action and NickName replaced, so its port and
  // greeting return unchanged.
  QVariantMap reply = call;
  reply["Action"] = QStringLiteral("Accept");
  reply["NickName"] = m_strNickName;
  node->SetNickName(call.value("NickName").toString());
  node->SetLinkState(NetworkNode::LinkOpen);
  // Listed before the signals below, so slots that look through m_listNodes find the new link.
  m_listNodes.append(node);
  WriteToNodes(reply, node);
  emit Message(node, tr("Connection established."), MessageLevelInfo);
  emit ConnectionChanged(node, true);
  // The frames the caller sent meanwhile are read now, in order.
  node->ReleaseReading();
}

void NetworkConnector::RejectCall(NetworkNode* node, const QVariantMap& call)
{
  QVariantMap reply = call;
  reply["Action"] = QStringLiteral("Reject");
  reply["NickName"] = m_strNickName;
  WriteToNodes(reply, node);
  m_listUnanswered.removeAll(node);
  node->SetLinkState(NetworkNode::LinkClosed);
  // The answer leaves first; the frames the caller sent meanwhile are never read.
  node->disconnectFromHost();
  // With nothing left to send, the socket may already be closed and the node is dropped here.
  // Otherwise that happens in OnConnectionChanged once the reply has gone out.
  if (node->IsDisconnected())
    DropUnlisted(node);
}
