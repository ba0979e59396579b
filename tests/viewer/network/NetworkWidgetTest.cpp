// The networking monitor and its dialogs.

#include "NetworkTestSupport.h"

#include "../view/TrackViewFixture.h"

#include "NetworkConnectDialog.h"
#include "NetworkNode.h"
#include "NetworkNodeWidget.h"
#include "NetworkSettingDialog.h"
#include "NetworkWidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTextBrowser>

namespace
{
// Applies the test settings before each test; the connectors and windows are built by the tests
// themselves.
class NetworkWidgetTest : public ::testing::Test
{
protected:
  void SetUp() override { UseTestSettings(); }
};

// Samples the middle of the icon drawn at 10 by 10 pixels, so a border or smoothed edge does not
// affect the colour.
QColor IconColor(const QIcon& icon)
{
  return icon.pixmap(10, 10).toImage().pixelColor(5, 5);
}
} // namespace

TEST_F(NetworkWidgetTest, LogShowsPeerTextEscapedAndColouredByLevel)
{
  CallPrompt prompt("Accept");
  // Chat works without a view, so both connectors get a null one.
  NetworkConnector a(nullptr), b(nullptr);
  a.SetLocalPort(FreePort());
  ASSERT_TRUE(a.StartServer());
  // Set before the call, because the nickname travels in the call map.
  b.SetNickName("<b>bob</b>");
  NetworkWidget monitor(nullptr, &a);
  ASSERT_TRUE(b.Call("127.0.0.1", a.GetLocalPort(), QString()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.GetNodes().size() == 1 && b.IsConnected(); }));
  b.SendMessage2("<img src=x> & hi", NetworkConnector::MessageLevelChat);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.GetLog()->toPlainText().contains("<img src=x> & hi"); }));
  const QString html = monitor.GetLog()->toHtml();
  // Checked on the plain text: had the name or message been taken as HTML, the tags would have
  // vanished from it.
  EXPECT_TRUE(monitor.GetLog()->toPlainText().contains("<b>bob</b>: <img src=x> & hi"));
  EXPECT_TRUE(html.contains("#0000cc", Qt::CaseInsensitive));
  // The test does not call show(), so it was the network traffic that brought the monitor up.
  EXPECT_TRUE(monitor.isVisible());

  // A local error: no name, bold red.
  monitor.DisplayNetworkMessage(nullptr, "Unable to start server: busy.", 0);
  const QStringList lines = monitor.GetLog()->toPlainText().split('\n', Qt::SkipEmptyParts);
  // Guards last(), which must not be called on an empty list.
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.last().trimmed(), "Unable to start server: busy.");
  EXPECT_TRUE(monitor.GetLog()->toHtml().contains("#cc0000", Qt::CaseInsensitive));

  // The accepted link is listed under its nickname, green and bold.
  NetworkNodeWidget* list = monitor.GetNodeList();
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "<b>bob</b>");
  EXPECT_EQ(IconColor(list->topLevelItem(0)->icon(0)), QColor(0, 224, 0));
  // 75 is QFont::Bold on the 0 to 99 weight scale; a link that is down is shown at the normal 50
  // in the next test.
  EXPECT_EQ(list->topLevelItem(0)->font(0).weight(), 75);
}

TEST_F(NetworkWidgetTest, CallingLinkIsListedYellowUnderItsHostName)
{
  NetworkConnector a(nullptr);
  NetworkWidget monitor(nullptr, &a);
  // Nobody listens there: the link is listed while it tries, then turns red.
  ASSERT_TRUE(a.Call("127.0.0.1", FreePort(), QString()));
  NetworkNodeWidget* list = monitor.GetNodeList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }));
  EXPECT_EQ(list->topLevelItem(0)->text(0), "127.0.0.1");
  // A failed link stays in the node list, so index 0 is still valid here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.GetNodes()[0]->IsDisconnected(); }));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return IconColor(list->topLevelItem(0)->icon(0)) == QColor(224, 0, 0); }));
  EXPECT_EQ(list->topLevelItem(0)->font(0).weight(), 50);
  // The yellow icon is checked directly, since a row keeps it no longer than the connection
  // attempt lasts.
  EXPECT_EQ(IconColor(NetworkNodeWidget::CreateStatusIcon(2)), QColor(224, 224, 0));
}

// The link list deletes its nodes without NodeRemoved when it goes; their rows must not outlive them (a
// right click would read a deleted node, or one made later at its address).
TEST_F(NetworkWidgetTest, RowsGoWithTheLinkListThatOwnsTheirNodes)
{
  // On the heap, so that it can be deleted while the monitor is still alive.
  auto* a = new NetworkConnector(nullptr);
  NetworkWidget monitor(nullptr, a);
  ASSERT_TRUE(a->Call("127.0.0.1", FreePort(), QString()));
  NetworkNodeWidget* list = monitor.GetNodeList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }));
  NetworkNode* node = a->GetNodes()[0];
  EXPECT_EQ(list->ItemOf(node), list->topLevelItem(0));

  delete a;
  // Checked with no event loop in between: the rows must be gone by the time the delete returns.
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(NetworkWidgetTest, ConnectDialogHistoryChecksAndGreeting)
{
  ScriptedPrompt prompt;
  {
    QSettings settings;
    settings.setValue("NetworkConnectDialog/History", QVariantMap{{"alpha", "3000"}, {"beta", "4000"}});
  }
  {
    NetworkConnectDialog dialog;
    auto* host = dialog.findChild<QComboBox*>();
    // findChildren also returns the line edit inside the editable combo box, so the loop skips
    // that one. Of the others, the first is taken as the port and the second as the greeting,
    // which relies on the order the dialog creates them in.
    const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
    QLineEdit* port = nullptr;
    QLineEdit* greeting = nullptr;
    for (QLineEdit* e : edits)
      if (e != host->lineEdit())
        (port ? greeting : port) = e;
    ASSERT_TRUE(port && greeting);
    EXPECT_EQ(greeting->text(), "Aloha!");
    host->setCurrentText("beta");
    EXPECT_EQ(port->text(), "4000");
    // A host missing from the history leaves the port as it was, here beta's 4000.
    host->setCurrentText("gamma");
    EXPECT_EQ(port->text(), "4000");

    // Blanks count as no host name, so the dialog complains and stays open.
    host->setCurrentText("  ");
    dialog.OnOK();
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked[0].text, "No hostname was specified.");
    host->setCurrentText(" gamma ");
    port->setText("");
    dialog.OnOK();
    EXPECT_EQ(prompt.asked.last().text, "No port number was specified.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    port->setText("5000 ");
    greeting->setText(" hello ");
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetHostName(), "gamma");
    EXPECT_EQ(dialog.GetPort(), 5000);
  }
  QSettings settings;
  EXPECT_EQ(settings.value("NetworkConnectDialog/History").toMap().value("gamma").toString(), "5000");
  // RemotePort keeps the text as typed, trailing blank included, while the history entry and the
  // greeting are stored trimmed.
  EXPECT_EQ(settings.value("NetworkConnectDialog/RemotePort").toString(), "5000 ");
  EXPECT_EQ(settings.value("NetworkConnectDialog/Greeting").toString(), "hello");

  NetworkSettingDialog setting;
  setting.SetNickName("  ann ");
  setting.SetPortNumber(2600);
  EXPECT_EQ(setting.GetNickName(), "ann");
  EXPECT_EQ(setting.GetPort(), 2600);
}

TEST_F(NetworkWidgetTest, HidingANeverShownMonitorStoresNothing)
{
  QWidget main;
  {
    // The monitor also accepts a null connector.
    NetworkWidget monitor(&main, nullptr);
    QSignalSpy visible(&monitor, &NetworkWidget::VisibilityChanged);
    monitor.hide();
    EXPECT_FALSE(QSettings().contains("NetworkWindow/Size"));
    monitor.show();
    monitor.hide();
    // At least one change for the show and one for the hide; the last one must say hidden.
    ASSERT_GE(visible.size(), 2);
    EXPECT_TRUE(visible.last().at(0).toBool() == false);
  }
  // Once the monitor has really been shown, its size and splitter are stored by the time it is
  // gone.
  EXPECT_TRUE(QSettings().contains("NetworkWindow/Size"));
  EXPECT_TRUE(QSettings().contains("NetworkWindow/Splitter"));
}
