#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The single-instance channel: a local socket, reachable by this user only, through which a newly
// started viewer hands its file argument to the viewer that already runs (the primary).
//
// Starting side: Probe() connects and sends the file path in one framed request; the primary
// answers with an acknowledgement once it has taken the file on. Only a refused connection or a
// missing socket means that no primary runs; any other outcome (no answer in time, a wrong answer,
// a closed connection) leaves the name to whoever holds it.
//
// Primary side: Listen() takes the name (removing a stale socket file) only when nothing answers on
// it, and calls the handler for each file handed over.
class InstanceChannel : public QObject
{
  Q_OBJECT

public:
  enum ProbeResult
  {
    PROBE_HANDED_OVER = 0, // a primary took the file on
    PROBE_NO_PRIMARY,      // nothing listens: this process may become the primary
    PROBE_NO_ANSWER,       // something holds the name but gave no acknowledgement in time
    PROBE_REFUSED,         // the primary answered that it cannot take the file
    PROBE_UNSAFE_FOLDER,   // the socket folder is not private to this user
  };
  static const char* ProbeResultText(int result);

  // Runs on the primary for each file handed over (absolute, or empty to only raise a window).
  // Returns whether the primary takes it on; it should answer quickly and do the work later.
  using Handler = std::function<bool(const QString& file)>;

  // The folder holds the socket; it is created with mode 0700 when missing.
  explicit InstanceChannel(const QString& folder = DefaultFolder(), QObject* parent = nullptr);
  ~InstanceChannel() override;

  // This user's runtime folder (or ~/.velumine when there is none) plus "velumine".
  static QString DefaultFolder();
  // Creates the folder with mode 0700 when it does not exist; true when it exists afterwards.
  static bool CreatePrivateFolder(const QString& path);
  // True when path is a real folder (not a link) owned by this user that no one else may enter.
  static bool IsPrivateFolder(const QString& path);

  QString SocketPath() const;
  // How long the starting side waits for the acknowledgement, and the primary for a request.
  void SetTimeout(int ms) { m_nTimeout = ms; }
  int Timeout() const { return m_nTimeout; }

  // Starting side: hands over the file; ProbeFinished follows once, always from the event loop.
  void Probe(const QString& file);

  // Primary side: false when the folder is unsafe, something answers on the name, or listening fails.
  bool Listen(const Handler& handler);
  bool IsListening() const;
  // Stops listening and removes the socket, so that later starts find no primary.
  void Close();
  QString ErrorString() const { return m_strError; }

signals:
  void ProbeFinished(int result);

private slots:
  void SendRequest();
  void ReadAnswer();
  void ProbeTimedOut();
  void AcceptConnections();

private:
  void FinishProbe(int result);
  void ReadRequest(QLocalSocket* socket);

  QString m_strFolder;
  int m_nTimeout;
  QString m_strError;
  Handler m_handler;
  QLocalServer* m_server;
  QPointer<QLocalSocket> m_probeSocket;
  QString m_strProbeFile;
  QByteArray m_bufAnswer;
  QTimer m_timerProbe;
  bool m_bProbing;
};
