// The main window's side of the collaboration link: the "Networking" entries follow the connector,
// listening survives a restart (never in a run from the command line), the settings reach the
// connector, and a load neither echoes what it builds nor leaves peers unheard.

#include "ShellTestSupport.h"

#include "../network/NetworkTestSupport.h"

#include "BatchPrompt.h"
#include "KeptWork.h"
#include "NetworkConnectDialog.h"
#include "NetworkConnector.h"
#include "NetworkDataPacker.h"
#include "NetworkSettingDialog.h"
#include "NetworkWidget.h"
#include "ROI.h"
#include "SceneWriter.h"
#include "TrackDoc.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTextBrowser>

#include <vtkCamera.h>
#include <vtkNew.h>

#include <memory>

namespace
{
class MainWindowNetwork : public ShellTest
{
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    // Never the default port: other runs on this machine may listen there.
    QSettings().setValue("NetworkSetting/LocaPort", int(FreePort()));
    prompt.dialogHandler = [this](QDialog* dialog) { return Answer(dialog); };
  }

  QAction* Networking(MainWindow* w, const QString& text) { return Entry(Menu(w, "Networking"), text); }

  // Fills in the connect and settings forms from the fields below; any other form is cancelled.
  int Answer(QDialog* dialog)
  {
    if (auto* connect = qobject_cast<NetworkConnectDialog*>(dialog))
    {
      connect->findChild<QComboBox*>()->setEditText(callHost);
      // Port, then greeting, in the form's order.
      const QList<QLineEdit*> edits =
          connect->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
      edits.at(0)->setText(QString::number(callPort));
      edits.at(1)->setText(greeting);
      connect->OnOK();
      return connect->result();
    }
    if (auto* settings = qobject_cast<NetworkSettingDialog*>(dialog))
    {
      settingsShown << settings->GetNickName() + ":" + QString::number(settings->GetPort());
      if (!acceptSettings)
        return QDialog::Rejected;
      // Nickname, then port, in the form's order.
      const QList<QLineEdit*> edits =
          settings->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
      edits.at(0)->setText(nickName);
      edits.at(1)->setText(QString::number(settingsPort));
      return QDialog::Accepted;
    }
    return QDialog::Rejected;
  }

  // Calls the silent peer from the window's "&New Connection..." and answers its call with "Accept".
  void ConnectToPeer(MainWindow* w)
  {
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    callHost = "127.0.0.1";
    callPort = peer.serverPort();
    greeting = "hello from the test";
    Networking(w, "&New Connection...")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.hasPendingConnections(); }));
    link.reset(peer.nextPendingConnection());
    reader = std::make_unique<FrameReader>(link.get());
    ASSERT_TRUE(reader->WaitFor(1));
    EXPECT_EQ(reader->maps[0].value("Action").toString(), "Call");
    EXPECT_EQ(reader->maps[0].value("Greeting").toString(), greeting);
    // A call being set up can be dropped already.
    EXPECT_TRUE(Networking(w, "&Disconnect All")->isEnabled());

    QVariantMap accept = reader->maps[0];
    accept["Action"] = QStringLiteral("Accept");
    accept["NickName"] = QStringLiteral("peer");
    link->write(Frame(accept));
    link->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetNetworkConnector()->IsConnected(); }));
  }

  // Links two windows of this process: the sender calls the receiver, which listens, and the receiver's
  // user accepts the call.
  void LinkWindows(MainWindow* sender, MainWindow* receiver)
  {
    prompt.dialogHandler = [this](QDialog* dialog)
    {
      if (auto* box = qobject_cast<QMessageBox*>(dialog))
        for (QAbstractButton* b : box->buttons())
          if (b->text() == "Accept")
          {
            b->click();
            return box->result();
          }
      return Answer(dialog);
    };
    callHost = "127.0.0.1";
    callPort = receiver->GetNetworkConnector()->GetLocalPort();
    Networking(sender, "&New Connection...")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return sender->GetNetworkConnector()->IsConnected() &&
                 receiver->GetNetworkConnector()->IsConnected();
        }));
  }

  // The maps of one type the peer has received so far.
  QList<QVariantMap> ReceivedByPeer(const QString& type)
  {
    reader->Has(0);
    QList<QVariantMap> out;
    for (const QVariantMap& map : reader->maps)
      if (map.value("Type").toString() == type)
        out << map;
    return out;
  }

  QString callHost;
  quint16 callPort = 0;
  QString greeting;
  bool acceptSettings = true;
  QString nickName;
  quint16 settingsPort = 0;
  QStringList settingsShown;

  QTcpServer peer;
  std::unique_ptr<QTcpSocket> link;
  std::unique_ptr<FrameReader> reader;
};
} // namespace

TEST_F(MainWindowNetwork, EntriesFollowTheConnectorAndTheDataSet)
{
  MainWindow* w = FirstWindow();
  NetworkConnector* connector = w->GetNetworkConnector();
  ASSERT_NE(connector, nullptr);
  EXPECT_FALSE(Networking(w, "&Allow Incoming Connection")->isChecked());
  EXPECT_FALSE(Networking(w, "&Sync Scene")->isEnabled());
  EXPECT_FALSE(Networking(w, "&Disconnect All")->isEnabled());

  ConnectToPeer(w);
  if (HasFatalFailure())
    return;
  // A peer but no data: nothing to sync.
  EXPECT_TRUE(Networking(w, "&Disconnect All")->isEnabled());
  EXPECT_FALSE(Networking(w, "&Sync Scene")->isEnabled());

  ASSERT_TRUE(Load(w, TrackFile()));
  EXPECT_TRUE(Networking(w, "&Sync Scene")->isEnabled());
  // What the load built (the first group) was not sent to the peer.
  EXPECT_TRUE(ReceivedByPeer("TrackGroup").isEmpty());

  // The signal groups are back after the load: a slice move reaches the peer.
  w->GetTrackWindow()->SetSlice(1, 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ReceivedByPeer("Image").isEmpty(); }));

  // And the peer is read again: its camera applies.
  vtkNew<vtkCamera> camera;
  camera->SetPosition(31, 7, 19);
  camera->SetFocalPoint(5, 5, 5);
  camera->SetViewUp(0, 0, 1);
  camera->SetClippingRange(1, 200);
  NetworkDataPacker packer;
  link->write(Frame(packer.PackCamera(camera)));
  link->flush();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetTrackWindow()->GetCamera()->GetPosition()[0] == 31; }));
  EXPECT_NEAR(w->GetTrackWindow()->GetCamera()->GetPosition()[2], 19, 1e-9);

  // "&Sync Scene" sends the whole scene; so does opening a scene while connected.
  Networking(w, "&Sync Scene")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReceivedByPeer("Scene").size() == 1; }));
  const QString scene = Q(dir.File("view.scene"));
  ASSERT_TRUE(SceneWriter(w->GetTrackWindow()).WriteWholeScene(scene, false));
  const int groupsBefore = ReceivedByPeer("TrackGroup").size();
  ASSERT_TRUE(w->LoadSceneFile2(scene));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReceivedByPeer("Scene").size() == 2; }));
  // Only as the whole scene, not object by object.
  EXPECT_EQ(ReceivedByPeer("TrackGroup").size(), groupsBefore);

  Networking(w, "&Disconnect All")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Networking(w, "&Disconnect All")->isEnabled(); }));
  EXPECT_FALSE(Networking(w, "&Sync Scene")->isEnabled());
  EXPECT_FALSE(connector->IsConnected());
}

TEST_F(MainWindowNetwork, SyncSceneFollowsOpeningAndClosingData)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, TrackFile()));
  ConnectToPeer(w);
  if (HasFatalFailure())
    return;
  EXPECT_TRUE(Networking(w, "&Sync Scene")->isEnabled());
  w->CloseDoc();
  EXPECT_FALSE(Networking(w, "&Sync Scene")->isEnabled());
  EXPECT_TRUE(Networking(w, "&Disconnect All")->isEnabled());
}

TEST_F(MainWindowNetwork, AllowIncomingTogglesAndIsRememberedAcrossRuns)
{
  const quint16 port = quint16(QSettings().value("NetworkSetting/LocaPort").toUInt());
  MainWindow* w = FirstWindow();
  QAction* allow = Networking(w, "&Allow Incoming Connection");
  allow->trigger();
  EXPECT_TRUE(w->GetNetworkConnector()->IsServerUp());
  EXPECT_TRUE(allow->isChecked());
  // The nickname is never empty: no settings form before listening.
  EXPECT_TRUE(prompt.Of("dialog").isEmpty());
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, port);
  EXPECT_TRUE(probe.waitForConnected(5000));
  probe.abort();

  allow->trigger();
  EXPECT_FALSE(w->GetNetworkConnector()->IsServerUp());
  EXPECT_FALSE(allow->isChecked());

  // Listening when the window closes: the next run listens from the start.
  allow->trigger();
  w->close();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }));
  EXPECT_TRUE(QSettings().value("NetworkSetting/AllowIncoming").toBool());
  w = FirstWindow();
  EXPECT_TRUE(w->GetNetworkConnector()->IsServerUp());
  EXPECT_TRUE(Networking(w, "&Allow Incoming Connection")->isChecked());
  // A later window of the same run does not try the same port.
  MainWindow* next = NextWindow(w);
  EXPECT_FALSE(next->GetNetworkConnector()->IsServerUp());
  next->close();

  Networking(w, "&Allow Incoming Connection")->trigger();
  w->close();
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }));
  EXPECT_FALSE(QSettings().value("NetworkSetting/AllowIncoming").toBool());
  w = FirstWindow();
  EXPECT_FALSE(w->GetNetworkConnector()->IsServerUp());
}

TEST_F(MainWindowNetwork, RunsFromTheCommandLineNeverListen)
{
  QSettings().setValue("NetworkSetting/AllowIncoming", true);
  BatchPrompt batch(stderr);
  Prompt* previous = Prompt::Install(&batch);
  MainWindow* w = FirstWindow();
  EXPECT_FALSE(w->GetNetworkConnector()->IsServerUp());
  Networking(w, "&Allow Incoming Connection")->trigger();
  EXPECT_FALSE(w->GetNetworkConnector()->IsServerUp());
  EXPECT_FALSE(Networking(w, "&Allow Incoming Connection")->isChecked());
  Prompt::Install(previous);
}

TEST_F(MainWindowNetwork, SettingsReachTheConnectorAndAFailedRestartStopsListening)
{
  MainWindow* w = FirstWindow();
  NetworkConnector* connector = w->GetNetworkConnector();
  const QString nickBefore = connector->GetNickName();
  const quint16 portBefore = connector->GetLocalPort();
  Networking(w, "&Allow Incoming Connection")->trigger();
  ASSERT_TRUE(connector->IsServerUp());

  // Cancelled: nothing changes. The form showed the connector's values.
  acceptSettings = false;
  nickName = "ana";
  settingsPort = FreePort();
  Networking(w, "&Settings...")->trigger();
  ASSERT_EQ(settingsShown.size(), 1);
  EXPECT_EQ(settingsShown[0], nickBefore + ":" + QString::number(portBefore));
  EXPECT_EQ(connector->GetNickName(), nickBefore);
  EXPECT_EQ(connector->GetLocalPort(), portBefore);
  ASSERT_EQ(prompt.Of("dialog").size(), 1);
  EXPECT_EQ(prompt.Of("dialog")[0].title, "Networking Settings");

  // Accepted: the new name and port; the server listens on the new port.
  acceptSettings = true;
  Networking(w, "&Settings...")->trigger();
  EXPECT_EQ(connector->GetNickName(), "ana");
  EXPECT_EQ(connector->GetLocalPort(), settingsPort);
  EXPECT_TRUE(connector->IsServerUp());
  EXPECT_TRUE(Networking(w, "&Allow Incoming Connection")->isChecked());
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, settingsPort);
  EXPECT_TRUE(probe.waitForConnected(5000));
  probe.abort();

  // A port somebody else holds: the server is down and the entry says so.
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::AnyIPv4, 0));
  settingsPort = holder.serverPort();
  Networking(w, "&Settings...")->trigger();
  EXPECT_EQ(connector->GetLocalPort(), settingsPort);
  EXPECT_FALSE(connector->IsServerUp());
  EXPECT_FALSE(Networking(w, "&Allow Incoming Connection")->isChecked());
  EXPECT_TRUE(w->GetNetworkMonitor()->GetLog()->toPlainText().contains("Unable to start server"));
}

TEST_F(MainWindowNetwork, MonitorEntryFollowsTheMonitorAndClosesWithTheWindow)
{
  MainWindow* w = FirstWindow();
  QPointer<NetworkWidget> monitor = w->GetNetworkMonitor();
  QAction* show = Networking(w, "Show Monitor &Window");
  EXPECT_FALSE(monitor->isVisible());
  show->trigger();
  EXPECT_TRUE(monitor->isVisible());
  EXPECT_TRUE(show->isChecked());
  // Closed by its title bar: the entry is unchecked too.
  monitor->close();
  EXPECT_FALSE(show->isChecked());
  show->trigger();
  ASSERT_TRUE(monitor->isVisible());
  show->trigger();
  EXPECT_FALSE(monitor->isVisible());
  EXPECT_FALSE(show->isChecked());

  show->trigger();
  w->close();
  EXPECT_TRUE(!monitor || !monitor->isVisible());
}

TEST_F(MainWindowNetwork, ALoadHoldsPeersUntilItsResultWhicheverItIs)
{
  MainWindow* w = FirstWindow();
  ConnectToPeer(w);
  if (HasFatalFailure())
    return;
  NetworkNode* node = w->GetNetworkConnector()->GetNodes().value(0);
  ASSERT_NE(node, nullptr);

  // A file that is not a track file: the error is the result; peers are read again after it.
  const QString bad = Q(dir.File("not_tracks.trk"));
  {
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2000, 'x'));
  }
  w->LoadTrackFile(bad);
  EXPECT_TRUE(node->IsReadingHeld());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.Of("information").isEmpty(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->IsLoading(); }, 30000));
  EXPECT_FALSE(node->IsReadingHeld());

  // A good one: held while it loads, read again once it is shown.
  w->LoadTrackFile(TrackFile());
  EXPECT_TRUE(node->IsReadingHeld());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->IsLoading() && w->GetDocument(); }, 30000));
  EXPECT_FALSE(node->IsReadingHeld());
}

TEST_F(MainWindowNetwork, FileReferencesAreRelativeToTheFirstTrackFile)
{
  MainWindow* w = FirstWindow();
  const QString image = Q(dir.File("sub/dti.nii"));
  ASSERT_TRUE(QDir().mkpath(Q(dir.File("sub"))));
  {
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Without data: the bare name goes out, and nothing is found.
  EXPECT_EQ(w->GetFileNameList(image), QStringList({"dti.nii"}));
  EXPECT_TRUE(w->FindValidFileName({"sub/dti.nii"}).isEmpty());

  ASSERT_TRUE(Load(w, TrackFile()));
  EXPECT_EQ(w->GetFileNameList(image), QStringList({"dti.nii", "sub/dti.nii"}));
  EXPECT_EQ(w->FindValidFileName({"dti.nii", "sub/dti.nii"}), QFileInfo(image).canonicalFilePath());
  // Absolute names and names that climb out of the folder are not followed.
  EXPECT_TRUE(w->FindValidFileName({image}).isEmpty());
  EXPECT_TRUE(w->FindValidFileName({"../dti.nii", "sub/missing.nii"}).isEmpty());
}

TEST_F(MainWindowNetwork, APeerSceneWhoseImageIsElsewhereAsksNothingAndTheMonitorSaysWhy)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, TrackFile()));
  ConnectToPeer(w);
  if (HasFatalFailure())
    return;

  // The peer's image lives in a folder of its own; its scene names it by that path and beside the
  // peer's track file.
  TempDir elsewhere;
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {10, 10, 10};
  const std::string image =
      WriteVolumeFixture(elsewhere.File("fa"), VolumeForm::Nii, spec, std::vector<double>(1000, 1.0));
  ASSERT_TRUE(w->LoadImageFile(Q(image)));
  QStringList lines;
  SceneWriter(w->GetTrackWindow()).WriteWholeScene(lines, true);
  w->GetTrackWindow()->DeleteAllImages();
  for (QString& line : lines)
    line.replace(QRegularExpression("rpath2=\"[^\"]*\""), "rpath2=\"fa.nii\"");

  const int asked = prompt.asked.size();
  link->write(Frame({{"Type", "Scene"}, {"XML", lines}}));
  link->flush();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ReceivedByPeer("Message").isEmpty(); }));
  EXPECT_EQ(ReceivedByPeer("Message")[0].value("Text").toString(), "Scene was synced successfully.");
  EXPECT_EQ(prompt.asked.size(), asked);
  EXPECT_TRUE(w->GetDocument()->m_listImages.isEmpty());
  EXPECT_TRUE(w->GetNetworkMonitor()->GetLog()->toPlainText().contains("Did not open " + Q(image) +
                                                                       ": outside the track file's folder."));
}

// A peer's scene that cannot load, on this window's grid or on another, is answered with the error and
// leaves the window's work as it was: the same groups, ROI, segmentation and image, on the same grid.
// A whole scene on another grid is still remapped onto.
TEST_F(MainWindowNetwork, APeerSceneThatCannotLoadLeavesTheWindowsWork)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, TrackFile()));
  ConnectToPeer(w);
  if (HasFatalFailure())
    return;
  TrackWindow* view = w->GetTrackWindow();
  view->GetTrackGroups().first()->SetName("bundle");
  ROI* roi = view->InitializeNewROI();
  roi->SetROIBall(4, 6, 5, 2);
  view->AddROI(roi, false);
  ASSERT_TRUE(KeptWork::AddSegmentationAndImage(w, dir.Path()));
  // The peer's own label volume, in a folder of its own.
  TempDir elsewhere;
  const QString outside = Q(KeptWork::WriteLabels(elsewhere.File("labels")));
  QStringList lines;
  SceneWriter(view).WriteWholeScene(lines, true);
  ASSERT_TRUE(lines.join('\n').contains("<VoxelSize x=\"1\""));

  struct Case
  {
    const char* name;
    bool otherGrid;           // the scene's voxel size is 1.5 instead of 1
    bool segmentationOutside; // the scene names the peer's label volume
    const char* reply;
  };
  const Case cases[] = {
      {"own grid, the segmentation outside", false, true,
       "Error occured on remote host while processing received scene."},
      {"another grid, the segmentation outside", true, true,
       "Error occured on remote host while processing received scene."},
      {"another grid, whole", true, false,
       "Dimensions did not match. Track data has been remapped to scene."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    QStringList scene;
    for (QString line : lines)
    {
      if (c.otherGrid)
        line.replace("<VoxelSize x=\"1\"", "<VoxelSize x=\"1.5\"");
      if (c.segmentationOutside)
        line.replace(QRegularExpression("=\"[^\"]*labels\\.nii\""), "=\"" + outside + "\"");
      scene << line;
    }
    const KeptWork kept(w);
    w->GetNetworkMonitor()->GetLog()->clear();

    const int replies = ReceivedByPeer("Message").size();
    const int asked = prompt.asked.size();
    link->write(Frame({{"Type", "Scene"}, {"XML", scene}}));
    link->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReceivedByPeer("Message").size() > replies; }));
    EXPECT_EQ(ReceivedByPeer("Message")[replies].value("Text").toString(), c.reply);
    EXPECT_EQ(prompt.asked.size(), asked) << "a peer's scene asks nothing";
    ASSERT_NE(w->GetDocument(), nullptr);
    QStringList groups;
    for (TrackGroup* tg : view->GetTrackGroups())
      groups << tg->GetName();
    EXPECT_EQ(groups, QStringList{"bundle"});
    if (c.segmentationOutside)
    {
      EXPECT_TRUE(w->GetNetworkMonitor()->GetLog()->toPlainText().contains(
          "Did not open " + outside + ": outside the track file's folder."));
      kept.ExpectKept();
    }
    else
      kept.ExpectReplaced(1.5f);
  }
}

// Two viewers with copies of one track file at different paths, as on two machines: "&Sync Scene" gives
// the receiver the sender's groups over the same tracks, also when the receiver is remapped to the
// sender's grid. A scene over track files the receiver does not hold is an error and changes nothing.
TEST_F(MainWindowNetwork, SyncedSceneSelectsTheSameTracksWhereTheTrackFileLivesElsewhere)
{
  MainWindow* receiver = FirstWindow();
  ASSERT_TRUE(Load(receiver, TrackFile()));
  Networking(receiver, "&Allow Incoming Connection")->trigger();
  ASSERT_TRUE(receiver->GetNetworkConnector()->IsServerUp());
  MainWindow* sender = NextWindow(receiver);
  LinkWindows(sender, receiver);
  if (HasFatalFailure())
    return;
  QSignalSpy replies(sender->GetNetworkConnector(), &NetworkConnector::Message);

  // The sender's copies: the same two tracks, on the receiver's grid or on a finer one.
  TempDir elsewhere;
  FixtureTrack t;
  t.points = {1.5f, 2.5f, 5.5f, 4.5f, 2.5f, 5.5f, 7.5f, 2.5f, 5.5f};
  ASSERT_TRUE(WriteTrackFile(elsewhere.File("tracks.trk"), MakeTrackHeader(10, 10, 10, 1, 1, 1), {t, t}));
  ASSERT_TRUE(WriteTrackFile(elsewhere.File("second.trk"), MakeTrackHeader(10, 10, 10, 1, 1, 1), {t}));
  TempDir finer;
  ASSERT_TRUE(
      WriteTrackFile(finer.File("tracks.trk"), MakeTrackHeader(20, 20, 20, 0.5f, 0.5f, 0.5f), {t, t}));
  struct Case
  {
    const char* name;
    QStringList files; // the sender's track files
    const char* reply;
    bool applied;
  };
  const Case cases[] = {
      {"same grid", {Q(elsewhere.File("tracks.trk"))}, "Scene was synced successfully.", true},
      {"finer grid",
       {Q(finer.File("tracks.trk"))},
       "Dimensions did not match. Track data has been remapped to scene.",
       true},
      {"a track file the receiver does not hold",
       {Q(elsewhere.File("tracks.trk")), Q(elsewhere.File("second.trk"))},
       "Error occured on remote host while processing received scene.",
       false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    if (sender->GetDocument())
      sender->CloseDoc();
    ASSERT_TRUE(Load(sender, c.files[0]));
    for (int k = 1; k < c.files.size(); ++k)
    {
      prompt.fileAnswers << c.files[k];
      sender->FileAdd();
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return !sender->IsLoading() && sender->GetDocument()->m_listTrackFiles.size() > k; }, 30000));
    }
    sender->GetTrackWindow()->GetTrackGroups().first()->SetName(c.name);
    QStringList before;
    for (TrackGroup* tg : receiver->GetTrackWindow()->GetTrackGroups())
      before << tg->GetName();

    // The receiver's answer to the scene, among what the link says besides.
    const int replied = replies.size();
    QString reply;
    Networking(sender, "&Sync Scene")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
          for (int k = replied; k < replies.size() && reply.isEmpty(); ++k)
            for (const Case& any : cases)
              if (replies[k].at(1).toString() == any.reply)
                reply = any.reply;
          return !reply.isEmpty();
        }));
    EXPECT_EQ(reply.toStdString(), c.reply);
    QStringList groups;
    for (TrackGroup* tg : receiver->GetTrackWindow()->GetTrackGroups())
    {
      groups << tg->GetName();
      EXPECT_EQ(tg->m_nNumberOfShownTracks, 2) << qPrintable(tg->GetName());
    }
    EXPECT_EQ(groups, c.applied ? QStringList{c.name} : before);
  }
}

// A hand-drawn mask that came over the link has no file here, whether or not the peer had saved its
// own: it is a drawing of this window not yet saved. "Save S&cene As..." asks about it and writes its
// file, the autosave keeps it, a peer's later strokes are saved by "Save Scene" too, and every one of
// those scenes opens with the mask as it was received.
TEST_F(MainWindowNetwork, AMaskFromAPeerIsSavedAsADrawingOfThisWindow)
{
  // Two windows of this process, linked: the sender calls the receiver, which listens.
  MainWindow* receiver = FirstWindow();
  ASSERT_TRUE(Load(receiver, TrackFile()));
  Networking(receiver, "&Allow Incoming Connection")->trigger();
  ASSERT_TRUE(receiver->GetNetworkConnector()->IsServerUp());
  MainWindow* sender = NextWindow(receiver);
  ASSERT_TRUE(Load(sender, TrackFile()));

  // The sender's drawing, saved to a file of a folder the receiver does not open from; drawn before
  // the link, so that only the scene carries it.
  TempDir elsewhere;
  TrackWindow* drawing = sender->GetTrackWindow();
  ROI* drawn = drawing->InitializeNewROI();
  drawn->SetType(ROITypeHandDraw, false);
  drawn->SetName("drawn");
  drawn->AddVoxel(2, 2, 2);
  drawn->AddVoxel(3, 2, 2);
  drawing->AddROI(drawn, false);
  prompt.fileAnswers = QStringList{Q(elsewhere.File("drawn.nii"))};
  drawing->SaveROIAs(drawn);
  ASSERT_FALSE(drawing->HasUnsavedROI());

  LinkWindows(sender, receiver);
  if (HasFatalFailure())
    return;
  Networking(sender, "&Sync Scene")->trigger();
  auto received = [&]() -> ROI*
  {
    for (ROI* roi : receiver->GetTrackWindow()->GetROIs())
      if (roi->GetName() == "drawn")
        return roi;
    return nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return received() && received()->m_nVoxelCount == 2; }));

  // Each scene written is opened in a window of its own.
  auto reopened = [&](const QString& scene) -> QString
  {
    const int informed = prompt.Of("information").size();
    MainWindow* w = new MainWindow();
    w->LoadSceneFile(scene, false);
    if (!QTest::qWaitFor([&] { return !w->IsLoading() && w->GetDocument(); }, 30000))
      return "not loaded";
    QStringList out = prompt.Of("information").mid(informed).isEmpty()
                          ? QStringList()
                          : QStringList{prompt.Of("information").mid(informed).first().text};
    for (ROI* roi : w->GetTrackWindow()->GetROIs())
      out << QString("%1 %2").arg(roi->GetName()).arg(roi->m_nVoxelCount);
    w->close();
    return out.join(", ");
  };

  // The autosave keeps the received mask.
  ASSERT_TRUE(QMetaObject::invokeMethod(receiver, "SaveTempScene", Qt::DirectConnection));
  const QStringList autosaves =
      QDir(MainWindow::SceneFolder()).entryList({"velumine_tmp_autosave*"}, QDir::Files, QDir::Name);
  ASSERT_EQ(autosaves.size(), 1);
  const QString kept = Q(dir.File("autosaved.scene"));
  ASSERT_TRUE(QFile::copy(MainWindow::SceneFolder() + "/" + autosaves[0], kept));
  EXPECT_EQ(reopened(kept).toStdString(), "drawn 2");

  // "Save S&cene As..." asks about the unsaved drawing and writes it beside the scene.
  prompt.asked.clear();
  prompt.questionAnswer = QMessageBox::SaveAll;
  const QString scene = Q(dir.File("received.scene"));
  prompt.fileAnswers = QStringList{scene};
  Entry(Menu(receiver, "File"), "Save S&cene As...")->trigger();
  prompt.questionAnswer = QMessageBox::No;
  ASSERT_EQ(prompt.Of("question").size(), 1);
  EXPECT_EQ(prompt.Of("question")[0].title, "ROI");
  EXPECT_EQ(received()->GetFileName(), Q(dir.File("drawn.nii")));
  EXPECT_EQ(reopened(scene).toStdString(), "drawn 2");

  // The peer draws on: "Save Scene" writes the new strokes to the file the mask has here.
  drawn->AddVoxel(4, 2, 2);
  drawn->AddVoxel(5, 2, 2);
  drawing->UpdateEditedROI(drawn);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received()->m_nVoxelCount == 4; }));
  EXPECT_TRUE(receiver->GetTrackWindow()->HasUnsavedROI());
  Entry(Menu(receiver, "File"), "Save Scene")->trigger();
  EXPECT_FALSE(receiver->GetTrackWindow()->HasUnsavedROI());
  EXPECT_EQ(reopened(scene).toStdString(), "drawn 4");
}
