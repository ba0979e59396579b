// The main window's update check: the forced one shows the dialog and asks the server, the one at
// start-up stays hidden and quiet before the date the dialog set.

#include "DialogUpdate.h"
#include "HttpStub.h"
#include "MainWindow.h"
#include "MainWindowTestSupport.h"
#include "ScriptedPrompt.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QLabel>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>

namespace
{
class MainWindowUpdate : public MainWindowTest
{
protected:
  void SetUp() override
  {
    MainWindowTest::SetUp();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(settingsDir.Path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(settingsDir.Path()));
    QSettings().clear();
    ASSERT_TRUE(stub.IsListening());
    HttpStub::Answer answer;
    answer.body = "<UpdateInfo><Version>999.0</Version></UpdateInfo>";
    stub.Route("/velumine/bin/update.xml", answer);
    previousUrl = DialogUpdate::SetDescriptionUrl(stub.Url("/velumine/bin/update.xml"));
  }
  void TearDown() override
  {
    DialogUpdate::SetDescriptionUrl(previousUrl);
    MainWindowTest::TearDown();
  }

  TempDir settingsDir;
  HttpStub stub;
  ScriptedPrompt prompt;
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
  QSignalSpy ended(dlg, &DialogUpdate::TransferEnded);
  w->HelpCheckUpdate();
  EXPECT_TRUE(dlg->isVisible()) << "shown before the answer comes";
  ASSERT_TRUE(ended.wait(20000));
  EXPECT_EQ(stub.requests.size(), 1);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->findChild<QLabel*>("labelLatestVersion")->text(), "999.0");
}

TEST_F(MainWindowUpdate, StartUpCheckIsQuietBeforeTheNextDate)
{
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
  EXPECT_FALSE(dlg->isVisible());
  ASSERT_TRUE(ended.wait(20000));
  EXPECT_EQ(stub.requests.size(), 1);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(prompt.asked.isEmpty());
}
} // namespace
