#pragma once

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QAuthenticator;
class QCloseEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QSaveFile;
class QUrl;
class Ui_DialogUpdate;
class XMLNode;

// "Update Software": fetches the description of the latest release from the update server, compares
// its version with the installed one and, for a newer release, shows the change log and offers to
// download the package of this platform into a file the user chooses. Nothing downloaded is run.
//
// Each main window owns one, hidden. A forced check shows the dialog first; a silent check (the
// dialog hidden) shows it only when a newer release is found, and does nothing before the date in
// "UpdateWindow/NextDate".
class DialogUpdate : public QDialog
{
  Q_OBJECT

public:
  // What the running transfer fetches: the description (kept in memory) or the package (saved).
  enum TransferMode
  {
    MODE_DESCRIPTION = 0,
    MODE_SAVE = 3,
  };

  // The description is small; a larger answer is not a description.
  static constexpr qint64 MAX_DESCRIPTION_SIZE = 1024 * 1024;

  explicit DialogUpdate(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
  ~DialogUpdate() override;

  // Starts a check: silent when the dialog is hidden, forced when it is shown.
  void CheckUpdate();
  // Starts one transfer of the given mode; a transfer still running is dropped first. The file name
  // is the package's destination (mode 3); the description needs none.
  void StartDownload(int mode, const QString& url, const QString& fileName);

  // The installed version (the about page's); tests may replace it (an empty text restores it).
  static QString GetVersionString();
  static QString SetInstalledVersion(const QString& version);
  // The platform string of this build, which picks the package from the description.
  static QString GetPlatform();

  // Where the description is read: a build setting, empty when the build has none (the main window
  // then asks nobody). Tests may replace it in-process; the setter returns the previous value.
  static QString DescriptionUrl();
  static QString SetDescriptionUrl(const QString& url);

  // Addresses the dialog fetches from: https with a host, or plain http to a loopback address only.
  // None may carry a user name or password.
  static bool IsAllowedUrl(const QUrl& url);
  // A redirect hop is followed when its target is allowed and it does not leave https.
  static bool IsAllowedRedirect(const QUrl& from, const QUrl& to);
  // True when latest names a later release than installed (numeric parts, not characters).
  static bool IsNewerVersion(const QString& installed, const QString& latest);
  // The package address of a platform from a parsed description, "$VERSION$" filled in.
  static QString PackageUrl(const XMLNode& description, const QString& platform);
  // Forgets the update server's user name and password held for this session.
  static void ForgetCredentials();

  // The package address of the last description read; empty before.
  const QString& GetPackageUrl() const { return m_strPackageUrl; }
  bool IsTransferRunning() const { return !m_reply.isNull(); }

signals:
  // A transfer has ended and the dialog shows its outcome (succeeded: the description was read, or
  // the package saved).
  void TransferEnded(int mode, bool succeeded);

public slots:
  void OnCancel();
  void OnDownloadAndSave();
  void UpdateDataReadProgress(qint64 bytesRead, qint64 totalBytes);
  // Stops the running transfer on the user's request: nothing is kept, no message.
  void Abort();
  void OnNetworkReplyFinished();
  void OnNetworkReplyError();
  void OnNetworkReplyReadyRead();

protected:
  void closeEvent(QCloseEvent* event) override;

private slots:
  void OnAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);
  void OnRedirected(const QUrl& url);

private:
  // Drops the running transfer without reporting it: its output is discarded, its signals ignored.
  void DropTransfer();
  // Ends the running transfer as failed: reports the reason (not after a user's abort) and discards
  // what was received.
  void FailTransfer(const QString& reason);
  void ShowDescriptionFailed();
  void ReadDescription();
  void SavePackage();
  void FinishTransfer(bool succeeded);
  // Asks the user for the update server's user name and password; false when cancelled.
  bool AskCredentials(const QString& host);

  std::unique_ptr<Ui_DialogUpdate> m_ui;
  QNetworkAccessManager* m_network;
  QProgressDialog* m_dlgProgress;
  QPointer<QNetworkReply> m_reply;
  // The package being saved (mode 3): written beside its destination and put in place only when
  // the whole package has arrived.
  std::unique_ptr<QSaveFile> m_saveFile;
  // The description being read (mode 0).
  QByteArray m_description;
  QString m_strPackageUrl;
  QString m_strLastDir;
  // Why the running transfer failed; empty while it goes well.
  QString m_strFailure;
  bool m_bAbort;
  // The running check was started with the dialog hidden: no question may be asked.
  bool m_bSilent;
  int m_nMode;
  // Login questions asked for the running transfer.
  int m_nCredentialRequests;
};
