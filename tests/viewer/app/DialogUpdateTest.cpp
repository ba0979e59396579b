// The update check against a small HTTP server on 127.0.0.1: what the dialog shows for each kind of
// answer, which addresses it fetches from, where a login goes, and that a failed package download
// leaves the user's file alone. Nothing here reaches beyond the loopback address.

#include "DialogUpdate.h"
#include "HttpStub.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"
#include "XMLNode.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace
{
const int WAIT_MS = 20000;

QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

QByteArray Description(const QByteArray& version, const QByteArray& changeLog = "Fixes.",
                       const QByteArray& package = "")
{
  return "<?xml version=\"1.0\"?>\n<UpdateInfo><Version>" + version + "</Version><ChangeLog>" + changeLog +
         "</ChangeLog><Download_" + DialogUpdate::GetPlatform().toUtf8() + ">" + package + "</Download_" +
         DialogUpdate::GetPlatform().toUtf8() + "></UpdateInfo>\n";
}

HttpStub::Answer Ok(const QByteArray& body)
{
  HttpStub::Answer answer;
  answer.body = body;
  return answer;
}

QStringList FilesIn(const std::string& folder)
{
  return QDir(Q(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(UpdateRules, AddressesTheDialogFetchesFrom)
{
  struct Case
  {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://corvanel.example/velumine/bin/update.xml", true},
      {"HTTPS://corvanel.example:8443/update.xml", true},
      {"http://127.0.0.1:8080/update.xml", true},
      {"http://127.4.5.6/update.xml", true},
      {"http://[::1]:8080/update.xml", true},
      {"http://corvanel.example/velumine/bin/update.xml", false}, // plain http leaves the machine
      {"http://localhost/update.xml", false},                     // a name, not an address
      {"http://127.0.0.1.corvanel.example/update.xml", false},
      {"ftp://127.0.0.1/update.xml", false},
      {"file:///etc/passwd", false},
      {"https://reader:secret@corvanel.example/update.xml", false}, // no login in an address
      {"https://reader@corvanel.example/update.xml", false},
      {"https:///update.xml", false},
      {"velumine/bin/update.xml", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DialogUpdate::IsAllowedUrl(QUrl(c.url)), c.allowed) << c.url;

  const QUrl secure("https://corvanel.example/update.xml");
  const QUrl loopback("http://127.0.0.1:8080/update.xml");
  EXPECT_TRUE(DialogUpdate::IsAllowedRedirect(secure, QUrl("https://mirror.corvanel.example/update.xml")));
  EXPECT_FALSE(DialogUpdate::IsAllowedRedirect(secure, loopback)) << "never from https down to http";
  EXPECT_FALSE(DialogUpdate::IsAllowedRedirect(secure, QUrl("http://corvanel.example/update.xml")));
  EXPECT_TRUE(DialogUpdate::IsAllowedRedirect(loopback, QUrl("http://127.0.0.1:9090/other.xml")));
  EXPECT_TRUE(DialogUpdate::IsAllowedRedirect(loopback, secure));
  EXPECT_FALSE(DialogUpdate::IsAllowedRedirect(loopback, QUrl("http://corvanel.example/update.xml")));
}

TEST(UpdateRules, VersionsCompareByNumberNotByCharacter)
{
  struct Case
  {
    const char* installed;
    const char* latest;
    bool newer;
  };
  const Case cases[] = {
      {"0.6.1", "0.6.2", true},   {"0.6.1", "0.6.1", false},       {"0.6.9", "0.6.10", true},
      {"0.10.0", "0.9.0", false}, {"0.9.0", "0.10.0", true},       {"0.6.2", "0.6.1", false},
      {"1.0", "1.0.0", false},    {" 0.6.1\n", "\t0.6.1 ", false}, {"0.6.1", " 0.7.0\n", true},
      {"0.6.1", "", false},       {"0.6.1", "latest", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DialogUpdate::IsNewerVersion(c.installed, c.latest), c.newer)
        << c.installed << " -> " << c.latest;
}

TEST(UpdateRules, PackageAddressOfThePlatformWithTheVersionFilledIn)
{
  const QByteArray xml =
      "<UpdateInfo><VERSION> 0.7.0 </VERSION>"
      "<Download_linux_64>https://h/v-$VERSION$/velumine-$VERSION$.tar.gz</Download_linux_64>"
      "<Download_win>https://h/velumine-$version$.exe</Download_win></UpdateInfo>";
  const XMLNode root = XMLNode::parseBuffer(xml.constData(), size_t(xml.size()), "UpdateInfo");
  EXPECT_EQ(DialogUpdate::PackageUrl(root, "linux_64"), "https://h/v-0.7.0/velumine-0.7.0.tar.gz");
  // Every other platform reads the Windows entry; the placeholder is case-sensitive.
  EXPECT_EQ(DialogUpdate::PackageUrl(root, "amiga"), "https://h/velumine-$version$.exe");
  EXPECT_EQ(DialogUpdate::PackageUrl(root, "mac_64"), "");
  EXPECT_EQ(DialogUpdate::GetPlatform(), QT_POINTER_SIZE == 8 ? "linux_64" : "linux");
}

TEST(UpdateRules, TheProgressWindowDoesNotShowItselfLater)
{
  DialogUpdate dlg;
  QProgressDialog* progress = dlg.findChild<QProgressDialog*>();
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(progress->isVisible());
  for (QTimer* timer : progress->findChildren<QTimer*>())
    EXPECT_FALSE(timer->isActive()) << "a running timer would show the empty progress window";
}

class UpdateCheck : public ::testing::Test
{
protected:
  void SetUp() override
  {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(settingsDir.Path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(settingsDir.Path()));
    QSettings().clear();
    // Anything the check writes to the shared temporary folder would show up here.
    previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmpDir.Path()));
    ASSERT_TRUE(stub.IsListening());
    previousUrl = DialogUpdate::SetDescriptionUrl(stub.Url("/velumine/bin/update.xml"));
    previousVersion = DialogUpdate::SetInstalledVersion("0.6.1");
    DialogUpdate::ForgetCredentials();
  }
  void TearDown() override
  {
    EXPECT_EQ(FilesIn(tmpDir.Path()), QStringList()) << "nothing in the temporary folder";
    qputenv("TMPDIR", previousTmp);
    DialogUpdate::SetDescriptionUrl(previousUrl);
    DialogUpdate::SetInstalledVersion(previousVersion);
    DialogUpdate::ForgetCredentials();
  }

  // Runs a check and waits until it has ended; false when it never ended.
  bool Check(DialogUpdate& dlg)
  {
    QSignalSpy ended(&dlg, &DialogUpdate::TransferEnded);
    dlg.CheckUpdate();
    return !ended.isEmpty() || ended.wait(WAIT_MS);
  }
  // Saves the package of the last description through "Download and Save..." into path.
  bool Save(DialogUpdate& dlg, const std::string& path)
  {
    prompt.fileAnswers << Q(path);
    QSignalSpy ended(&dlg, &DialogUpdate::TransferEnded);
    dlg.findChild<QPushButton*>("pushButtonDownload")->click();
    return !ended.isEmpty() || ended.wait(WAIT_MS);
  }
  QString Text(DialogUpdate& dlg, const char* name) { return dlg.findChild<QLabel*>(name)->text(); }
  QPushButton* Button(DialogUpdate& dlg, const char* name) { return dlg.findChild<QPushButton*>(name); }

  TempDir settingsDir;
  TempDir dataDir;
  TempDir tmpDir;
  QByteArray previousTmp;
  QString previousUrl;
  QString previousVersion;
  HttpStub stub;
  ScriptedPrompt prompt;
};

TEST_F(UpdateCheck, ShowsWhatTheDescriptionSays)
{
  QByteArray oversize = Description("9.9.9");
  oversize.insert(oversize.indexOf("</UpdateInfo>"),
                  "<!--" + QByteArray(int(DialogUpdate::MAX_DESCRIPTION_SIZE), 'x') + "-->");
  const QString newer =
      "A newer version of Velumine has been detected. Do you want to update to the new version?";
  const QString none = "No newer version was found.";
  const QString failed = "Can not detect. Check the webpage for more information";
  struct Case
  {
    const char* name;
    const char* installed;
    HttpStub::Answer answer;
    QString message;
    QString latest;
    bool offered;
  };
  HttpStub::Answer missing;
  missing.status = 404;
  missing.reason = "Not Found";
  const Case cases[] = {
      {"newer", "0.6.1", Ok(Description("0.6.2", "  &lt;b&gt;Faster&lt;/b&gt; loading.  ")), newer, "0.6.2",
       true},
      {"equal", "0.6.1", Ok(Description("0.6.1")), none, "0.6.1", false},
      {"0.6.9 -> 0.6.10", "0.6.9", Ok(Description("0.6.10")), newer, "0.6.10", true},
      {"older", "0.10.0", Ok(Description("0.9.0")), none, "0.9.0", false},
      {"404", "0.6.1", missing, none, failed, false},
      {"not XML", "0.6.1", Ok("<UpdateInfo><Version>9.9.9</Vers"), none, "", false},
      {"other root", "0.6.1", Ok("<Other><Version>9.9.9</Version></Other>"), none, "", false},
      {"oversize", "0.6.1", Ok(oversize), none, failed, false},
      {"302", "0.6.1", HttpStub::Redirect(stub.Url("/mirror/update.xml")), newer, "0.7.0", true},
      {"302 to ftp", "0.6.1", HttpStub::Redirect("ftp://127.0.0.1:1/update.xml"), none, failed, false},
  };
  stub.Route("/mirror/update.xml", Ok(Description("0.7.0")));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    stub.Route("/velumine/bin/update.xml", c.answer);
    DialogUpdate::SetInstalledVersion(c.installed);
    DialogUpdate dlg;
    dlg.show();
    ASSERT_TRUE(Check(dlg));
    EXPECT_EQ(Text(dlg, "labelMessage"), c.message);
    EXPECT_EQ(Text(dlg, "labelLatestVersion"), c.latest);
    EXPECT_EQ(Text(dlg, "labelInstalledVersion"), c.installed);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Button(dlg, "pushButtonDownload")->isVisible(), c.offered);
    EXPECT_EQ(dlg.findChild<QTextEdit*>("textChangeLog")->isVisible(), c.offered);
    if (c.offered)
      EXPECT_FALSE(Button(dlg, "pushButtonNo")->isVisible());
    else
      EXPECT_EQ(Button(dlg, "pushButtonNo")->text(), c.latest == failed ? "Cancel" : "Close");
    EXPECT_TRUE(prompt.asked.isEmpty());
  }
  // The change log is shown as the text it is, trimmed.
  stub.Route("/velumine/bin/update.xml", cases[0].answer);
  DialogUpdate::SetInstalledVersion("0.6.1");
  DialogUpdate dlg;
  dlg.show();
  ASSERT_TRUE(Check(dlg));
  EXPECT_EQ(dlg.findChild<QTextEdit*>("textChangeLog")->toPlainText(), "<b>Faster</b> loading.");
  EXPECT_EQ(dlg.findChild<QLabel*>("labelLatestVersion")->textFormat(), Qt::PlainText);
}

TEST_F(UpdateCheck, SilentCheckWaitsForTheDateAndShowsOnlyANewerRelease)
{
  stub.Route("/velumine/bin/update.xml", Ok(Description("0.6.1")));
  {
    // Before "NextDate": nothing is sent at all.
    QSettings().setValue("UpdateWindow/NextDate", QDate::currentDate().addDays(1));
    DialogUpdate dlg;
    dlg.CheckUpdate();
    EXPECT_FALSE(dlg.IsTransferRunning());
    EXPECT_TRUE(dlg.findChildren<QNetworkReply*>().isEmpty());
    EXPECT_FALSE(dlg.isVisible());
    // A forced check ignores the date.
    dlg.show();
    ASSERT_TRUE(Check(dlg));
    EXPECT_EQ(stub.requests.size(), 1);
  }
  {
    // From "NextDate" on: checked; nothing newer, nothing shown and no date written.
    QSettings().setValue("UpdateWindow/NextDate", QDate::currentDate());
    DialogUpdate dlg;
    ASSERT_TRUE(Check(dlg));
    EXPECT_EQ(stub.requests.size(), 2);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(QSettings().value("UpdateWindow/NextDate").toDate(), QDate::currentDate());
  }
  {
    // A newer release: the dialog shows itself; closing it keeps the check quiet for a week.
    QSettings().remove("UpdateWindow/NextDate");
    stub.Route("/velumine/bin/update.xml", Ok(Description("0.6.2")));
    DialogUpdate dlg;
    ASSERT_TRUE(Check(dlg));
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
    EXPECT_EQ(QSettings().value("UpdateWindow/NextDate").toDate(), QDate::currentDate().addDays(7));
  }
  EXPECT_TRUE(prompt.asked.isEmpty());
}

TEST_F(UpdateCheck, LoginGoesOnlyToTheUpdateServerAndOnlyWhenTheUserIsThere)
{
  HttpStub elsewhere;
  HttpStub::Answer description =
      Ok(Description("0.7.0", "Fixes.", elsewhere.Url("/velumine-0.7.0.tar.gz").toUtf8()));
  description.login = "reader:s3cret";
  stub.Route("/velumine/bin/update.xml", description);
  HttpStub::Answer package = Ok("package");
  package.login = "reader:s3cret";
  elsewhere.Route("/velumine-0.7.0.tar.gz", package);
  prompt.dialogHandler = [](QDialog* form)
  {
    form->findChild<QLineEdit*>("userName")->setText("reader");
    form->findChild<QLineEdit*>("password")->setText("s3cret");
    return int(QDialog::Accepted);
  };
  const QByteArray login = "Basic " + QByteArray("reader:s3cret").toBase64();

  // A silent check asks nobody and sends no login: it simply finds nothing.
  {
    DialogUpdate dlg;
    ASSERT_TRUE(Check(dlg));
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_FALSE(dlg.isVisible());
    for (const HttpStub::Request& r : stub.requests)
      EXPECT_TRUE(r.authorization.isEmpty());
  }
  // A forced check asks once and logs in to the update server.
  DialogUpdate dlg;
  dlg.show();
  ASSERT_TRUE(Check(dlg));
  ASSERT_EQ(prompt.Of("dialog").size(), 1);
  ASSERT_FALSE(stub.requests.isEmpty());
  EXPECT_EQ(stub.requests.last().authorization, login);
  EXPECT_EQ(dlg.GetPackageUrl(), elsewhere.Url("/velumine-0.7.0.tar.gz"));
  for (const HttpStub::Request& r : stub.requests)
    EXPECT_FALSE(r.path.contains("s3cret"));

  // The package lies on another server, which gets no login, and the failure shows no password.
  ASSERT_TRUE(Save(dlg, dataDir.File("velumine-0.7.0.tar.gz")));
  ASSERT_FALSE(elsewhere.requests.isEmpty());
  for (const HttpStub::Request& r : elsewhere.requests)
    EXPECT_TRUE(r.authorization.isEmpty());
  EXPECT_EQ(prompt.Of("dialog").size(), 1) << "no login question for another server";
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "HTTP");
  EXPECT_TRUE(prompt.Of("information")[0].text.startsWith("Download failed: "));
  for (const ScriptedPrompt::Record& r : prompt.asked)
    EXPECT_FALSE(r.text.contains("s3cret"));
  EXPECT_FALSE(FileExists(dataDir.File("velumine-0.7.0.tar.gz")));
  EXPECT_FALSE(QSettings().allKeys().join(' ').contains("UserInfo"));
  for (const QString& key : QSettings().allKeys())
    EXPECT_FALSE(QSettings().value(key).toString().contains("s3cret")) << qPrintable(key);

  // The login is held for the session: a later forced check asks no more.
  const int before = stub.requests.size();
  DialogUpdate again;
  again.show();
  ASSERT_TRUE(Check(again));
  EXPECT_EQ(prompt.Of("dialog").size(), 1);
  EXPECT_EQ(stub.requests.last().authorization, login);
  EXPECT_GT(stub.requests.size(), before);

  // Hidden again, the same dialog checks silently: the login given before stays out of it.
  again.hide();
  QSettings().remove("UpdateWindow/NextDate");
  const int forced = stub.requests.size();
  ASSERT_TRUE(Check(again));
  ASSERT_GT(stub.requests.size(), forced);
  for (int i = forced; i < stub.requests.size(); ++i)
    EXPECT_TRUE(stub.requests[i].authorization.isEmpty());
  EXPECT_EQ(prompt.Of("dialog").size(), 1);
}

TEST_F(UpdateCheck, SavedPackageReplacesTheFileOnlyWhenItArrivedWhole)
{
  const std::string target = dataDir.File("velumine.tar.gz");
  stub.Route("/velumine/bin/update.xml",
             Ok(Description("0.7.0", "Fixes.", stub.Url("/pkg/velumine.tar.gz").toUtf8())));
  HttpStub::Answer missing;
  missing.status = 404;
  missing.reason = "Not Found";
  HttpStub::Answer truncated = Ok("0123456789");
  truncated.announcedLength = 1000;
  HttpStub::Answer whole = Ok(QByteArray(300000, 'p'));
  struct Case
  {
    const char* name;
    HttpStub::Answer answer;
    bool saved;
  };
  const Case cases[] = {{"404", missing, false}, {"cut short", truncated, false}, {"whole", whole, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(target, "old package"));
    stub.Route("/pkg/velumine.tar.gz", c.answer);
    prompt.asked.clear();
    DialogUpdate dlg;
    dlg.show();
    ASSERT_TRUE(Check(dlg));
    QSignalSpy ended(&dlg, &DialogUpdate::TransferEnded);
    ASSERT_TRUE(Save(dlg, target));
    ASSERT_FALSE(ended.isEmpty());
    EXPECT_EQ(ended.last().at(0).toInt(), int(DialogUpdate::MODE_SAVE));
    EXPECT_EQ(ended.last().at(1).toBool(), c.saved);
    EXPECT_EQ(ReadWholeFile(target), c.saved ? whole.body.toStdString() : std::string("old package"));
    EXPECT_EQ(FilesIn(dataDir.Path()), QStringList{"velumine.tar.gz"}) << "no partial file left";
    EXPECT_EQ(prompt.Of("information").size(), c.saved ? 0 : 1);
    EXPECT_FALSE(dlg.isVisible()) << "the dialog closes after the transfer";
    EXPECT_FALSE(dlg.findChild<QProgressDialog*>()->isVisible());
    ASSERT_EQ(prompt.Of("save").size(), 1);
    // The first proposal is the package's name; later ones start in the folder chosen before.
    EXPECT_EQ(prompt.Of("save")[0].dir, &c == &cases[0] ? QString("velumine.tar.gz") : Q(target));
  }
  // The next proposal starts in the folder chosen last, which is kept on close.
  EXPECT_EQ(QSettings().value("UpdateWindow/LastDir").toString(), Q(dataDir.Path()));
}

TEST_F(UpdateCheck, CancelAndANewTransferStopTheRunningDownloadQuietly)
{
  const std::string target = dataDir.File("velumine.tar.gz");
  stub.Route("/velumine/bin/update.xml",
             Ok(Description("0.7.0", "Fixes.", stub.Url("/pkg/velumine.tar.gz").toUtf8())));
  HttpStub::Answer endless = Ok(QByteArray(1000, 'p'));
  endless.announcedLength = 100000;
  endless.hold = true;
  stub.Route("/pkg/velumine.tar.gz", endless);
  for (const bool byCancel : {true, false})
  {
    SCOPED_TRACE(byCancel ? "cancel" : "new transfer");
    ASSERT_TRUE(WriteWholeFile(target, "old package"));
    prompt.asked.clear();
    DialogUpdate dlg;
    dlg.show();
    ASSERT_TRUE(Check(dlg));
    QProgressDialog* progress = dlg.findChild<QProgressDialog*>();
    QSignalSpy ended(&dlg, &DialogUpdate::TransferEnded);
    prompt.fileAnswers << Q(target);
    Button(dlg, "pushButtonDownload")->click();
    ASSERT_TRUE(dlg.IsTransferRunning());
    EXPECT_TRUE(progress->isVisible());
    QNetworkReply* reply = nullptr;
    for (QNetworkReply* r : dlg.findChildren<QNetworkReply*>())
      if (r->isRunning())
        reply = r;
    ASSERT_NE(reply, nullptr);
    QSignalSpy received(reply, &QNetworkReply::readyRead);
    // Part of the package has arrived.
    ASSERT_TRUE(!received.isEmpty() || received.wait(WAIT_MS));
    if (byCancel)
    {
      QPushButton* cancel = progress->findChild<QPushButton*>();
      ASSERT_NE(cancel, nullptr);
      cancel->click();
      ASSERT_TRUE(!ended.isEmpty() || ended.wait(WAIT_MS));
      EXPECT_EQ(ended.last().at(1).toBool(), false);
      EXPECT_FALSE(dlg.isVisible());
    }
    else
    {
      ASSERT_TRUE(Check(dlg));
      EXPECT_EQ(ended.last().at(0).toInt(), int(DialogUpdate::MODE_DESCRIPTION));
    }
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(prompt.Of("information").isEmpty()) << "no box for a stop the user asked for";
    EXPECT_EQ(ReadWholeFile(target), "old package");
    EXPECT_EQ(FilesIn(dataDir.Path()), QStringList{"velumine.tar.gz"});
  }
}

TEST_F(UpdateCheck, CancelDuringTheCheckClosesTheDialogAndStopsTheCheck)
{
  HttpStub::Answer endless = Ok("<UpdateInfo><Version>9.9.9</Version>");
  endless.announcedLength = 100000;
  endless.hold = true;
  stub.Route("/velumine/bin/update.xml", endless);
  DialogUpdate dlg;
  dlg.show();
  QSignalSpy ended(&dlg, &DialogUpdate::TransferEnded);
  dlg.CheckUpdate();
  QPushButton* cancel = Button(dlg, "pushButtonNo");
  EXPECT_EQ(cancel->text(), "Cancel");
  EXPECT_FALSE(Button(dlg, "pushButtonDownload")->isVisible());
  ASSERT_TRUE(dlg.IsTransferRunning());
  cancel->click();
  ASSERT_FALSE(ended.isEmpty());
  EXPECT_EQ(ended.last().at(1).toBool(), false);
  EXPECT_FALSE(dlg.IsTransferRunning());
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_EQ(QSettings().value("UpdateWindow/NextDate").toDate(), QDate::currentDate().addDays(7));
}

TEST_F(UpdateCheck, UnwritableDestinationIsReportedAndNothingIsFetched)
{
  stub.Route("/velumine/bin/update.xml",
             Ok(Description("0.7.0", "Fixes.", stub.Url("/pkg/%3Cb%3Evelumine.tar.gz").toUtf8())));
  DialogUpdate dlg;
  dlg.show();
  ASSERT_TRUE(Check(dlg));
  const int sent = stub.requests.size();
  const std::string target = dataDir.File("missing-folder/velumine.tar.gz");
  ASSERT_TRUE(Save(dlg, target));
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "HTTP");
  EXPECT_TRUE(prompt.Of("information")[0].text.startsWith("Unable to save the file " + Q(target) + ": "));
  EXPECT_EQ(stub.requests.size(), sent);
  EXPECT_FALSE(dlg.IsTransferRunning());
  EXPECT_EQ(FilesIn(dataDir.Path()), QStringList());
  // The server's file name is proposed and later shown as text.
  ASSERT_EQ(prompt.Of("save").size(), 1);
  EXPECT_EQ(prompt.Of("save")[0].dir, "<b>velumine.tar.gz");
  EXPECT_EQ(dlg.findChild<QProgressDialog*>()->findChild<QLabel*>()->textFormat(), Qt::PlainText);
}

TEST_F(UpdateCheck, DownloadOfAPackageThatIsNotHttpsIsRefused)
{
  stub.Route("/velumine/bin/update.xml",
             Ok(Description("0.7.0", "Fixes.", "http://corvanel.example/velumine-$VERSION$.tar.gz")));
  DialogUpdate dlg;
  dlg.show();
  ASSERT_TRUE(Check(dlg));
  EXPECT_EQ(dlg.GetPackageUrl(), "http://corvanel.example/velumine-0.7.0.tar.gz");
  const int sent = stub.requests.size();
  Button(dlg, "pushButtonDownload")->click();
  EXPECT_TRUE(prompt.Of("save").isEmpty());
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_TRUE(prompt.Of("information")[0].text.startsWith("Download failed: "));
  EXPECT_FALSE(dlg.IsTransferRunning());
  EXPECT_EQ(stub.requests.size(), sent);
}
} // namespace
