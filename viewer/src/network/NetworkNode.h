#pragma once

// One link to a peer viewer: a TCP socket that carries collaboration messages, one frame each
// (NetworkFrame). Frames are read in arrival order; a body that fails the check is dropped with an
// error line and the link stays in step, since its length is known. Reading can be held (while the
// local user is asked about the call, or while data loads) and resumes where it stopped.
//
// The peer's host name is looked up asynchronously once the link is up, so that a slow name service
// never freezes the window; until the answer arrives the called host text (or the peer's address)
// stands in.

#include <QHostAddress>
#include <QTcpSocket>
#include <QVariantMap>

class NetworkNode : public QTcpSocket
{
  Q_OBJECT

public:
  // Where the link stands in the handshake (kept by the connector).
  enum LinkState
  {
    LinkClosed,   // not (or no longer) in a handshake nor open
    LinkCalling,  // outgoing: connecting or waiting for the answer
    LinkIncoming, // incoming: waiting for the caller's "Call"
    LinkAsking,   // incoming: the local user is (or will be) asked
    LinkOpen      // accepted either way
  };

  explicit NetworkNode(QObject* parent = nullptr);
  ~NetworkNode() override;

  // Takes over an accepted connection; false when the descriptor cannot be used.
  bool AdoptDescriptor(qintptr socketDescriptor);

  bool IsDisconnected() const;
  bool IsConnected() const;
  bool IsConnecting() const;

  // Sends one frame; nothing when not connected. A map too large for one frame is not sent: false,
  // with an error line naming its size.
  bool WriteData(const QVariantMap& data);
  // Sends one encoded frame at once (length field and body); nothing when not connected.
  void SendFrame(const QByteArray& frame);
  // The peer's name as last looked up, else its address, else the host text that was called.
  QString GetHostName() const { return m_strHostName; }
  void SetHostName(const QString& name) { m_strHostName = name; }
  // The peer's address while connected, and the last one it had after that.
  QHostAddress GetAddress() const { return m_address; }

  QString GetNickName() const { return m_strNickName; }
  void SetNickName(const QString& name) { m_strNickName = name; }
  QString GetGreeting() const { return m_strGreeting; }
  void SetGreeting(const QString& greeting) { m_strGreeting = greeting; }
  quint16 GetPort() const { return m_nPort; }
  void SetPort(quint16 port) { m_nPort = port; }

  LinkState GetLinkState() const { return m_linkState; }
  void SetLinkState(LinkState state) { m_linkState = state; }

  // Frames stay unread while any hold is on; the last release reads what waits.
  void HoldReading();
  void ReleaseReading();
  bool IsReadingHeld() const { return m_nHolds > 0; }

  // Frames dropped because their body did not pass the check.
  int GetDroppedFrames() const { return m_nDropped; }

signals:
  void Message(const QString& text, int level);
  void ConnectionChanged(bool connected);
  void DataReceived(const QVariantMap& data);

public slots:
  void EmitSocketErrorMessage();
  void OnStateChanged();
  void ReadData();

private:
  // Notes the peer's address and starts looking up its name.
  void RememberPeer();
  void LookUpPeerName();

  QString m_strNickName;
  QString m_strHostName;
  QString m_strGreeting;
  QHostAddress m_address;
  quint16 m_nPort = 0;
  quint16 m_nPendingLength = 0;
  QByteArray m_body; // the frame body being read
  bool m_bLengthRead = false;
  bool m_bReading = false;
  int m_nHolds = 0;
  int m_nDropped = 0;
  int m_nLookUpId = -1;
  LinkState m_linkState = LinkClosed;
};
