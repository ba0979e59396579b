// The main window's update check: the forced one (the Help menu's) shows the dialog and asks the
// server, the one at start-up stays hidden and quiet before the date the dialog set; a build without
// an update address asks nobody.

#include "DialogUpdate.h"
#include "HttpStub.h"
#include "MainWindow.h"
#include "ShellTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLabel>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>

namespace
{
// Each test runs against a local stub server and an empty settings folder of its own, so neither a
// stored date nor a real update address can influence the result. SetUp points the dialog class at
// the stub, and the tests then judge a check from two sides: what the dialog and the recorded
// prompts show, and how many requests or connections the stub counted.
class MainWindowUpdate : public ShellTest
{
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    // Comes after the base SetUp so that these paths are the ones in force when the test body
    // creates its windows.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(settingsDir.Path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(settingsDir.Path()));
    QSettings().clear();
    ASSERT_TRUE(stub.IsListening());
    HttpStub::Answer answer;
    answer.body = "<UpdateInfo><Version>999.0</Version></UpdateInfo>";
    stub.Route("/velumine/bin/update.xml", answer);
    // The address is static state of DialogUpdate and outlives the test, so the old one is kept
    // for TearDown to put back.
    previousUrl = DialogUpdate::SetDescriptionUrl(stub.Url("/velumine/bin/update.xml"));
  }
  void TearDown() override
  {
    DialogUpdate::SetDescriptionUrl(previousUrl);
    ShellTest::TearDown();
  }

  static QAction* CheckForUpdates(MainWindow* w)
  {
    QAction* entry = Entry(Menu(w, "Help"), "Check For &Updates...");
    EXPECT_NE(entry, nullptr);
    return entry;
  }

  TempDir settingsDir;
  HttpStub stub;
  QString previousUrl;
};

TEST_F(MainWindowUpdate, EachWindowOwnsAHiddenUpdateDialog)
{
  auto* first = new MainWindow();
  auto* second = new MainWindow();
  ASSERT_NE(first->GetUpdateDialog(), nullptr);
  ASSERT_NE(second->GetUpdateDialog(), nullptr);
  EXPECT_NE(first->GetUpdateDialog(), second->GetUpdateDialog());
  EXPECT_EQ(first->GetUpdateDialog()->parent(), first);
  EXPECT_FALSE(first->GetUpdateDialog()->isVisible());
  EXPECT_EQ(stub.connections, 0) << "making a window asks no server";
}

TEST_F(MainWindowUpdate, ForcedCheckShowsTheDialogAndAsks)
{
  auto* w = new MainWindow();
  w->show();
  DialogUpdate* dlg = w->GetUpdateDialog();
  // The spy has to exist before the trigger, or the end of a quick transfer could be missed.
  QSignalSpy ended(dlg, &DialogUpdate::TransferEnded);
  CheckForUpdates(w)->trigger();
  EXPECT_TRUE(dlg->isVisible()) << "shown before the answer comes";
  ASSERT_TRUE(ended.wait(20000));
  EXPECT_EQ(stub.requests.size(), 1);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->findChild<QLabel*>("labelLatestVersion")->text(), "999.0");
}

TEST_F(MainWindowUpdate, StartUpCheckIsQuietBeforeTheNextDate)
{
  // Three days ahead puts today before the stored date, so the unforced call must start no
  // transfer.
  QSettings().setValue("UpdateWindow/NextDate", QDate::currentDate().addDays(3));
  auto* w = new MainWindow();
  w->show();
  w->HelpCheckUpdate(false);
  DialogUpdate* dlg = w->GetUpdateDialog();
  EXPECT_FALSE(dlg->IsTransferRunning());
  EXPECT_TRUE(dlg->findChildren<QNetworkReply*>().isEmpty());
  EXPECT_FALSE(dlg->isVisible());

  // Once the date has come, the same call checks and shows the newer release.
  QSettings().setValue("UpdateWindow/NextDate", QDate::currentDate());
  QSignalSpy ended(dlg, &DialogUpdate::TransferEnded);
  w->HelpCheckUpdate(false);
  // Unlike the forced check, this one stays hidden while the request runs; the dialog appears only
  // after the answer, here with 999.0.
  EXPECT_FALSE(dlg->isVisible());
  ASSERT_TRUE(ended.wait(20000));
  EXPECT_EQ(stub.requests.size(), 1);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(prompt.asked.isEmpty());
}
TEST_F(MainWindowUpdate, WithoutAnUpdateAddressNothingIsAskedAndTheMenuSaysSo)
{
  // Replaces the stub's address set in SetUp; TearDown still restores the one from before the
  // test.
  DialogUpdate::SetDescriptionUrl(QString());
  struct Case
  {
    const char* road;
    bool forced;
    bool told;
  };
  const Case cases[] = {
      {"Help menu", true, true},
      {"start-up", false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.road);
    // Both cases share one prompt record: without clearing, the message from the menu case would
    // still count in the start-up case, giving 1 where 0 is expected.
    prompt.asked.clear();
    auto* w = new MainWindow();
    w->show();
    DialogUpdate* dlg = w->GetUpdateDialog();
    QSignalSpy ended(dlg, &DialogUpdate::TransferEnded);
    if (c.forced)
      CheckForUpdates(w)->trigger();
    else
      w->HelpCheckUpdate(false);

    EXPECT_FALSE(dlg->isVisible()) << "no dialog that could only say it found nothing";
    EXPECT_FALSE(dlg->IsTransferRunning());
    EXPECT_TRUE(dlg->findChildren<QNetworkReply*>().isEmpty());
    EXPECT_EQ(ended.count(), 0);
    ASSERT_EQ(prompt.asked.size(), c.told ? 1 : 0);
    if (c.told)
    {
      EXPECT_EQ(prompt.asked[0].kind, "information");
      EXPECT_EQ(prompt.asked[0].title, "Update Software");
      EXPECT_TRUE(prompt.asked[0].text.contains("has no update address"))
          << prompt.asked[0].text.toStdString();
    }
    w->close();
  }
  // Checked after the loop, so it covers both the forced and the start-up case.
  EXPECT_EQ(stub.connections, 0);
}
} // namespace
