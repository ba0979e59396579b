// Two viewers over 127.0.0.1: one window in this process, the other the built velumine program,
// listening as its settings say. The window here calls it; its user (keys sent to its question box
// on the X display) accepts. Then the camera, a slice filter and the whole scene go between them.
//
// What the other program does is seen only through what it sends back: its camera as it turns, the
// image slice that applying a slice filter moves, and its answers ("Scene was synced successfully.",
// "... not found.").

#include "../app/ShellTestSupport.h"
#include "NetworkTestSupport.h"

#include "NetworkConnectDialog.h"
#include "NetworkConnector.h"
#include "NetworkNode.h"
#include "NetworkWidget.h"
#include "ROI.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTextBrowser>

#include <vtkCamera.h>

#include <cmath>

#include "OtherProcessInput.h"

namespace
{
class CollabTwoViewers : public ShellTest
{
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    ASSERT_TRUE(input.IsOpen()) << "no X display";
    prompt.dialogHandler = [this](QDialog* dialog) { return Answer(dialog); };
    trackFile = TrackFile();
    otherPort = FreePort();
  }

  void TearDown() override
  {
    if (other.state() != QProcess::NotRunning)
    {
      other.kill();
      other.waitForFinished(10000);
    }
    ShellTest::TearDown();
  }

  int Answer(QDialog* dialog)
  {
    auto* connect = qobject_cast<NetworkConnectDialog*>(dialog);
    if (!connect)
      return QDialog::Rejected;
    connect->findChild<QComboBox*>()->setEditText("127.0.0.1");
    const QList<QLineEdit*> edits = connect->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    edits.at(0)->setText(QString::number(otherPort));
    edits.at(1)->setText("<b>shall we?</b>");
    connect->OnOK();
    return connect->result();
  }

  // The other viewer: its own home, listening on its own port, no update check, a nickname with
  // markup in it; it opens the same track file.
  void StartOther()
  {
    const QString home = Q(dir.Path()) + "/other_home";
    ASSERT_TRUE(QDir().mkpath(home + "/.config/Corvanel"));
    {
      QSettings settings(home + "/.config/Corvanel/Velumine.conf", QSettings::IniFormat);
      settings.setValue("NetworkSetting/AllowIncoming", true);
      settings.setValue("NetworkSetting/LocaPort", int(otherPort));
      settings.setValue("NetworkSetting/NickName", "<i>other</i>");
      settings.setValue("UpdateWindow/NextDate", QDate(2100, 1, 1));
      settings.setValue("Application/Splash", 0);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.start(QCoreApplication::applicationDirPath() + "/velumine", {"-new", trackFile});
    ASSERT_TRUE(other.waitForStarted(30000));
    // Its title names the track file once the data set is open; it listens from its start.
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        { return other.state() == QProcess::Running && input.FindWindow(other.processId(), "Velumine - "); },
        120000));
  }

  // Calls the other viewer from "&New Connection..." and accepts on its side.
  void Connect(MainWindow* w)
  {
    Entry(Menu(w, "Networking"), "&New Connection...")->trigger();
    unsigned long question = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (question = input.FindWindow(other.processId(), "Networking")); }, 60000));
    input.PressNextButton(question); // "Reject" has the focus; the next is "Accept"
    NetworkConnector* connector = w->GetNetworkConnector();
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
          return !connector->GetNodes().isEmpty() &&
                 connector->GetNodes()[0]->GetLinkState() == NetworkNode::LinkOpen;
        },
        30000));
    node = connector->GetNodes()[0];
    received = std::make_unique<QSignalSpy>(node.data(), &NetworkNode::DataReceived);
  }

  QList<QVariantMap> Received(const QString& type) const
  {
    QList<QVariantMap> maps;
    for (const QList<QVariant>& args : *received)
      if (args.at(0).toMap().value("Type").toString() == type)
        maps << args.at(0).toMap();
    return maps;
  }

  QStringList Texts() const
  {
    QStringList texts;
    for (const QVariantMap& map : Received("Message"))
      texts << map.value("Text").toString();
    return texts;
  }

  // Everything the other viewer had to say about what was sent before is in: it answers an unknown
  // label last, in order.
  void Settle()
  {
    const int before = received->size();
    QVariantMap marker{{"Type", QStringLiteral("SceneObject")}, {"ID", -12345}, {"Event", 0}};
    node->WriteData(marker);
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
          for (int i = before; i < received->size(); ++i)
            if (received->at(i).at(0).toMap().value("Text").toString() == "SceneObject not found.")
              return true;
          return false;
        },
        30000));
  }

  OtherProcessInput input;
  QProcess other;
  QString trackFile;
  quint16 otherPort = 0;
  QPointer<NetworkNode> node;
  std::unique_ptr<QSignalSpy> received;
};
} // namespace

TEST_F(CollabTwoViewers, CameraSliceFilterAndSceneGoBetweenTwoViewerProcesses)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, trackFile));
  StartOther();
  if (HasFatalFailure())
    return;
  QAction* sync = Entry(Menu(w, "Networking"), "&Sync Scene");
  QAction* disconnect = Entry(Menu(w, "Networking"), "&Disconnect All");
  EXPECT_FALSE(sync->isEnabled());
  EXPECT_FALSE(disconnect->isEnabled());
  Connect(w);
  if (HasFatalFailure())
    return;
  EXPECT_TRUE(sync->isEnabled());
  EXPECT_TRUE(disconnect->isEnabled());

  {
    SCOPED_TRACE("the peer's chosen name is shown as text");
    const QString log = w->GetNetworkMonitor()->GetLog()->toPlainText();
    EXPECT_TRUE(log.contains("<i>other</i>")) << log.toStdString();
  }

  TrackWindow* view = w->GetTrackWindow();
  {
    SCOPED_TRACE("a drag in the other viewer turns this one's camera once, and nothing goes back");
    QSignalSpy renders(view, &TrackView::RenderCommitted);
    QSignalSpy written(node.data(), &QIODevice::bytesWritten);
    const unsigned long window = input.FindWindow(other.processId(), "Velumine - ");
    ASSERT_NE(window, 0u);
    input.Drag(window, 200, 250, 320, 280, 6);
    ASSERT_TRUE(renders.wait(30000));
    const QList<QVariantMap> cameras = Received("Camera");
    ASSERT_FALSE(cameras.isEmpty());
    QVariantList position = cameras.last().value("Position").toList();
    ASSERT_EQ(position.size(), 3);
    // More cameras may still come; the last one applied is the last one received.
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
          position = Received("Camera").last().value("Position").toList();
          return renders.size() > 0 &&
                 std::fabs(view->GetCamera()->GetPosition()[0] - position[0].toDouble()) < 1e-6;
        },
        30000));
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(view->GetCamera()->GetPosition()[k], position[k].toDouble(), 1e-6);
    EXPECT_LE(renders.size(), Received("Camera").size());
    EXPECT_TRUE(written.isEmpty());
    Settle();
  }

  {
    SCOPED_TRACE("a drag here reaches the other viewer, which sends nothing back");
    const int camerasBefore = Received("Camera").size();
    QSignalSpy written(node.data(), &QIODevice::bytesWritten);
    const QPoint from(view->width() / 2, view->height() / 2);
    const QPoint to = from + QPoint(60, 15);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    for (const QPoint& p : {from + QPoint(20, 5), from + QPoint(40, 10), to})
    {
      QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(view, &move);
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !written.isEmpty(); }, 30000));
    const double* here = view->GetCamera()->GetPosition();
    const double sent[3] = {here[0], here[1], here[2]};
    Settle();
    // The other viewer may still report the end of its own drag, but never the camera it was given.
    const QList<QVariantMap> cameras = Received("Camera");
    for (int i = camerasBefore; i < cameras.size(); ++i)
    {
      const QVariantList p = cameras[i].value("Position").toList();
      EXPECT_FALSE(std::fabs(p.value(0).toDouble() - sent[0]) < 1e-6 &&
                   std::fabs(p.value(1).toDouble() - sent[1]) < 1e-6 &&
                   std::fabs(p.value(2).toDouble() - sent[2]) < 1e-6)
          << "a camera came back";
    }
  }

  {
    SCOPED_TRACE("\"&Sync Scene\" carries a sphere, a disk and a group with an ROI filter, ids kept");
    // Made while nothing is sent, so that only the scene carries them.
    w->GetNetworkConnector()->DisconnectAllSignals();
    ROI* sphere = view->ROINewBall();
    ROI* disk = view->ROINewDisk();
    ASSERT_TRUE(sphere && disk);
    TrackGroup* group = view->InitializeNewTrackGroup();
    group->SetName("filtered");
    view->AddTrackGroup(group);
    view->ToggleROIFilter(group, disk);
    w->GetNetworkConnector()->ConnectAllSignals();

    sync->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Texts().contains("Scene was synced successfully."); }, 30000));
    // Changes by id now find their objects there.
    view->SetROIName("sphere here", sphere);
    view->SetROIRadius(3, disk);
    view->SetROIFilterTestMode(group, disk, 1);
    Settle();
    EXPECT_FALSE(Texts().contains("ROI not found."));
    EXPECT_FALSE(Texts().contains("TrackGroup not found."));
    EXPECT_FALSE(Texts().contains("Invalid value."));
  }

  {
    SCOPED_TRACE("a slice filter of \"Track 1\" moved here moves there");
    // Each viewer gave its first group an id of its own; the synced scene made them one.
    TrackGroup* group = nullptr;
    for (TrackGroup* tg : view->GetTrackGroups())
      if (tg->GetName() == "Track 1")
        group = tg;
    ASSERT_NE(group, nullptr);
    TrackFilterBySlice* yFilter = nullptr;
    for (TrackFilterBySlice* filter : group->GetSliceFilters())
      if (filter->m_nPlane == 1)
        yFilter = filter;
    ASSERT_NE(yFilter, nullptr);
    const int imageBefore = Received("Image").size();
    view->SetSliceFilterSlice(group, yFilter, 6);
    EXPECT_EQ(view->GetSlice(1), 6);
    Settle();
    // The other viewer knew the group, the filter and the value. The filter moved its Y slice, which
    // it reports as its own image change (the one side effect); the filter change is not sent back.
    EXPECT_FALSE(Texts().contains("Invalid value."));
    EXPECT_FALSE(Texts().contains("TrackGroup not found."));
    EXPECT_TRUE(Received("TrackGroup").isEmpty());
    const QList<QVariantMap> images = Received("Image");
    ASSERT_EQ(images.size(), imageBefore + 1);
    EXPECT_EQ(images.last().value("Plane").toInt(), 1);
    EXPECT_EQ(images.last().value("Slice").toInt(), 6);
  }

  disconnect->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !disconnect->isEnabled(); }, 30000));
  EXPECT_FALSE(sync->isEnabled());
}
