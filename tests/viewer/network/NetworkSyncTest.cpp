// Two viewers linked over 127.0.0.1 in one process: camera, slices and settings follow each other
// without echoes; received values are checked; scenes from a peer load only files beside one's own
// track file.

#include "NetworkTestSupport.h"

#include "../view/TrackViewFixture.h"

#include "LookUpTable.h"
#include "NetworkWidget.h"
#include "SceneObjectData.h"
#include "SceneWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBrowser>

#include <vtkCamera.h>
#include <vtkFollower.h>

#include <cmath>
#include <limits>

namespace
{
// Both viewers are built from this one list, so tracks with the same contents are loaded on each
// side of a link.
std::vector<FixtureTrack> Tracks()
{
  return {LineX(5, 5, 1, 15), LineX(10, 10, 2, 18), LineX(12, 4, 3, 9)};
}

// One viewer: a document, its view and its connector.
struct Viewer
{
  // The order matters: the document exists first, the view is attached to it, and the connector
  // then takes a raw pointer to that finished view.
  Viewer() : data(20, 20, 20, 1, 1, 1, Tracks())
  {
    view = std::make_unique<ProbeView>();
    data.Doc().AttachView(view.get());
    connector = std::make_unique<NetworkConnector>(view.get());
    // Two viewers share one process here, so each gets a port of its own; otherwise their servers
    // would compete for the same one.
    connector->SetLocalPort(FreePort());
  }
  // Teardown runs against the order of construction. The connector holds a raw pointer to the view
  // and goes first. The document goes last, because members are destroyed after this body has run.
  ~Viewer()
  {
    connector.reset();
    view.reset();
  }
  // Declared first, so it is built before the two pointers below and outlives them.
  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
  std::unique_ptr<NetworkConnector> connector;
};

// Picks the maps of one "Type" out of a DataReceived spy, in order of arrival. Each spy entry is
// the signal's argument list, with the map as argument 0; a map without a "Type" gives an empty
// string and matches no named type.
QList<QVariantMap> Received(const QSignalSpy& spy, const QString& type)
{
  QList<QVariantMap> maps;
  for (const QList<QVariant>& args : spy)
    if (args.at(0).toMap().value("Type").toString() == type)
      maps << args.at(0).toMap();
  return maps;
}

// Viewer A listens, viewer B calls it, and the prompt accepts the call on A's side. A test starts
// with one open link and two spies that have recorded nothing yet.
class NetworkSyncTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    UseTestSettings();
    // Received scenes pass through ~/.velumine: a home of this process's own, so that a test checking
    // that folder does not see the files of tests running beside it.
    static TempDir home;
    // Set before the viewers are built, since QDir::homePath() reads HOME on Unix. The folder is
    // static, so the path stays valid for later tests in this process.
    qputenv("HOME", QByteArray::fromStdString(home.Path()));
    a = std::make_unique<Viewer>();
    b = std::make_unique<Viewer>();
    ASSERT_TRUE(a->data.Loaded() && b->data.Loaded());
    ASSERT_TRUE(a->connector->StartServer());
    ASSERT_TRUE(b->connector->Call("127.0.0.1", a->connector->GetLocalPort(), QString()));
    // A true result from Call() does not mean the link is up. The event loop has to run until A
    // has a node for the caller and B's node reports LinkOpen.
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
          return a->connector->GetNodes().size() == 1 && !b->connector->GetNodes().isEmpty() &&
                 b->connector->GetNodes()[0]->GetLinkState() == NetworkNode::LinkOpen;
        }));
    // The spies are attached after the link has opened, so the maps of the call itself are not
    // recorded and the counts in the tests start at zero. A spy is named after the receiver: intoA
    // holds what B sent.
    intoA = std::make_unique<QSignalSpy>(a->connector->GetNodes()[0], &NetworkNode::DataReceived);
    intoB = std::make_unique<QSignalSpy>(b->connector->GetNodes()[0], &NetworkNode::DataReceived);
  }
  void TearDown() override
  {
    // The spies watch nodes that belong to the connectors, so they are released before the
    // viewers.
    intoA.reset();
    intoB.reset();
    b.reset();
    a.reset();
  }

  // Exists before SetUp runs, because the call question appears while SetUp is still waiting for
  // the link.
  CallPrompt prompt{"Accept"};
  std::unique_ptr<Viewer> a, b;
  std::unique_ptr<QSignalSpy> intoA, intoB;
};

// A raw peer accepted by one viewer, for values no viewer would send.
class NetworkValueTest : public ::testing::Test
{
protected:
  // A plain socket stands in for the second viewer: it sends the talk call by hand and must get
  // "Accept" back before a test may send anything else.
  void SetUp() override
  {
    UseTestSettings();
    v = std::make_unique<Viewer>();
    ASSERT_TRUE(v->data.Loaded());
    ASSERT_TRUE(v->connector->StartServer());
    raw = std::make_unique<QTcpSocket>();
    raw->connectToHost(QHostAddress::LocalHost, v->connector->GetLocalPort());
    ASSERT_TRUE(raw->waitForConnected(5000));
    raw->write(Frame(CallMap("mallory")));
    raw->flush();
    reader = std::make_unique<FrameReader>(raw.get());
    // This uses up the answer to the call as maps[0], so replies to a test's own frames begin at
    // index 1.
    ASSERT_TRUE(reader->WaitFor(1));
    ASSERT_EQ(reader->maps[0].value("Action").toString(), "Accept");
  }
  void TearDown() override
  {
    // The reader keeps a raw pointer to the socket, so it is dropped first.
    reader.reset();
    raw.reset();
    v.reset();
  }

  // Sends the map and returns the texts of the replies that arrive until a marker comes back.
  QStringList Exchange(const QVariantMap& map)
  {
    // Replies to this exchange start at this index. Right after SetUp it is 1: one reply plus the
    // marker makes three maps, and the loop below reads index 1 alone. With no reply there are two
    // maps and the loop reads nothing.
    const int before = reader->maps.size();
    raw->write(Frame(map));
    // An unknown object's label: always answered, so it marks the end of the replies to `map`.
    raw->write(Frame({{"Type", QStringLiteral("SceneObject")}, {"ID", -12345}, {"Event", 0}}));
    raw->flush();
    QStringList texts;
    // EXPECT rather than ASSERT, because a fatal gtest assertion can not be used in a function
    // that returns a value.
    EXPECT_TRUE(QTest::qWaitFor(
        [&]
        {
          // Called for its side effect of draining the socket into maps; the result is not needed.
          // The size check below keeps the marker left by an earlier exchange from ending this one
          // at once.
          reader->Has(0);
          return !reader->maps.isEmpty() &&
                 reader->maps.last().value("Text").toString() == "SceneObject not found." &&
                 reader->maps.size() > before;
        }));
    // Stops one short of the end to leave out the marker. Replies that are not of type "Message"
    // are skipped.
    for (int i = before; i < reader->maps.size() - 1; ++i)
      if (reader->maps[i].value("Type").toString() == "Message")
        texts << reader->maps[i].value("Text").toString();
    return texts;
  }

  CallPrompt prompt{"Accept"};
  std::unique_ptr<Viewer> v;
  std::unique_ptr<QTcpSocket> raw;
  std::unique_ptr<FrameReader> reader;
};
} // namespace

// Ten camera maps sent in one go must all arrive but cause a single render, and B must not send
// its new camera back to A.
TEST_F(NetworkSyncTest, CameraFollowsWithOneRenderPerBurstAndIsNotSentBack)
{
  QSignalSpy renders(b->view.get(), &TrackView::RenderCommitted);
  vtkCamera* camera = a->view->GetCamera();
  for (int i = 1; i <= 10; ++i)
  {
    // Each round differs, so B can only match if the last map wins: position (20, 20, 31.25) and a
    // far clipping plane of 110 at i = 10.
    camera->SetPosition(10 + i, 20, 30 + 0.125 * i);
    camera->SetFocalPoint(10, 10, 10);
    camera->SetViewUp(0, 0, 1);
    camera->SetClippingRange(0.5, 100 + i);
    a->connector->SendCamera();
  }
  // Returns at the first committed render, at which point B's camera must already hold the final
  // values.
  ASSERT_TRUE(renders.wait());
  vtkCamera* other = b->view->GetCamera();
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(other->GetPosition()[k], camera->GetPosition()[k], 1e-6);
    EXPECT_NEAR(other->GetFocalPoint()[k], camera->GetFocalPoint()[k], 1e-6);
  }
  EXPECT_NEAR(other->GetClippingRange()[1], 110, 1e-6);
  EXPECT_EQ(Received(*intoB, "Camera").size(), 10);
  // Gives a second render, or a camera echoed to A, another 100 ms to show up before the two
  // checks below.
  EXPECT_FALSE(renders.wait(100));
  EXPECT_EQ(renders.size(), 1);
  EXPECT_TRUE(Received(*intoA, "Camera").isEmpty());
}

TEST_F(NetworkSyncTest, SlicesAndViewSettingsMirrorWithoutEcho)
{
  // No send call is made here: setting the slice is itself enough to pass it on to the peer.
  a->view->SetSlice(1, 7);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b->view->GetSlice(1) == 7; }));
  b->view->SetSlice(2, 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->view->GetSlice(2) == 3; }));

  // Flips between 0 and 1, so the new unit always differs from the present one when that is 0 or
  // 1.
  const int unit = 1 - a->view->GetLengthUnit();
  a->view->SetLengthUnit(unit);
  a->view->SetLutDirectionScheme(2);
  a->view->RenderWindow::SetBackgroundColor(QColor(10, 20, 30));
  // One map is expected for each of the three settings changed above.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Received(*intoB, "GlobalEvent").size() == 3; }));
  EXPECT_EQ(b->view->GetLengthUnit(), unit);
  EXPECT_EQ(b->view->GetLookUpTable()->m_nDirectionScheme, 2);

  // Each side received exactly what the other changed, nothing came back.
  a->connector->SendMessage2("end", 2);
  // Frames on one link arrive in the order sent, so once both "end" messages are in, an echo sent
  // earlier would have been recorded too.
  b->connector->SendMessage2("end", 2);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Received(*intoA, "Message").size() == 1 && Received(*intoB, "Message").size() == 1; }));
  // One slice went each way. An echo of slice 7 or slice 3 would raise one of these counts to 2.
  EXPECT_EQ(Received(*intoB, "Image").size(), 1);
  EXPECT_EQ(Received(*intoA, "Image").size(), 1);
  EXPECT_TRUE(Received(*intoA, "GlobalEvent").isEmpty());
}

TEST_F(NetworkSyncTest, SyncedSceneKeepsGroupsAndOpensOnlyFilesBesideTheOwnTrackFile)
{
  // Collects what A's connector reports, including B's answer to each scene. Argument 1 is the
  // text, and the count grows by one per round.
  QSignalSpy aMessages(a->connector.get(), &NetworkConnector::Message);
  NetworkWidget monitor(nullptr, b->connector.get());
  const int asked = prompt.asked.size(); // the call question of the set-up
  const QString aImage = QString::fromStdString(a->data.Dir().File("dti.nii"));
  const QString bImage = QString::fromStdString(b->data.Dir().File("dti.nii"));
  ASSERT_TRUE(a->data.AttachImage("dti"));
  a->view->SetCurrentImageData(a->data.Doc().m_listImages.last());
  TrackGroup* group = a->view->InitializeNewTrackGroup();
  group->SetName("left arcuate");
  a->view->AddTrackGroup(group);
  // The scene carries the ID along, so B's copy of the group is looked up with A's number.
  const int id = group->GetID();

  // Viewer B has no "dti.nii" beside its track file: the absolute path in the scene is not followed,
  // B's user reads why in the monitor, and nobody is asked anything while the sender waits.
  a->connector->SendScene();
  ASSERT_TRUE(QTest::qWaitFor([&] { return aMessages.size() == 1; }));
  EXPECT_EQ(aMessages[0][1].toString(), "Scene was synced successfully.");
  // Refusing the image does not stop the rest of the scene: the group still arrives, with its
  // name.
  ASSERT_TRUE(b->view->GetTrackGroup(id));
  EXPECT_EQ(b->view->GetTrackGroup(id)->GetName(), "left arcuate");
  EXPECT_TRUE(b->data.Doc().m_listImages.isEmpty());
  // Compares the whole log, so an additional line would fail as well.
  EXPECT_EQ(monitor.GetLog()->toPlainText().trimmed(),
            "Did not open " + aImage + ": outside the track file's folder.");
  EXPECT_EQ(prompt.asked.size(), asked);

  // A file of that name beside B's track file that is no image: also a line, no box.
  {
    // The inner scope closes the file, which puts its contents on disk before B tries to read it.
    QFile junk(bImage);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
  }
  monitor.GetLog()->clear();
  a->connector->SendScene();
  ASSERT_TRUE(QTest::qWaitFor([&] { return aMessages.size() == 2; }));
  EXPECT_EQ(aMessages[1][1].toString(), "Scene was synced successfully.");
  EXPECT_TRUE(b->data.Doc().m_listImages.isEmpty());
  // The path is now B's own, not the one from A's scene: the file name was found beside B's track
  // file, and loading it then failed.
  EXPECT_EQ(monitor.GetLog()->toPlainText().trimmed(), "Did not open " + bImage + ": can not be opened.");
  EXPECT_EQ(prompt.asked.size(), asked);

  // With the same image beside B's track file, that one is opened, and the monitor has nothing to say.
  ASSERT_TRUE(QFile::remove(bImage));
  // QFile::copy does not overwrite an existing file, hence the removal just before.
  ASSERT_TRUE(QFile::copy(aImage, bImage));
  monitor.GetLog()->clear();
  a->connector->SendScene();
  ASSERT_TRUE(QTest::qWaitFor([&] { return aMessages.size() == 3; }));
  EXPECT_EQ(aMessages[2][1].toString(), "Scene was synced successfully.");
  // Exactly one image, so the two earlier rounds left none behind.
  ASSERT_EQ(b->data.Doc().m_listImages.size(), 1);
  EXPECT_TRUE(monitor.GetLog()->toPlainText().trimmed().isEmpty());

  // The received scene's file is gone.
  EXPECT_TRUE(QDir(QDir::homePath() + "/.velumine").entryList({"peer_*"}, QDir::Files).isEmpty());
}

TEST_F(NetworkValueTest, HostileValuesAreAnsweredAndChangeNothing)
{
  // `what` is printed when a row fails, since the loop would not otherwise tell which one it was.
  struct Case
  {
    const char* what;
    QVariantMap map;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"plane 7", {{"Type", "Image"}, {"Event", 0}, {"Plane", 7}, {"Slice", 1}}},
      {"slice outside the grid", {{"Type", "Image"}, {"Event", 0}, {"Plane", 1}, {"Slice", 99}}},
      {"NaN opacity", {{"Type", "Image"}, {"Event", 2}, {"Opacity", nan}}},
      {"opacity 3", {{"Type", "Image"}, {"Event", 2}, {"Opacity", 3.0}}},
      {"infinite window", {{"Type", "Image"}, {"Event", 4}, {"Window", 1.0 / 0.0}, {"Level", 1.0}}},
      {"length unit 5", {{"Type", "GlobalEvent"}, {"Event", 1}, {"Value", 5}}},
      {"direction scheme 3", {{"Type", "GlobalEvent"}, {"Event", 2}, {"Value", 3}}},
      {"direction vector 6", {{"Type", "GlobalEvent"}, {"Event", 3}, {"Value", 6}}},
      {"invalid colour", {{"Type", "GlobalEvent"}, {"Event", 0}, {"Value", QColor()}}},
      {"colour as text", {{"Type", "GlobalEvent"}, {"Event", 0}, {"Value", "red"}}},
  };
  const int slice = v->view->GetSlice(1);
  const int unit = v->view->GetLengthUnit();
  // The full list is compared: each row must draw one "Invalid value." and no other message.
  for (const Case& c : cases)
    EXPECT_EQ(Exchange(c.map), QStringList{"Invalid value."}) << c.what;
  EXPECT_EQ(v->view->GetSlice(1), slice);
  EXPECT_EQ(v->view->GetLengthUnit(), unit);
  EXPECT_TRUE(prompt.Of("color").isEmpty());

  // A short camera, a non-finite one and unknown kinds are ignored without a reply.
  vtkCamera* camera = v->view->GetCamera();
  // Copied out, because GetPosition() returns a pointer to the camera's own storage and would show
  // a changed position on both sides of the comparison.
  const double before[3] = {camera->GetPosition()[0], camera->GetPosition()[1], camera->GetPosition()[2]};
  const QVariantList three{1.0, 2.0, 3.0};
  EXPECT_TRUE(Exchange({{"Type", "Camera"},
                        {"Position", QVariantList{1.0, 2.0}},
                        {"FocalPoint", three},
                        {"ViewUp", three},
                        {"ClipingRange", QVariantList{1.0, 2.0}}})
                  .isEmpty());
  // The right number of entries this time, with NaN in the middle, so a check on length alone
  // would let it through.
  EXPECT_TRUE(Exchange({{"Type", "Camera"},
                        {"Position", QVariantList{1.0, nan, 2.0}},
                        {"FocalPoint", three},
                        {"ViewUp", three},
                        {"ClipingRange", QVariantList{1.0, 2.0}}})
                  .isEmpty());
  EXPECT_TRUE(Exchange({{"Type", "Nonsense"}}).isEmpty());
  EXPECT_TRUE(Exchange({}).isEmpty());
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(camera->GetPosition()[k], before[k]);

  // A label position too short for a point is ignored.
  TrackGroup* group = v->view->InitializeNewTrackGroup();
  v->view->AddTrackGroup(group);
  const double label = group->GetAnnotationActor()->GetPosition()[0];
  EXPECT_TRUE(
      Exchange(
          {{"Type", "SceneObject"}, {"ID", group->GetID()}, {"Event", 1}, {"Position", QVariantList{1.0}}})
          .isEmpty());
  EXPECT_EQ(group->GetAnnotationActor()->GetPosition()[0], label);
}

// The scene is written by the viewer itself and then has its paths swapped, so it stays well
// formed and differs only in where the image is said to be.
TEST_F(NetworkValueTest, ScenesWithOutsidePathsOpenNothing)
{
  // An image outside the track file's folder, named by its absolute path and by paths that climb out.
  ASSERT_TRUE(v->data.AttachImage("outside"));
  QStringList lines;
  SceneWriter(v->view.get()).WriteWholeScene(lines, true);
  v->view->DeleteAllImages();
  ASSERT_TRUE(v->data.Doc().m_listImages.isEmpty());
  TempDir elsewhere;
  const QString image = QString::fromStdString(elsewhere.File("outside.nii"));
  // The file is moved, not deleted: it still exists at the absolute path, so a missing file can
  // not be the reason it is refused.
  ASSERT_TRUE(QFile::rename(QString::fromStdString(v->data.Dir().File("outside.nii")), image));
  const QString climbing =
      "../" + QFileInfo(QString::fromStdString(elsewhere.Path())).fileName() + "/outside.nii";
  QStringList hostile;
  for (QString line : lines)
  {
    // This pattern also matches the tail of an rpath attribute that ends in the file name. The
    // next line then sets rpath again, so this order must stay; reversed, the climbing path would
    // be overwritten by the absolute one.
    line.replace(QRegularExpression("path=\"[^\"]*outside.nii\""), "path=\"" + image + "\"");
    line.replace(QRegularExpression("rpath=\"[^\"]*\""), "rpath=\"" + climbing + "\"");
    line.replace(QRegularExpression("rpath2=\"[^\"]*\""), "rpath2=\"" + climbing + "\"");
    hostile << line;
  }
  ASSERT_TRUE(hostile.join('\n').contains(image));
  QSignalSpy local(v->connector.get(), &NetworkConnector::Message);
  EXPECT_EQ(Exchange({{"Type", "Scene"}, {"XML", hostile}}), QStringList{"Scene was synced successfully."});
  EXPECT_TRUE(v->data.Doc().m_listImages.isEmpty());
  EXPECT_TRUE(prompt.Of("information").isEmpty());
  QStringList monitorLines;
  // Messages with a node belong to a peer. Those with a null node are the viewer's own lines for
  // its user.
  for (const QList<QVariant>& args : local)
    if (!args.at(0).value<NetworkNode*>())
      monitorLines << args.at(1).toString();
  EXPECT_EQ(monitorLines, QStringList{"Did not open " + image + ": outside the track file's folder."});
}

// The view has no document attached, so a scene or object from a peer must be refused with a text
// instead of being applied.
TEST(NetworkNoDataTest, ObjectsAndScenesNeedData)
{
  UseTestSettings();
  CallPrompt prompt("Accept");
  ProbeView view;
  NetworkConnector c(&view);
  c.SetLocalPort(FreePort());
  ASSERT_TRUE(c.StartServer());
  QTcpSocket raw;
  raw.connectToHost(QHostAddress::LocalHost, c.GetLocalPort());
  ASSERT_TRUE(raw.waitForConnected(5000));
  FrameReader reader(&raw);
  raw.write(Frame(CallMap("mallory")));
  // Sent without waiting for the call to be accepted. The replies are expected in sending order,
  // so maps[0] answers the call and maps[1] to maps[4] answer these four frames.
  raw.write(Frame({{"Type", "Scene"}, {"XML", QStringList{"<Scene/>"}}}));
  raw.write(Frame({{"Type", "ROI"}, {"ID", 1}}));
  raw.write(Frame({{"Type", "TrackGroup"}, {"ID", 1}}));
  raw.write(Frame({{"Type", "SceneObject"}, {"ID", 1}}));
  raw.flush();
  ASSERT_TRUE(reader.WaitFor(5));
  EXPECT_EQ(reader.maps[1].value("Text").toString(), "Remote host does not have data loaded.");
  EXPECT_EQ(reader.maps[2].value("Text").toString(),
            "Remote host does not have data loaded. ROI can not be synced.");
  EXPECT_EQ(reader.maps[3].value("Text").toString(),
            "Remote host does not have data loaded. TrackGroup can not be synced");
  EXPECT_EQ(reader.maps[4].value("Text").toString(),
            "Remote host does not have data loaded. SceneObject can not be synced");
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(reader.maps[i].value("Level").toInt(), 0);
}
