/*
 * Hands a file path from one process to another of the same user over a local socket in a private
 * folder. Probe() connects, SendRequest() writes the path, and an answer, a socket error or the
 * timer leads to FinishProbe(), which reports one result per probe. On the other side Listen()
 * takes the socket name, and ReadRequest() passes a valid path to the handler, whose return value
 * picks the accept or refuse tag. Both sides rely on a running event loop.
 */
#include "InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Request: tag, 32-bit big-endian length, UTF-8 path. Answer: one tag.
const QByteArray kRequestTag("VLMQ");
// Both answer tags must have the same length, because ReadAnswer() cuts one prefix and compares it
// with each.
const QByteArray kAcceptTag("VLMA");
const QByteArray kRefuseTag("VLMR");
const int kHeaderSize = 8;
const quint32 kMaxPathBytes = 64 * 1024;
const int kDefaultTimeout = 3000;

// Indexed by the probe result, so the order must follow the result values.
const char* const kProbeResultTexts[] = {
    "handed over to the running instance",
    "no instance is running",
    "an instance holds the channel but did not answer",
    "the running instance could not take the file",
    "the channel folder is not private to this user",
};
} // namespace

const char* InstanceChannel::ProbeResultText(int result)
{
  // With five texts, 0 to 4 are valid; -1 or 5 gives the fallback text.
  const int count = int(sizeof(kProbeResultTexts) / sizeof(kProbeResultTexts[0]));
  return result >= 0 && result < count ? kProbeResultTexts[result] : "unknown result";
}

InstanceChannel::InstanceChannel(const QString& folder, QObject* parent)
    : QObject(parent), m_strFolder(folder), m_nTimeout(kDefaultTimeout), m_server(nullptr), m_bProbing(false)
{
  m_timerProbe.setSingleShot(true);
  connect(&m_timerProbe, &QTimer::timeout, this, &InstanceChannel::ProbeTimedOut);
}

InstanceChannel::~InstanceChannel() = default;

// Processes meet only if they compute the same folder, so the choice depends on nothing but the
// environment and the state of the runtime folder. A relative or shared runtime folder is passed
// over for the home folder.
QString InstanceChannel::DefaultFolder()
{
  const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime))
    return runtime + "/velumine";
  return QDir::homePath() + "/.velumine";
}

bool InstanceChannel::CreatePrivateFolder(const QString& path)
{
  const QByteArray name = QFile::encodeName(path);
  struct stat info;
  // Anything already at the path counts as success, even a file or a link, so callers must follow
  // up with IsPrivateFolder().
  if (::lstat(name.constData(), &info) == 0)
    return true;
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (::mkdir(name.constData(), 0700) != 0)
    return false;
  // mkdir's mode passes through the umask; the folder must not depend on it
  return ::chmod(name.constData(), 0700) == 0;
}

bool InstanceChannel::IsPrivateFolder(const QString& path)
{
  struct stat info;
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
    return false;
  // lstat describes a link itself, so a link to a folder fails the directory test. The mask
  // rejects group and other permissions: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and fails.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString InstanceChannel::SocketPath() const
{
  return m_strFolder + "/instance";
}

bool InstanceChannel::IsListening() const
{
  return m_server && m_server->isListening();
}

void InstanceChannel::Probe(const QString& file)
{
  // A call during a running probe is dropped along with its file; the running probe keeps its own.
  if (m_bProbing)
    return;
  m_bProbing = true;
  m_strProbeFile = file;
  m_bufAnswer.clear();
  if (!CreatePrivateFolder(m_strFolder) || !IsPrivateFolder(m_strFolder))
  {
    m_strError = QString("%1: %2").arg(m_strFolder, ProbeResultText(PROBE_UNSAFE_FOLDER));
    FinishProbe(PROBE_UNSAFE_FOLDER);
    return;
  }
  QLocalSocket* socket = new QLocalSocket(this);
  m_probeSocket = socket;
  connect(socket, &QLocalSocket::connected, this, &InstanceChannel::SendRequest);
  connect(socket, &QLocalSocket::readyRead, this, &InstanceChannel::ReadAnswer);
  connect(socket, &QLocalSocket::errorOccurred, this,
          [this, socket](QLocalSocket::LocalSocketError error)
          {
            // Only a connection that cannot be made at all shows that nobody holds the name.
            const bool nobody =
                socket->property("requestSent").isNull() &&
                (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError);
            m_strError = socket->errorString();
            FinishProbe(nobody ? PROBE_NO_PRIMARY : PROBE_NO_ANSWER);
          });
  // Started before connecting, since a local connect can fail inside the call: FinishProbe() then
  // stops this timer, and none is left running for a finished probe.
  m_timerProbe.start(m_nTimeout);
  socket->connectToServer(SocketPath());
}

void InstanceChannel::SendRequest()
{
  if (!m_probeSocket)
    return;
  const QByteArray path = m_strProbeFile.toUtf8();
  QByteArray request = kRequestTag;
  char length[4];
  qToBigEndian<quint32>(quint32(path.size()), length);
  request.append(length, 4);
  request.append(path);
  // Set before writing, so that an error from here on is reported as a missing answer and never as
  // an absent instance.
  m_probeSocket->setProperty("requestSent", true);
  m_probeSocket->write(request);
  m_probeSocket->flush();
}

void InstanceChannel::ReadAnswer()
{
  if (!m_probeSocket)
    return;
  m_bufAnswer.append(m_probeSocket->readAll());
  // The answer may arrive in pieces; they collect in the buffer until a whole tag is there.
  if (m_bufAnswer.size() < kAcceptTag.size())
    return;
  const QByteArray tag = m_bufAnswer.left(kAcceptTag.size());
  if (tag == kAcceptTag)
    FinishProbe(PROBE_HANDED_OVER);
  else if (tag == kRefuseTag)
    FinishProbe(PROBE_REFUSED);
  else
  {
    m_strError = "unexpected answer on the instance channel";
    FinishProbe(PROBE_NO_ANSWER);
  }
}

void InstanceChannel::ProbeTimedOut()
{
  m_strError = "no answer on the instance channel in time";
  FinishProbe(PROBE_NO_ANSWER);
}

void InstanceChannel::FinishProbe(int result)
{
  // The first outcome wins; a later one for the same probe is ignored.
  if (!m_bProbing)
    return;
  m_bProbing = false;
  m_timerProbe.stop();
  if (m_probeSocket)
  {
    QLocalSocket* socket = m_probeSocket;
    m_probeSocket = nullptr;
    // Disconnected first, so that abort() cannot call back into this object. Deletion is deferred
    // because this can run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
  // Always from the event loop, so that a caller never sees the result inside Probe().
  QMetaObject::invokeMethod(
      this, [this, result]() { emit ProbeFinished(result); }, Qt::QueuedConnection);
}

bool InstanceChannel::Listen(const Handler& handler)
{
  // A repeated call keeps the handler of the first.
  if (IsListening())
    return true;
  if (!CreatePrivateFolder(m_strFolder) || !IsPrivateFolder(m_strFolder))
  {
    m_strError = QString("%1: %2").arg(m_strFolder, ProbeResultText(PROBE_UNSAFE_FOLDER));
    return false;
  }
  const QString path = SocketPath();
  {
    // A local connect succeeds or fails at once; a full backlog leaves it connecting (a busy holder).
    QLocalSocket check;
    check.connectToServer(path);
    const bool nobody = check.state() == QLocalSocket::UnconnectedState &&
                        (check.error() == QLocalSocket::ServerNotFoundError ||
                         check.error() == QLocalSocket::ConnectionRefusedError);
    check.abort();
    // This test must come before removeServer(), which would otherwise delete the socket file of a
    // live holder.
    if (!nobody)
    {
      m_strError = QString("%1: the name is held by another process").arg(path);
      return false;
    }
  }
  // A socket file that refuses connections is left over from a process that has gone.
  QLocalServer::removeServer(path);
  // The server object outlives Close() and a failed listen(), so it is reused and its signal
  // connected only once.
  if (!m_server)
  {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::AcceptConnections);
  }
  if (!m_server->listen(path))
  {
    m_strError = m_server->errorString();
    return false;
  }
  m_handler = handler;
  return true;
}

void InstanceChannel::Close()
{
  if (m_server)
    m_server->close();
}

void InstanceChannel::AcceptConnections()
{
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = m_server->nextPendingConnection())
  {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { ReadRequest(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that never completes its request must not keep its connection.
    QTimer::singleShot(m_nTimeout, socket,
                       [socket]()
                       {
                         socket->abort();
                         socket->deleteLater();
                       });
    // Data may have arrived before readyRead was connected, so what is already there is read now.
    ReadRequest(socket);
  }
}

void InstanceChannel::ReadRequest(QLocalSocket* socket)
{
  if (socket->property("answered").toBool() || socket->bytesAvailable() < kHeaderSize)
    return;
  // Peeking leaves the header in place until the whole request has arrived. For the path "/tmp/a"
  // the length is 6 and the request 14 bytes; with 10 available the function returns and starts
  // over at the next readyRead.
  const QByteArray header = socket->peek(kHeaderSize);
  const quint32 length = qFromBigEndian<quint32>(header.constData() + kRequestTag.size());
  // Checked before waiting for the path, so an oversized length ends the connection instead of
  // being buffered.
  if (!header.startsWith(kRequestTag) || length > kMaxPathBytes)
  {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < kHeaderSize + qint64(length))
    return;
  socket->read(kHeaderSize);
  const QString file = QString::fromUtf8(socket->read(length));
  // Set before the handler runs, so that more data arriving meanwhile cannot start a second
  // request on this connection.
  socket->setProperty("answered", true);

  // An empty path is valid and reaches the handler as an empty string; a relative path is refused,
  // as it would depend on the sender's working directory.
  const bool valid = (file.isEmpty() || QDir::isAbsolutePath(file)) && !file.contains(QChar(0));
  // If the handler runs an event loop, the timeout can delete the socket before it returns.
  QPointer<QLocalSocket> guard(socket);
  const bool accepted = valid && m_handler && m_handler(file);
  if (!guard)
    return;
  socket->write(accepted ? kAcceptTag : kRefuseTag);
  socket->flush();
  // Closes only after pending bytes are written, so the answer is not cut off; the disconnected
  // signal then deletes the socket.
  socket->disconnectFromServer();
}
