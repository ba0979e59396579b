#include "NetworkNode.h"

#include "NetworkFrame.h"

#include <QHostInfo>
#include <QPointer>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>
#endif

namespace
{
// Enough for the largest frame several times over; the rest waits in the system's buffer.
constexpr qint64 kReadBufferSize = 256 * 1024;
} // namespace

NetworkNode::NetworkNode(QObject* parent) : QTcpSocket(parent)
{
  setReadBufferSize(kReadBufferSize);
  connect(this, &QAbstractSocket::errorOccurred, this, &NetworkNode::EmitSocketErrorMessage);
  connect(this, &QAbstractSocket::stateChanged, this, &NetworkNode::OnStateChanged);
  connect(this, &QIODevice::readyRead, this, &NetworkNode::ReadData);
}

NetworkNode::~NetworkNode()
{
  if (m_nLookUpId >= 0)
    QHostInfo::abortHostLookup(m_nLookUpId);
  // Nothing more may reach the connector from a link that is going away.
  disconnect(this, nullptr, nullptr, nullptr);
  abort();
}

bool NetworkNode::AdoptDescriptor(qintptr socketDescriptor)
{
  if (!setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite))
    return false;
  RememberPeer();
  return true;
}

bool NetworkNode::IsDisconnected() const
{
  return state() == QAbstractSocket::UnconnectedState;
}

bool NetworkNode::IsConnected() const
{
  return state() == QAbstractSocket::ConnectedState;
}

bool NetworkNode::IsConnecting() const
{
  return !IsDisconnected() && !IsConnected();
}

bool NetworkNode::WriteData(const QVariantMap& data)
{
  if (!IsConnected())
    return false;
  int size = 0;
  const QByteArray frame = NetworkFrame::EncodeFrame(data, &size);
  if (frame.isEmpty())
  {
    emit Message(tr("Message too large to send (%1 bytes).").arg(size), 0);
    return false;
  }
  SendFrame(frame);
  return true;
}

void NetworkNode::SendFrame(const QByteArray& frame)
{
  if (!IsConnected())
    return;
  qint64 sent = 0;
  // Whether the system may take more at once; when it just refused, Qt's write notifier sends the rest
  // as soon as it can, and a flush would only ask again in vain.
  bool systemFull = bytesToWrite() > 0;
#ifdef Q_OS_UNIX
  // Through its own buffer Qt sends a frame with three system calls: its write notifier is switched
  // on, the frame goes out, the notifier is switched off, and each switch wakes the event loop. So
  // while nothing of an earlier frame waits in that buffer, the frame goes to the system directly;
  // what the system does not take at once follows through Qt's buffer, so the order holds. A failed
  // send leaves the frame to Qt, which reports the error as usual.
  if (!systemFull)
  {
    const ssize_t n =
        ::send(int(socketDescriptor()), frame.constData(), size_t(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
    {
      sent = n;
      emit bytesWritten(n);
    }
    systemFull = (n >= 0 && n < frame.size()) || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
#endif
  if (sent < frame.size())
  {
    write(frame.constData() + sent, frame.size() - sent);
    if (!systemFull)
      flush();
  }
}

void NetworkNode::HoldReading()
{
  ++m_nHolds;
}

void NetworkNode::ReleaseReading()
{
  if (m_nHolds > 0 && --m_nHolds == 0)
    // Qt announces no new ready-read for bytes already buffered.
    QMetaObject::invokeMethod(this, &NetworkNode::ReadData, Qt::QueuedConnection);
}

void NetworkNode::ReadData()
{
  if (m_bReading)
    return;
  QPointer<NetworkNode> self(this);
  m_bReading = true;
  while (m_nHolds == 0 && state() == QAbstractSocket::ConnectedState)
  {
    if (!m_bLengthRead)
    {
      if (bytesAvailable() < 2)
        break;
      uchar length[2];
      read(reinterpret_cast<char*>(length), 2);
      m_nPendingLength = qFromBigEndian<quint16>(length);
      m_bLengthRead = true;
    }
    if (bytesAvailable() < m_nPendingLength)
      break;
    // One body buffer serves every frame of the link: no allocation per frame.
    m_body.resize(m_nPendingLength);
    if (read(m_body.data(), m_nPendingLength) != m_nPendingLength)
      break;
    m_bLengthRead = false;
    m_nPendingLength = 0;
    QVariantMap map;
    if (!NetworkFrame::DecodeBody(m_body, map))
    {
      ++m_nDropped;
      emit Message(tr("Received a damaged message (%1 bytes); it was dropped.").arg(m_body.size()), 0);
      if (!self)
        return;
      continue;
    }
    emit DataReceived(map);
    if (!self)
      return;
  }
  m_bReading = false;
}

void NetworkNode::EmitSocketErrorMessage()
{
  emit Message(errorString(), 0);
}

void NetworkNode::OnStateChanged()
{
  if (IsConnected())
    RememberPeer();
  else if (IsDisconnected())
  {
    // A frame cut short by the close must not be glued to the first frame of a later link.
    m_bLengthRead = false;
    m_nPendingLength = 0;
  }
  emit ConnectionChanged(!IsDisconnected());
}

void NetworkNode::RememberPeer()
{
  m_address = peerAddress();
  if (m_strHostName.isEmpty())
    m_strHostName = m_address.toString();
  LookUpPeerName();
}

void NetworkNode::LookUpPeerName()
{
  if (m_nLookUpId >= 0 || m_address.isNull())
    return;
  m_nLookUpId = QHostInfo::lookupHost(m_address.toString(), this,
                                      [this](const QHostInfo& info)
                                      {
                                        m_nLookUpId = -1;
                                        // A failed look-up reports the address text itself, or nothing: keep
                                        // the name held.
                                        if (info.error() == QHostInfo::NoError && !info.hostName().isEmpty())
                                          m_strHostName = info.hostName();
                                      });
}
