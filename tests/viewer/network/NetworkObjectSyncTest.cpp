// ROI and track-group messages between two linked viewers, and the values a peer may not send.

#include "NetworkTestSupport.h"

#include "../view/TrackViewFixture.h"

#include "NetworkDataPacker.h"
#include "TrackFilter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace
{
std::vector<FixtureTrack> Tracks()
{
  return {LineX(5, 5, 1, 15), LineX(10, 10, 2, 18), LineX(12, 4, 3, 9)};
}

std::vector<FixtureTrack> TracksWithProperty()
{
  std::vector<FixtureTrack> tracks;
  for (float v : {0.1f, 0.5f, 0.9f})
  {
    FixtureTrack t = LineX(5 + 10 * v, 5, 1, 15, 0, 1);
    t.properties[0] = v;
    tracks.push_back(t);
  }
  return tracks;
}

// Tracks along x on 2 mm voxels, 1 mm between points: 8, 12, 20, 30 and 44 mm long, that is 4, 6, 10, 15
// and 22 voxel steps, so that a length range selects different tracks in each unit.
std::vector<FixtureTrack> TracksOfKnownLengths()
{
  return {LineX(3, 3, 0.5f, 8.5f), LineX(3, 3, 0.5f, 12.5f), LineX(3, 3, 0.5f, 20.5f),
          LineX(3, 3, 0.5f, 30.5f), LineX(3, 3, 0.5f, 44.5f)};
}

struct Viewer
{
  explicit Viewer(int properties = 0)
      : data(20, 20, 20, 1, 1, 1, properties ? TracksWithProperty() : Tracks(), 0, properties)
  {
    Attach();
  }
  // Voxels of voxel x voxel x zVoxel mm (zVoxel 0: cubes).
  Viewer(float voxel, const std::vector<FixtureTrack>& tracks, float zVoxel = 0, int properties = 0)
      : data(30, 4, 4, voxel, voxel, zVoxel > 0 ? zVoxel : voxel, tracks, 0, properties)
  {
    Attach();
  }
  void Attach()
  {
    view = std::make_unique<ProbeView>();
    data.Doc().AttachView(view.get());
    connector = std::make_unique<NetworkConnector>(view.get());
    connector->SetLocalPort(FreePort());
  }
  ~Viewer()
  {
    connector.reset();
    view.reset();
  }
  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
  std::unique_ptr<NetworkConnector> connector;
};

QList<QVariantMap> Received(const QSignalSpy& spy, const QString& type)
{
  QList<QVariantMap> maps;
  for (const QList<QVariant>& args : spy)
    if (args.at(0).toMap().value("Type").toString() == type)
      maps << args.at(0).toMap();
  return maps;
}

class NetworkObjectSyncTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    UseTestSettings();
    a = MakeViewer(0);
    b = MakeViewer(1);
    ASSERT_TRUE(a->data.Loaded() && b->data.Loaded());
    ASSERT_TRUE(a->connector->StartServer());
    ASSERT_TRUE(b->connector->Call("127.0.0.1", a->connector->GetLocalPort(), QString()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
          return a->connector->GetNodes().size() == 1 && !b->connector->GetNodes().isEmpty() &&
                 b->connector->GetNodes()[0]->GetLinkState() == NetworkNode::LinkOpen;
        }));
    intoA = std::make_unique<QSignalSpy>(a->connector->GetNodes()[0], &NetworkNode::DataReceived);
    intoB = std::make_unique<QSignalSpy>(b->connector->GetNodes()[0], &NetworkNode::DataReceived);
  }
  void TearDown() override
  {
    intoA.reset();
    intoB.reset();
    b.reset();
    a.reset();
  }
  // A new group on a, and its copy on b once b has it (null when it has not).
  std::pair<TrackGroup*, TrackGroup*> AddMirroredGroup()
  {
    TrackGroup* group = a->view->InitializeNewTrackGroup();
    a->view->AddTrackGroup(group);
    Settle();
    return {group, b->view->GetTrackGroup(group->GetID())};
  }
  // Viewer 0 is a, viewer 1 is b; both are made before they are linked.
  virtual std::unique_ptr<Viewer> MakeViewer(int) { return std::make_unique<Viewer>(1); }
  // Waits until both sides have read everything the other sent so far.
  void Settle()
  {
    const int na = intoA->size(), nb = intoB->size();
    a->connector->SendMessage2("sync", 2);
    b->connector->SendMessage2("sync", 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return intoA->size() > na && intoB->size() > nb; }));
  }

  CallPrompt prompt{"Accept"};
  std::unique_ptr<Viewer> a, b;
  std::unique_ptr<QSignalSpy> intoA, intoB;
};

// Viewer a counts lengths in millimetres, b in voxel steps: each had its unit before they were linked.
class NetworkLengthSyncTest : public NetworkObjectSyncTest
{
protected:
  std::unique_ptr<Viewer> MakeViewer(int which) override
  {
    auto viewer = std::make_unique<Viewer>(2.0f, TracksOfKnownLengths());
    viewer->view->SetLengthUnit(which == 0 ? TrackView::LengthUnitMillimeter : TrackView::LengthUnitVoxel);
    return viewer;
  }

  static QList<int> Shown(TrackGroup* tg)
  {
    QList<int> shown;
    for (int i = 0; i < int(tg->GetNumberOfTracks()); ++i)
      if (tg->m_fWeights[i] > 0)
        shown << i;
    return shown;
  }
};
} // namespace

TEST_F(NetworkObjectSyncTest, GroupWithSliceFiltersArrivesAndSliceChangesMirrorBothWays)
{
  TrackGroup* group = a->view->InitializeNewTrackGroup();
  group->SetName("Track 1");
  a->view->AddTrackGroup(group);
  a->view->AddSliceFilter(group, 1);
  ASSERT_EQ(group->GetSliceFilters().size(), 1);
  TrackFilterBySlice* filter = group->GetSliceFilters()[0];
  Settle();

  TrackGroup* mirror = b->view->GetTrackGroup(group->GetID());
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->GetName(), "Track 1");
  TrackFilterBySlice* mirrored = mirror->GetSliceFilter(filter->GetID());
  ASSERT_TRUE(mirrored);
  EXPECT_EQ(mirrored->m_nPlane, 1);

  a->view->SetSliceFilterSlice(group, filter, 9);
  Settle();
  EXPECT_EQ(mirrored->m_nSlice, 9);
  b->view->SetSliceFilterSlice(mirror, mirrored, 4);
  Settle();
  EXPECT_EQ(filter->m_nSlice, 4);
  // Each side sent its own slice change once; the applied change came back only as the image slice
  // it moved.
  EXPECT_EQ(Received(*intoA, "TrackGroup").size(), 1);
  EXPECT_EQ(Received(*intoB, "TrackGroup").size(), 3);
}

TEST_F(NetworkObjectSyncTest, PropertyThresholdIsApplied)
{
  TrackGroup* group = a->view->InitializeNewTrackGroup();
  a->view->AddTrackGroup(group);
  Settle();
  TrackGroup* mirror = b->view->GetTrackGroup(group->GetID());
  ASSERT_TRUE(mirror);
  a->view->SetTrackGroupPropertyThreshold(0.2, 0.8, 0, group);
  Settle();
  double range[2] = {0, 0};
  ASSERT_TRUE(mirror->GetPropertyThreshold(0, range));
  EXPECT_DOUBLE_EQ(range[0], 0.2);
  EXPECT_DOUBLE_EQ(range[1], 0.8);
}

TEST_F(NetworkObjectSyncTest, RoiFilterAndDiskColouringArrive)
{
  TrackGroup* group = a->view->InitializeNewTrackGroup();
  a->view->AddTrackGroup(group);
  ROI* disk = a->view->ROINewDisk();
  ASSERT_TRUE(disk);
  a->view->ToggleROIFilter(group, disk);
  a->view->SetROIFilterTestMode(group, disk, 2);
  a->view->SetTrackGroupColorCode(4, group);
  ASSERT_EQ(group->GetColorCode(), 4);
  a->view->SetROIColor(QColor(128, 0, 255), disk);
  Settle();

  ROI* copy = b->view->GetROI(disk->GetID());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetType(), ROITypeDisk);
  EXPECT_EQ(copy->m_dRadius, disk->m_dRadius);
  EXPECT_NEAR(copy->m_dColor[0], 128 / 255.0, 1e-9);
  TrackGroup* mirror = b->view->GetTrackGroup(group->GetID());
  ASSERT_TRUE(mirror);
  ASSERT_TRUE(mirror->HasROI(copy));
  EXPECT_EQ(mirror->GetROIFilter(copy->GetID())->m_nTestMode, 2);
  EXPECT_EQ(mirror->GetColorCode(), 4);
  EXPECT_TRUE(Received(*intoA, "ROI").isEmpty());
  EXPECT_TRUE(Received(*intoA, "TrackGroup").isEmpty());
}

TEST_F(NetworkObjectSyncTest, HandDrawnMaskTravelsAndLyingMasksAreRefused)
{
  ROI* drawn = a->view->ROINewHandDraw();
  ASSERT_TRUE(drawn);
  const int voxel[3] = {3, 4, 5};
  drawn->AddVoxel(voxel);
  a->view->UpdateEditedROI(drawn);
  Settle();
  ROI* copy = b->view->GetROI(drawn->GetID());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsVoxelIn(voxel));

  // A mask whose size prefix claims the grid but inflates to less, one that claims more, an offset
  // outside the grid.
  QVariantMap good{{"Type", "ROI"}, {"ID", drawn->GetID()}, {"Event", 9}, {"ROIType", 3}};
  a->connector->GetPacker()->PackROIVolumeMask(drawn, good);
  QVariantMap shortMask = good, bigMask = good, farOffset = good;
  QByteArray lying = qCompress(QByteArray(100, '\0'));
  const quint32 claimed = 20 * 20 * 20 * 4;
  lying[0] = char(claimed >> 24);
  lying[1] = char(claimed >> 16);
  lying[2] = char(claimed >> 8);
  lying[3] = char(claimed);
  shortMask["VolumeMask"] = lying;
  bigMask["VolumeMask"] = qCompress(QByteArray(claimed + 4, '\0'));
  farOffset["OffsetX"] = 1000;
  for (const QVariantMap& m : {shortMask, bigMask, farOffset})
  {
    b->connector->GetNodes()[0]->WriteData(m);
    Settle();
    EXPECT_TRUE(copy->IsVoxelIn(voxel));
  }
  // Each was answered as an invalid value.
  int invalid = 0;
  for (const QVariantMap& m : Received(*intoB, "Message"))
    invalid += m.value("Text").toString() == "Invalid value.";
  EXPECT_EQ(invalid, 3);
}

namespace
{
class NetworkObjectValueTest : public ::testing::Test
{
protected:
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
    ASSERT_TRUE(reader->WaitFor(1));
    group = v->view->InitializeNewTrackGroup();
    v->view->AddTrackGroup(group);
    v->view->AddSliceFilter(group, 0);
    ball = v->view->ROINewBall();
  }
  void TearDown() override
  {
    reader.reset();
    raw.reset();
    v.reset();
  }
  // The message texts that come back for the map (up to a marker reply).
  QStringList Exchange(const QVariantMap& map)
  {
    const int before = reader->maps.size();
    raw->write(Frame(map));
    raw->write(Frame({{"Type", QStringLiteral("SceneObject")}, {"ID", -12345}, {"Event", 0}}));
    raw->flush();
    EXPECT_TRUE(QTest::qWaitFor(
        [&]
        {
          reader->Has(0);
          return reader->maps.size() > before &&
                 reader->maps.last().value("Text").toString() == "SceneObject not found.";
        }));
    QStringList texts;
    for (int i = before; i < reader->maps.size() - 1; ++i)
      if (reader->maps[i].value("Type").toString() == "Message")
        texts << reader->maps[i].value("Text").toString();
    return texts;
  }

  CallPrompt prompt{"Accept"};
  std::unique_ptr<Viewer> v;
  std::unique_ptr<QTcpSocket> raw;
  std::unique_ptr<FrameReader> reader;
  TrackGroup* group = nullptr;
  ROI* ball = nullptr;
};
} // namespace

TEST_F(NetworkObjectValueTest, OutOfRangeValuesAreAnsweredAndChangeNothing)
{
  ASSERT_TRUE(ball);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int gid = group->GetID(), rid = ball->GetID();
  const int sid = group->GetSliceFilters()[0]->GetID();
  const QVariantMap tg{{"Type", "TrackGroup"}, {"ID", gid}};
  const QVariantMap roi{{"Type", "ROI"}, {"ID", rid}, {"ROIType", 1}};
  auto with = [](QVariantMap m, const QVariantMap& more)
  {
    for (auto it = more.cbegin(); it != more.cend(); ++it)
      m.insert(it.key(), it.value());
    return m;
  };
  struct Case
  {
    const char* what;
    QVariantMap map;
  };
  const double radius = group->GetRadius();
  const int sides = group->GetNumberOfSides();
  const Case cases[] = {
      {"NaN radius", with(tg, {{"Event", 6}, {"Radius", nan}})},
      {"negative radius", with(tg, {{"Event", 6}, {"Radius", -1.0}})},
      {"200 sides", with(tg, {{"Event", 7}, {"NumberOfSides", 200}})},
      {"colour code 8", with(tg, {{"Event", 8}, {"ColorCode", 8}})},
      {"shading 4", with(tg, {{"Event", 5}, {"ShadingMode", 4}})},
      {"scalar index 99", with(tg, {{"Event", 13}, {"ScalarIndex", 99}})},
      {"skip 150", with(tg, {{"Event", 18}, {"Skip", 150.0}})},
      {"length unit 7", with(tg, {{"Event", 3}, {"LengthLow", 0.0}, {"LengthHigh", 1.0}, {"LengthUnit", 7}})},
      {"invalid solid colour", with(tg, {{"Event", 9}, {"SolidColor", QColor()}})},
      {"property index 3",
       with(tg, {{"Event", 4}, {"PropertyIndex", 3}, {"PropertyLow", 0.0}, {"PropertyHigh", 1.0}})},
      {"plane 7", with(tg, {{"Event", 21}, {"SliceID", 4242}, {"Plane", 7}, {"Slice", 1}, {"Thickness", 1}})},
      {"slice 99", with(tg, {{"Event", 19}, {"SliceID", sid}, {"Slice", 99}})},
      {"thickness 0", with(tg, {{"Event", 20}, {"SliceID", sid}, {"Thickness", 0}})},
      {"test mode 9", with(tg, {{"Event", 24}, {"SliceID", sid}, {"TestMode", 9}})},
      {"ROI opacity 2", with(roi, {{"Event", 3}, {"Opacity", 2.0}})},
      {"ROI NaN radius", with(roi, {{"Event", 5}, {"Radius", nan}})},
      {"ROI invalid colour", with(roi, {{"Event", 2}, {"Color", QColor()}})},
      {"ROI centre outside", with(roi, {{"Event", 10}, {"CenterX", 25}, {"CenterY", 1}, {"CenterZ", 1}})},
      {"ROI kind 9", with(roi, {{"Event", 12}, {"ROIType", 9}})},
      {"new ROI kind 9", {{"Type", "ROI"}, {"ID", 777}, {"ROIType", 9}, {"Opacity", 1.0}}},
      {"new sphere outside",
       {{"Type", "ROI"},
        {"ID", 778},
        {"ROIType", 1},
        {"Opacity", 1.0},
        {"Radius", 2.0},
        {"CenterX", -1},
        {"CenterY", 0},
        {"CenterZ", 0}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Exchange(c.map), QStringList{"Invalid value."}) << c.what;
  EXPECT_EQ(group->GetRadius(), radius);
  EXPECT_EQ(group->GetNumberOfSides(), sides);
  EXPECT_EQ(group->GetSliceFilters().size(), 1);
  EXPECT_FALSE(v->view->GetROI(777));
  EXPECT_FALSE(v->view->GetROI(778));
  EXPECT_TRUE(prompt.Of("color").isEmpty());

  // Unknown objects.
  EXPECT_EQ(Exchange({{"Type", "TrackGroup"}, {"ID", 99999}, {"Event", 1}}),
            QStringList{"TrackGroup not found."});
  EXPECT_EQ(Exchange({{"Type", "ROI"}, {"ID", 99999}, {"Event", 1}}), QStringList{"ROI not found."});

  // A name is kept as sent up to a NUL.
  EXPECT_TRUE(Exchange(with(tg, {{"Event", 1}, {"Name", QString("Łódź") + QChar(0) + "tail"}})).isEmpty());
  EXPECT_EQ(group->GetName(), QString("Łódź"));
}

TEST_F(NetworkObjectValueTest, ImageRoisOpenOnlyRegularFilesBesideTheTrackFile)
{
  const QString folder = QFileInfo(QString::fromStdString(v->data.Dir().File("tracks.trk"))).absolutePath();
  ASSERT_TRUE(v->data.AttachImage("mask"));
  TempDir outside;
  const QString secret = QString::fromStdString(outside.File("secret.nii"));
  ASSERT_TRUE(QFile::copy(folder + "/mask.nii", secret));
  ASSERT_TRUE(QFile::link(secret, folder + "/linked.nii"));
  ASSERT_EQ(mkfifo(QFile::encodeName(folder + "/pipe.nii").constData(), 0600), 0);
  const QString climbing =
      "../" + QFileInfo(QString::fromStdString(outside.Path())).fileName() + "/secret.nii";

  int id = 900;
  for (const QStringList& names :
       {QStringList{secret}, QStringList{climbing}, QStringList{"linked.nii"}, QStringList{"pipe.nii"}})
  {
    const QVariantMap map{{"Type", "ROI"}, {"ID", ++id},  {"ROIType", 0},  {"ImageFile", names},
                          {"Low", 1.0},    {"High", 5.0}, {"Opacity", 1.0}};
    EXPECT_EQ(Exchange(map), QStringList{"ROI can not be loaded from image"})
        << names.join(",").toStdString();
    EXPECT_FALSE(v->view->GetROI(id));
  }
  const QVariantMap map{
      {"Type", "ROI"}, {"ID", 950},   {"ROIType", 0},  {"ImageFile", QStringList{"mask.nii"}},
      {"Low", 1.0},    {"High", 5.0}, {"Opacity", 1.0}};
  EXPECT_TRUE(Exchange(map).isEmpty());
  EXPECT_TRUE(v->view->GetROI(950));
}

TEST_F(NetworkLengthSyncTest, ViewersInDifferentUnitsSelectTheSameTracksAfterAnEditOnEitherSide)
{
  ASSERT_EQ(a->view->GetLengthUnit(), TrackView::LengthUnitMillimeter);
  ASSERT_EQ(b->view->GetLengthUnit(), TrackView::LengthUnitVoxel);
  const float steps[] = {4, 6, 10, 15, 22};
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(a->data.Doc().m_tracks[i].fLengthInVoxel, steps[i]) << i;
  TrackGroup *group = nullptr, *mirror = nullptr;
  std::tie(group, mirror) = AddMirroredGroup();
  ASSERT_TRUE(mirror);

  const struct
  {
    const char* what;
    bool onA;
    double low, high;
    int unit; // the unit the edit is made in
    QList<int> shown;
  } edits[] = {
      {"10 to 35 mm on a", true, 10, 35, TrackView::LengthUnitMillimeter, {1, 2, 3}},
      {"5 to 12 voxel steps on b", false, 5, 12, TrackView::LengthUnitVoxel, {1, 2}},
      // A range a brief left in voxels on the millimetre side.
      {"3 to 11 voxel steps on a", true, 3, 11, TrackView::LengthUnitVoxel, {0, 1, 2}},
      {"25 to 50 mm on b", false, 25, 50, TrackView::LengthUnitMillimeter, {3, 4}},
  };
  for (const auto& e : edits)
  {
    SCOPED_TRACE(e.what);
    Viewer* editor = e.onA ? a.get() : b.get();
    editor->view->SetTrackGroupLengthThresholdInUnit(e.low, e.high, e.unit, e.onA ? group : mirror);
    Settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(group) == e.shown && Shown(mirror) == e.shown; }));
    EXPECT_EQ(Shown(group), e.shown);
    EXPECT_EQ(Shown(mirror), e.shown);
  }
}

// A peer that names no unit is taken to count in the receiver's, as before; a named unit is converted.
TEST_F(NetworkLengthSyncTest, ALengthRangeIsAppliedInTheUnitItNames)
{
  TrackGroup *group = nullptr, *mirror = nullptr;
  std::tie(group, mirror) = AddMirroredGroup();
  ASSERT_TRUE(mirror);
  const QVariantMap range{{"Type", "TrackGroup"},
                          {"ID", group->GetID()},
                          {"Event", 3},
                          {"LengthLow", 10.0},
                          {"LengthHigh", 35.0}};
  const struct
  {
    const char* what;
    QVariant unit;
    double low, high; // as b, in voxel steps, holds them
  } cases[] = {
      {"no unit", QVariant(), 10, 35},
      {"voxel steps", int(TrackView::LengthUnitVoxel), 10, 35},
      {"millimetres", int(TrackView::LengthUnitMillimeter), 5, 17.5},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    QVariantMap map = range;
    if (c.unit.isValid())
      map["LengthUnit"] = c.unit;
    b->view->SetTrackGroupLengthThreshold(0, 1, mirror);
    ASSERT_TRUE(a->connector->GetNodes()[0]->WriteData(map));
    Settle();
    double held[2] = {0, 0};
    mirror->GetLengthThreshold(held);
    EXPECT_DOUBLE_EQ(held[0], c.low);
    EXPECT_DOUBLE_EQ(held[1], c.high);
    EXPECT_FALSE(mirror->GetLengthInMM());
  }
}

namespace
{
// Tracks along x on voxels of 1 x 1 x 2 mm, 1 mm between points: 6, 10, 14 and 18 mm long, and as many
// voxel steps. A range changes unit by the largest voxel size, 2, so the whole range of 0 to 19 mm
// becomes 0 to 9.5 voxel steps, which holds only the shortest track.
std::vector<FixtureTrack> TracksOnFlatVoxels()
{
  return {LineX(3, 3, 0.5f, 6.5f), LineX(3, 3, 0.5f, 10.5f), LineX(3, 3, 0.5f, 14.5f),
          LineX(3, 3, 0.5f, 18.5f)};
}

class NetworkUnitSyncTest : public NetworkLengthSyncTest
{
protected:
  std::unique_ptr<Viewer> MakeViewer(int) override
  {
    return std::make_unique<Viewer>(1.0f, TracksOnFlatVoxels(), 2.0f);
  }
  // The tracks whose length, in the unit the group holds its range in, lies within the range.
  static QList<int> InRange(TrackGroup* tg, const TrackDoc& doc)
  {
    double range[2];
    tg->GetLengthThreshold(range);
    QList<int> in;
    for (int i = 0; i < int(tg->GetNumberOfTracks()); ++i)
    {
      const double length = tg->GetLengthInMM() ? doc.m_tracks[i].fLength : doc.m_tracks[i].fLengthInVoxel;
      if (length >= range[0] && length <= range[1])
        in << i;
    }
    return in;
  }
};
} // namespace

// The unit is set as the settings panel sets it, on either side; the other side follows, and both
// select the tracks of the range they now show.
TEST_F(NetworkUnitSyncTest, AUnitChangeOnEitherSideFiltersBothViewersByTheConvertedRange)
{
  TrackGroup *group = nullptr, *mirror = nullptr;
  std::tie(group, mirror) = AddMirroredGroup();
  ASSERT_TRUE(mirror);
  ASSERT_EQ(Shown(group), QList<int>({0, 1, 2, 3}));
  const struct
  {
    const char* what;
    bool onA;
    int unit;
    QList<int> shown;
  } changes[] = {
      {"voxel steps on b", false, TrackView::LengthUnitVoxel, {0}},
      {"millimetres on b", false, TrackView::LengthUnitMillimeter, {0, 1, 2, 3}},
      {"voxel steps on a", true, TrackView::LengthUnitVoxel, {0}},
      {"millimetres on a", true, TrackView::LengthUnitMillimeter, {0, 1, 2, 3}},
  };
  for (const auto& c : changes)
  {
    SCOPED_TRACE(c.what);
    (c.onA ? a : b)->view->SetLengthUnit(c.unit);
    Settle();
    ASSERT_EQ(a->view->GetLengthUnit(), c.unit);
    ASSERT_EQ(b->view->GetLengthUnit(), c.unit);
    double held[2], mirrored[2];
    group->GetLengthThreshold(held);
    mirror->GetLengthThreshold(mirrored);
    EXPECT_DOUBLE_EQ(held[1], mirrored[1]);
    ASSERT_EQ(InRange(group, a->data.Doc()), c.shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(group) == c.shown && Shown(mirror) == c.shown; }));
    EXPECT_EQ(Shown(group), c.shown);
    EXPECT_EQ(Shown(mirror), c.shown);
  }
}

namespace
{
// Tracks along x on 1 mm voxels, 6, 10, 14 and 18 mm long, with the per-track property 0.2, 0.4, 0.7 and
// 0.9, so that a length range, a property range and a sphere each pick some of them.
class NetworkGroupSetupSyncTest : public NetworkLengthSyncTest
{
protected:
  std::unique_ptr<Viewer> MakeViewer(int) override
  {
    std::vector<FixtureTrack> tracks = TracksOnFlatVoxels();
    const float property[] = {0.2f, 0.4f, 0.7f, 0.9f};
    for (size_t i = 0; i < tracks.size(); ++i)
      tracks[i].properties = {property[i]};
    return std::make_unique<Viewer>(1.0f, tracks, 0.0f, 1);
  }
  // b holds every ROI and group of a as a has it, and shows the same tracks of each group.
  void ExpectPeerShowsTheSame()
  {
    Settle();
    for (ROI* roi : a->view->GetROIs())
    {
      ROI* copy = b->view->GetROI(roi->GetID());
      ASSERT_TRUE(copy);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(copy->m_nCenter[k] + copy->m_nOffset[k], roi->m_nCenter[k] + roi->m_nOffset[k]) << k;
      EXPECT_EQ(copy->m_dRadius, roi->m_dRadius);
    }
    for (TrackGroup* group : a->view->GetTrackGroups())
    {
      SCOPED_TRACE(group->GetName().toStdString());
      TrackGroup* mirror = b->view->GetTrackGroup(group->GetID());
      ASSERT_TRUE(mirror);
      EXPECT_EQ(mirror->GetName().toStdString(), group->GetName().toStdString());
      double held[2], mirrored[2];
      group->GetLengthThreshold(held);
      mirror->GetLengthThreshold(mirrored);
      EXPECT_DOUBLE_EQ(mirrored[0], held[0]);
      EXPECT_DOUBLE_EQ(mirrored[1], held[1]);
      group->GetPropertyThreshold(0, held);
      mirror->GetPropertyThreshold(0, mirrored);
      EXPECT_DOUBLE_EQ(mirrored[0], held[0]);
      EXPECT_DOUBLE_EQ(mirrored[1], held[1]);
      EXPECT_EQ(mirror->IsSkipEnabled(), group->IsSkipEnabled());
      EXPECT_DOUBLE_EQ(mirror->GetSkip(), group->GetSkip());
      EXPECT_EQ(mirror->GetShadingMode(), group->GetShadingMode());
      EXPECT_DOUBLE_EQ(mirror->GetBrightness(), group->GetBrightness());
      EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(mirror) == Shown(group); }));
      EXPECT_EQ(Shown(mirror), Shown(group));
    }
  }
};
} // namespace

// A brief typed on a makes its groups on a; b shows the same groups: the same name, ranges, skip, render
// mode and saturation, the same sphere, and so the same tracks.
TEST_F(NetworkGroupSetupSyncTest, GroupsMadeByABriefReachThePeerAsTheBriefSetThemUp)
{
  const struct
  {
    const char* brief;
    std::string name; // of the last group the brief made
  } briefs[] = {
      {"name(left);length(8,16);skip(50);render(tube);saturation(0.25)", "left"},
      {"type(grid);render(end point);name(right)", "right"},
      {"sphere(12,3,3,2);render(shaded line);name(ball)", "ball"},
      {"name(one);skip(20)\nname(two);length(0,12)", "two"},
  };
  for (const auto& c : briefs)
  {
    SCOPED_TRACE(c.brief);
    const int before = a->view->GetTrackGroups().size();
    ASSERT_TRUE(a->view->TrackNewFromBrief(c.brief));
    ASSERT_GT(a->view->GetTrackGroups().size(), before);
    ASSERT_EQ(a->view->GetTrackGroups().last()->GetName().toStdString(), c.name);
    ExpectPeerShowsTheSame();
  }
}

// A copy holds its source's ranges and skip, which the message of a new group does not carry.
TEST_F(NetworkGroupSetupSyncTest, ADuplicatedGroupReachesThePeerWithItsSourcesSettings)
{
  TrackGroup* source = a->view->InitializeNewTrackGroup();
  a->view->AddTrackGroup(source);
  a->view->SetTrackGroupLengthThreshold(8, 16, source);
  a->view->SetTrackGroupPropertyThreshold(0.3, 0.8, 0, source);
  a->view->SetSkipEnabled(true, source);
  a->view->SetSkip(25, source);
  a->view->SetTrackGroupShadingMode(ShadingModeTube, source);
  ExpectPeerShowsTheSame();
  a->view->DuplicateTrackGroup(source);
  ASSERT_EQ(a->view->GetTrackGroups().size(), 2);
  ExpectPeerShowsTheSame();
}
