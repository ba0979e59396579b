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

#include "NetworkConnector.h"
#include "ScriptedPrompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>

// A port nobody listens on right now.
inline quint16 FreePort()
{
  QTcpServer probe;
  probe.listen(QHostAddress::AnyIPv4, 0);
  return probe.serverPort();
}

// Answers the call question: "Accept", "Reject", "Escape" or "Close"; before answering it runs
// `whileOpen` (the question box is modal: the event loop keeps running meanwhile).
class CallPrompt : public ScriptedPrompt
{
public:
  explicit CallPrompt(const QString& answer = QStringLiteral("Accept")) : m_answer(answer)
  {
    dialogHandler = [this](QDialog* dialog) { return Answer(dialog); };
  }

  std::function<void()> whileOpen;
  QString m_answer;
  QStringList texts;
  QList<Qt::TextFormat> formats;
  QStringList defaults;

private:
  int Answer(QDialog* dialog)
  {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box)
      return QDialog::Rejected;
    texts << box->text();
    formats << box->textFormat();
    defaults << (box->defaultButton() ? box->defaultButton()->text() : QString());
    if (whileOpen)
      whileOpen();
    if (m_answer == QLatin1String("Escape") || m_answer == QLatin1String("Close"))
      box->show(); // the box settles its escape button when shown
    if (m_answer == QLatin1String("Escape"))
      QTest::keyClick(box, Qt::Key_Escape);
    else if (m_answer == QLatin1String("Close"))
      box->close();
    else
      for (QAbstractButton* b : box->buttons())
        if (b->text() == m_answer)
          b->click();
    return box->result();
  }
};

// The talk call a peer sends first.
inline QVariantMap CallMap(const QString& nick, int port = 2555, const QString& greeting = QString())
{
  return {{"Type", QStringLiteral("Talk")},
          {"Action", QStringLiteral("Call")},
          {"NickName", nick},
          {"Port", port},
          {"Greeting", greeting}};
}

// Frames read off a raw socket as they arrive.
class FrameReader
{
public:
  explicit FrameReader(QTcpSocket* socket) : m_socket(socket) {}

  // Reads what has arrived; true when at least `count` maps have been read in all.
  bool Has(int count)
  {
    while (true)
    {
      m_buffer += m_socket->readAll();
      if (m_buffer.size() < 2)
        break;
      const int n = (uchar(m_buffer[0]) << 8) | uchar(m_buffer[1]);
      if (m_buffer.size() < n + 2)
        break;
      QVariantMap map;
      NetworkFrame::DecodeBody(m_buffer.mid(2, n), map);
      maps << map;
      m_buffer.remove(0, n + 2);
    }
    return maps.size() >= count;
  }
  bool WaitFor(int count, int ms = 5000)
  {
    return QTest::qWaitFor([&] { return Has(count); }, ms);
  }
  QList<QVariantMap> maps;

private:
  QTcpSocket* m_socket;
  QByteArray m_buffer;
};
