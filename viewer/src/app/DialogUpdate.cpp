#include "DialogUpdate.h"

#include "MainApplication.h"
#include "Prompt.h"
#include "XMLNode.h"
#include "ui_DialogUpdate.h"

#include <QAuthenticator>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <QVersionNumber>

#include <algorithm>
#include <limits>

// Set by the build; a build without it has no update server to ask.
#ifndef VELUMINE_UPDATE_URL
#define VELUMINE_UPDATE_URL ""
#endif

namespace
{
QString& DescriptionUrlSetting()
{
  static QString url = QStringLiteral(VELUMINE_UPDATE_URL);
  return url;
}

QString& InstalledVersionOverride()
{
  static QString version;
  return version;
}

// The update server's login, asked once per session and kept only in memory.
struct SessionCredentials
{
  QString user;
  QString password;
  bool held = false;
};

SessionCredentials& Credentials()
{
  static SessionCredentials credentials;
  return credentials;
}

int DefaultPort(const QUrl& url)
{
  return url.port(url.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && DefaultPort(a) == DefaultPort(b);
}

// What a message may say about an address: never a user name or password.
QString Shown(const QUrl& url)
{
  return url.toDisplayString(QUrl::RemoveUserInfo);
}

// Server text in a message: no markup that a message box would render, and of reasonable length.
QString PlainReason(QString text)
{
  const int maxLength = 300;
  text.replace('<', QChar(0x2039)).replace('>', QChar(0x203A));
  if (text.size() > maxLength)
    text = text.left(maxLength) + QChar(0x2026);
  return text;
}

// Server text in a label: one line of reasonable length.
QString Shortened(const QString& text)
{
  const int maxLength = 64;
  QString line = text.simplified();
  if (line.size() > maxLength)
    line = line.left(maxLength) + QChar(0x2026);
  return line;
}
} // namespace

DialogUpdate::DialogUpdate(QWidget* parent, Qt::WindowFlags f)
    : QDialog(parent, f), m_ui(std::make_unique<Ui_DialogUpdate>()), m_network(nullptr),
      m_dlgProgress(nullptr), m_bAbort(false), m_bSilent(false), m_nMode(MODE_DESCRIPTION),
      m_nCredentialRequests(0)
{
  m_ui->setupUi(this);
  m_ui->labelMessage->setText(
      tr("A newer version of %1 has been detected. Do you want to update to the new version?")
          .arg(QCoreApplication::applicationName()));
  m_ui->labelInstalledVersion->setText(GetVersionString());
  QPalette palette = m_ui->textChangeLog->palette();
  palette.setColor(QPalette::Base, this->palette().color(QPalette::Window));
  m_ui->textChangeLog->setPalette(palette);
  m_ui->labelChangeLog->hide();
  m_ui->textChangeLog->hide();
  connect(m_ui->pushButtonNo, &QPushButton::clicked, this, &DialogUpdate::OnCancel);
  connect(m_ui->pushButtonDownload, &QPushButton::clicked, this, &DialogUpdate::OnDownloadAndSave);

  m_network = new QNetworkAccessManager(this);
  connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
          &DialogUpdate::OnAuthenticationRequired);

  m_dlgProgress = new QProgressDialog(this);
  m_dlgProgress->setWindowTitle(tr("Download Update"));
  // The label names a file the server chose: shown as text, never as markup.
  auto* progressLabel = new QLabel(m_dlgProgress);
  progressLabel->setTextFormat(Qt::PlainText);
  m_dlgProgress->setLabel(progressLabel);
  // A progress dialog shows itself a few seconds after it is made unless it is reset.
  m_dlgProgress->reset();
  m_dlgProgress->hide();
  connect(m_dlgProgress, &QProgressDialog::canceled, this, &DialogUpdate::Abort);

  m_strLastDir = QSettings().value("UpdateWindow/LastDir", QString()).toString();
}

DialogUpdate::~DialogUpdate()
{
  DropTransfer();
}

QString DialogUpdate::GetVersionString()
{
  const QString& replaced = InstalledVersionOverride();
  return replaced.isEmpty() ? MainApplication::GetVersionString() : replaced;
}

QString DialogUpdate::SetInstalledVersion(const QString& version)
{
  const QString previous = InstalledVersionOverride();
  InstalledVersionOverride() = version;
  return previous;
}

QString DialogUpdate::GetPlatform()
{
#if defined(Q_OS_MACOS)
  return QT_POINTER_SIZE == 8 ? "mac_64" : "mac";
#elif defined(Q_OS_WIN)
  return QT_POINTER_SIZE == 8 ? "win_64" : "win";
#else
  return QT_POINTER_SIZE == 8 ? "linux_64" : "linux";
#endif
}

QString DialogUpdate::DescriptionUrl()
{
  return DescriptionUrlSetting();
}

QString DialogUpdate::SetDescriptionUrl(const QString& url)
{
  const QString previous = DescriptionUrlSetting();
  DescriptionUrlSetting() = url;
  return previous;
}

bool DialogUpdate::IsAllowedUrl(const QUrl& url)
{
  if (!url.isValid() || url.isRelative() || url.host().isEmpty())
    return false;
  // A login in an address would travel to whatever host the address names, and show in messages.
  if (!url.userName().isEmpty() || !url.password().isEmpty())
    return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "https")
    return true;
  // Plain http only where nobody can listen in: this machine.
  return scheme == "http" && QHostAddress(url.host()).isLoopback();
}

bool DialogUpdate::IsAllowedRedirect(const QUrl& from, const QUrl& to)
{
  if (!IsAllowedUrl(to))
    return false;
  return from.scheme().compare("https", Qt::CaseInsensitive) != 0 ||
         to.scheme().compare("https", Qt::CaseInsensitive) == 0;
}

bool DialogUpdate::IsNewerVersion(const QString& installed, const QString& latest)
{
  const QVersionNumber latestNumber = QVersionNumber::fromString(latest.trimmed()).normalized();
  if (latestNumber.isNull())
    return false;
  const QVersionNumber installedNumber = QVersionNumber::fromString(installed.trimmed()).normalized();
  return QVersionNumber::compare(installedNumber, latestNumber) < 0;
}

QString DialogUpdate::PackageUrl(const XMLNode& description, const QString& platform)
{
  const char* element = "Download_win";
  if (platform == "linux")
    element = "Download_linux";
  else if (platform == "linux_64")
    element = "Download_linux_64";
  else if (platform == "mac")
    element = "Download_mac";
  else if (platform == "mac_64")
    element = "Download_mac_64";
  else if (platform == "win_64")
    element = "Download_win_64";
  const QString version = QString::fromStdString(description.getChildNode("Version").getText()).trimmed();
  QString url = QString::fromStdString(description.getChildNode(element).getText()).trimmed();
  url.replace("$VERSION$", version, Qt::CaseSensitive);
  return url;
}

void DialogUpdate::ForgetCredentials()
{
  Credentials() = SessionCredentials();
}

void DialogUpdate::CheckUpdate()
{
  m_ui->labelMessage->setText(tr("Checking for updates..."));
  m_ui->pushButtonDownload->hide();
  m_ui->pushButtonNo->setText(tr("Cancel"));
  m_ui->pushButtonNo->show();

  m_bSilent = !isVisible();
  // Logins given during an earlier forced check stay out of a check that nobody asked for.
  if (m_bSilent)
    m_network->clearAccessCache();
  if (m_bSilent &&
      QDate::currentDate() < QSettings().value("UpdateWindow/NextDate", QDate::currentDate()).toDate())
    return;
  StartDownload(MODE_DESCRIPTION, DescriptionUrl(), QString());
}

void DialogUpdate::StartDownload(int mode, const QString& url, const QString& fileName)
{
  // One transfer at a time: a new one replaces whatever still runs.
  DropTransfer();
  m_ui->pushButtonNo->show();
  m_nMode = mode;
  m_bAbort = false;
  m_strFailure.clear();
  m_nCredentialRequests = 0;
  // Packages are only ever saved where the user chose; nothing downloaded is run.
  if (mode != MODE_DESCRIPTION && mode != MODE_SAVE)
  {
    emit TransferEnded(mode, false);
    return;
  }

  const QUrl address(url, QUrl::StrictMode);
  if (!IsAllowedUrl(address))
  {
    const QString reason = tr("%1 is not a secure (https) address").arg(Shown(address));
    QPointer<DialogUpdate> self(this);
    if (mode == MODE_SAVE)
      Prompt::Get()->Information(this, tr("HTTP"), tr("Download failed: %1.").arg(PlainReason(reason)));
    else
      ShowDescriptionFailed();
    if (self)
      emit TransferEnded(mode, false);
    return;
  }

  if (mode == MODE_SAVE)
  {
    m_saveFile = std::make_unique<QSaveFile>(fileName);
    // The file in place stays as it is until the whole package has arrived.
    m_saveFile->setDirectWriteFallback(false);
    if (!m_saveFile->open(QIODevice::WriteOnly))
    {
      const QString error = m_saveFile->errorString();
      m_saveFile.reset();
      QPointer<DialogUpdate> self(this);
      Prompt::Get()->Information(this, tr("HTTP"),
                                 tr("Unable to save the file %1: %2.").arg(fileName, error));
      if (self)
        emit TransferEnded(mode, false);
      return;
    }
  }

  QNetworkRequest request(address);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  m_reply = m_network->get(request);
  connect(m_reply, &QNetworkReply::readyRead, this, &DialogUpdate::OnNetworkReplyReadyRead);
  connect(m_reply, &QNetworkReply::finished, this, &DialogUpdate::OnNetworkReplyFinished);
  connect(m_reply, &QNetworkReply::errorOccurred, this, &DialogUpdate::OnNetworkReplyError);
  connect(m_reply, &QNetworkReply::redirected, this, &DialogUpdate::OnRedirected);
  if (mode == MODE_SAVE)
  {
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DialogUpdate::UpdateDataReadProgress);
    m_dlgProgress->setWindowTitle(tr("Download Update"));
    m_dlgProgress->setLabelText(tr("Downloading %1.").arg(QFileInfo(address.path()).fileName()));
    m_dlgProgress->setRange(0, 0);
    m_dlgProgress->show();
  }
}

void DialogUpdate::DropTransfer()
{
  if (m_reply)
  {
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
  }
  // Dropped without commit: the destination keeps what it held.
  m_saveFile.reset();
  m_description.clear();
  if (m_dlgProgress)
    m_dlgProgress->hide();
}

void DialogUpdate::FailTransfer(const QString& reason)
{
  if (m_strFailure.isEmpty())
    m_strFailure = reason;
  if (m_reply && m_reply->isRunning())
    m_reply->abort();
}

void DialogUpdate::OnNetworkReplyReadyRead()
{
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply || reply != m_reply)
    return;
  const QByteArray data = reply->readAll();
  if (m_bAbort || !m_strFailure.isEmpty())
    return;
  if (m_nMode == MODE_DESCRIPTION)
  {
    if (m_description.size() + data.size() > MAX_DESCRIPTION_SIZE)
    {
      FailTransfer(tr("the update description is larger than %1 bytes").arg(MAX_DESCRIPTION_SIZE));
      return;
    }
    m_description += data;
  }
  else if (m_saveFile && m_saveFile->write(data) != data.size())
    FailTransfer(m_saveFile->errorString());
}

void DialogUpdate::UpdateDataReadProgress(qint64 bytesRead, qint64 totalBytes)
{
  if (m_bAbort)
    return;
  if (totalBytes > 0 && totalBytes <= std::numeric_limits<int>::max())
  {
    m_dlgProgress->setMaximum(int(totalBytes));
    m_dlgProgress->setValue(int(std::min(bytesRead, totalBytes)));
  }
  else
    m_dlgProgress->setRange(0, 0);
}

void DialogUpdate::Abort()
{
  m_bAbort = true;
  m_dlgProgress->hide();
  if (m_reply && m_reply->isRunning())
    m_reply->abort();
}

void DialogUpdate::OnNetworkReplyError()
{
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply || reply != m_reply || m_bAbort)
    return;
  if (m_strFailure.isEmpty())
    m_strFailure = reply->errorString();
}

void DialogUpdate::OnRedirected(const QUrl& url)
{
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply || reply != m_reply)
    return;
  if (IsAllowedRedirect(reply->url(), url))
    emit reply->redirectAllowed();
  else
    FailTransfer(
        tr("the server sent the request on to %1, which is not a secure (https) address").arg(Shown(url)));
}

void DialogUpdate::OnAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator)
{
  // The login belongs to the update server: a package or redirect elsewhere gets none, and a check
  // nobody asked for asks nobody.
  if (!reply || reply != m_reply || m_bSilent || !SameOrigin(reply->url(), QUrl(DescriptionUrl())))
    return;
  ++m_nCredentialRequests;
  SessionCredentials& credentials = Credentials();
  if (m_nCredentialRequests == 1 && credentials.held)
  {
    authenticator->setUser(credentials.user);
    authenticator->setPassword(credentials.password);
    return;
  }
  // Asked again for this transfer: what was given is wrong.
  if (m_nCredentialRequests > 1)
    ForgetCredentials();
  const int maxQuestions = 3;
  if (m_nCredentialRequests > maxQuestions || !AskCredentials(reply->url().host()))
    return;
  // The question waited for the user; the transfer may have been dropped meanwhile.
  if (reply != m_reply)
    return;
  authenticator->setUser(credentials.user);
  authenticator->setPassword(credentials.password);
}

bool DialogUpdate::AskCredentials(const QString& host)
{
  // On the heap and watched: the window may be closed while the question waits.
  QPointer<DialogUpdate> self(this);
  QPointer<QDialog> dlg = new QDialog(this);
  dlg->setWindowTitle(tr("Update Server Login"));
  auto* layout = new QVBoxLayout(dlg);
  auto* text = new QLabel(tr("The update server %1 asks for a user name and password.").arg(host), dlg);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* form = new QFormLayout();
  auto* user = new QLineEdit(Credentials().user, dlg);
  user->setObjectName("userName");
  auto* password = new QLineEdit(dlg);
  password->setObjectName("password");
  password->setEchoMode(QLineEdit::Password);
  form->addRow(tr("User name:"), user);
  form->addRow(tr("Password:"), password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
  connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
  layout->addWidget(buttons);
  const bool accepted = Prompt::Get()->Exec(dlg) == QDialog::Accepted;
  if (!self || !dlg)
    return false;
  if (accepted)
  {
    SessionCredentials& credentials = Credentials();
    credentials.user = user->text();
    credentials.password = password->text();
    credentials.held = true;
  }
  password->clear();
  delete dlg;
  return accepted;
}

void DialogUpdate::OnNetworkReplyFinished()
{
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply || reply != m_reply)
    return;
  m_reply = nullptr;
  disconnect(reply, nullptr, this, nullptr);
  reply->deleteLater();
  m_dlgProgress->hide();

  if (m_bAbort)
  {
    m_saveFile.reset();
    m_description.clear();
    if (m_nMode == MODE_SAVE)
      close();
    emit TransferEnded(m_nMode, false);
    return;
  }

  // Whatever arrived after the last readyRead.
  if (m_strFailure.isEmpty() && reply->bytesAvailable() > 0)
  {
    const QByteArray rest = reply->readAll();
    if (m_nMode == MODE_DESCRIPTION)
    {
      if (m_description.size() + rest.size() > MAX_DESCRIPTION_SIZE)
        m_strFailure = tr("the update description is larger than %1 bytes").arg(MAX_DESCRIPTION_SIZE);
      else
        m_description += rest;
    }
    else if (m_saveFile && m_saveFile->write(rest) != rest.size())
      m_strFailure = m_saveFile->errorString();
  }
  if (m_strFailure.isEmpty() && reply->error() != QNetworkReply::NoError)
    m_strFailure = reply->errorString();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (m_strFailure.isEmpty() && (status < 200 || status > 299))
    m_strFailure = tr("the server answered %1 %2")
                       .arg(status)
                       .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());

  if (!m_strFailure.isEmpty())
  {
    if (m_nMode == MODE_DESCRIPTION)
    {
      m_description.clear();
      ShowDescriptionFailed();
      emit TransferEnded(m_nMode, false);
      return;
    }
    m_saveFile.reset();
    const int mode = m_nMode;
    QPointer<DialogUpdate> self(this);
    Prompt::Get()->Information(this, tr("HTTP"), tr("Download failed: %1.").arg(PlainReason(m_strFailure)));
    if (!self)
      return;
    close();
    emit TransferEnded(mode, false);
    return;
  }

  if (m_nMode == MODE_DESCRIPTION)
    ReadDescription();
  else
    SavePackage();
}

void DialogUpdate::ShowDescriptionFailed()
{
  m_ui->labelMessage->setText(tr("No newer version was found."));
  m_ui->labelLatestVersion->setText(tr("Can not detect. Check the webpage for more information"));
}

void DialogUpdate::ReadDescription()
{
  const XMLNode root =
      XMLNode::parseBuffer(m_description.constData(), size_t(m_description.size()), "UpdateInfo");
  m_description.clear();
  const QString latest = QString::fromStdString(root.getChildNode("Version").getText()).trimmed();
  const QString changeLog = QString::fromStdString(root.getChildNode("ChangeLog").getText()).trimmed();
  m_strPackageUrl = PackageUrl(root, GetPlatform());
  m_ui->labelLatestVersion->setText(Shortened(latest));

  const bool newer = IsNewerVersion(GetVersionString(), latest);
  if (newer)
  {
    m_ui->labelMessage->setText(
        tr("A newer version of %1 has been detected. Do you want to update to the new version?")
            .arg(QCoreApplication::applicationName()));
    m_ui->pushButtonDownload->show();
    m_ui->pushButtonDownload->setDefault(true);
    m_ui->pushButtonNo->hide();
    m_ui->pushButtonNo->setText(tr("No"));
    m_ui->textChangeLog->setPlainText(changeLog);
    m_ui->textChangeLog->show();
    m_ui->labelChangeLog->show();
    QFont font = m_ui->labelLatestVersion->font();
    font.setWeight(QFont::Bold);
    m_ui->labelLatestVersion->setFont(font);
    show();
  }
  else
  {
    m_ui->labelMessage->setText(tr("No newer version was found."));
    m_ui->pushButtonNo->setText(tr("Close"));
  }
  emit TransferEnded(MODE_DESCRIPTION, true);
}

void DialogUpdate::SavePackage()
{
  const bool saved = m_saveFile && m_saveFile->commit();
  if (!saved)
  {
    const QString reason = m_saveFile ? m_saveFile->errorString() : QString();
    m_saveFile.reset();
    QPointer<DialogUpdate> self(this);
    Prompt::Get()->Information(this, tr("HTTP"), tr("Download failed: %1.").arg(PlainReason(reason)));
    if (!self)
      return;
  }
  m_saveFile.reset();
  close();
  emit TransferEnded(MODE_SAVE, saved);
}

void DialogUpdate::OnCancel()
{
  close();
}

void DialogUpdate::OnDownloadAndSave()
{
  const QUrl package(m_strPackageUrl, QUrl::StrictMode);
  if (!IsAllowedUrl(package))
  {
    Prompt::Get()->Information(
        this, tr("HTTP"),
        tr("Download failed: %1.")
            .arg(tr("the update description names no secure (https) package for this system")));
    return;
  }
  QString name = QFileInfo(package.path()).fileName();
  if (name.isEmpty() || name == "." || name == "..")
    name = "update";
  const QString proposed = m_strLastDir.isEmpty() ? name : QDir(m_strLastDir).filePath(name);
  QPointer<DialogUpdate> self(this);
  const QString file = Prompt::Get()->SaveFileName(this, tr("Save"), proposed, QString());
  if (!self || file.isEmpty())
    return;
  m_strLastDir = QFileInfo(file).absolutePath();
  // The user asked for this transfer: the update server may ask them to log in.
  m_bSilent = false;
  StartDownload(MODE_SAVE, m_strPackageUrl, file);
}

void DialogUpdate::closeEvent(QCloseEvent* event)
{
  QSettings settings;
  settings.setValue("UpdateWindow/Position", pos());
  // Whoever saw the dialog does not want to hear about updates again for a week.
  settings.setValue("UpdateWindow/NextDate", QDate::currentDate().addDays(7));
  settings.setValue("UpdateWindow/LastDir", m_strLastDir);
  // Closing the dialog ends its transfer: "Cancel" cancels the check, "No" the download.
  const bool running = IsTransferRunning();
  const int mode = m_nMode;
  DropTransfer();
  QDialog::closeEvent(event);
  if (running)
    emit TransferEnded(mode, false);
}
