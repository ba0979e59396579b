// ROI editing in the 3-D view: the ROI setters, how an edited or moved ROI reaches the groups that
// use it, and the placement of disks from the tracks that pass them.

#include "ROI.h"
#include "ScriptedPrompt.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <vtkActor.h>
#include <vtkMath.h>
#include <vtkProperty.h>

#include <array>
#include <cmath>
#include <functional>

namespace
{

// Tracks along x (one point per millimetre) through the middle of a 20 x 20 x 16 grid of
// 2 x 2 x 2.5 mm voxels, crossing x = 21 mm at different heights.
std::vector<FixtureTrack> Tracks()
{
  std::vector<FixtureTrack> tracks;
  // The lines lie at y = 17, 19, 21, 23, 25 and z = 19 to 23. The middle one passes voxel (10, 10,
  // 8), whose centre is at (21, 21, 21.25) mm, so a disk there sits in the middle of the bundle.
  for (int i = 0; i < 5; ++i)
    tracks.push_back(LineX(17.0f + 2 * i, 19.0f + i, 2.0f, 38.0f));
  return tracks;
}

// Every test starts with a disk across the bundle and a group that filters by it. The tests then
// change the disk through the view and look at what reaches the group, the signals and the
// renderer.
class TrackViewROIEditTest : public ::testing::Test
{
protected:
  TrackViewROIEditTest() : data(20, 20, 16, 2, 2, 2.5f, Tracks()) {}

  void SetUp() override
  {
    UseTestSettings();
    ASSERT_TRUE(data.Loaded());
    view = std::make_unique<ProbeView>();
    data.Doc().AttachView(view.get());
    disk = AddDisk({10, 10, 8}, {1, 0, 0});
    // The group is made from the current ROI, which is the disk just added; the order of these two
    // calls is what ties the group to it.
    view->TrackNewFromROI();
    tg = view->GetCurrentTrackGroup();
    ASSERT_NE(tg, nullptr);
    // Some tracks must pass at the start, or a later row that expects none to be left would prove
    // nothing.
    ASSERT_GT(tg->m_nNumberOfShownTracks, 0);
  }
  void TearDown() override { view.reset(); }

  ROI* AddDisk(std::array<int, 3> centre, std::array<double, 3> normal, double radius = 4)
  {
    ROI* roi = view->InitializeNewROI();
    // The window from 0 to 90 degrees lets tracks through at any angle, so at first only place and
    // radius decide.
    roi->SetROIDisk(centre.data(), radius, normal.data(), 0, 90);
    view->AddROI(roi);
    return roi;
  }
  ROI* AddSphere(std::array<int, 3> centre, double radius = 2)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(centre.data(), radius);
    view->AddROI(roi);
    return roi;
  }
  // Counts the re-filters of the group from now on.
  std::shared_ptr<int> CountRefilters(TrackGroup* group)
  {
    // The count is shared because the connection lives as long as the view, which can be longer
    // than the test's own copy. The signal for changed group statistics serves as the sign of a
    // re-filter.
    auto count = std::make_shared<int>(0);
    QObject::connect(view.get(), &TrackView::TrackGroupStatsChanged, view.get(),
                     [count, group](TrackGroup* g) { *count += g == group; });
    return count;
  }

public:
  // These members are public because the free helpers and the lambdas in the row table reach them
  // from outside the class.
  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
  ROI* disk = nullptr;
  TrackGroup* tg = nullptr;
};

// One setter call with all that may follow from it: how often the signal fires, whether the disk's
// group is re-filtered, whether the view renders, and an optional check of the stored state. Rows
// for refused input expect no signal, no re-filter and no render.
struct ROIRow
{
  const char* name;
  std::function<void(TrackViewROIEditTest&)> act;
  const char* signal;
  int emitted;
  bool refiltered; // the group that filters by the disk
  bool rendered;
  std::function<bool(TrackViewROIEditTest&)> holds;
};

// Shortens the parameter list of the helpers and of the table's lambdas. It is undefined right
// after the table, because a macro of this name would rewrite any later T.
#define T TrackViewROIEditTest& f

void Normal(T, double x, double y, double z)
{
  double v[3] = {x, y, z};
  f.view->SetROINormal(v);
}

void CentreMM(T, double x, double y, double z)
{
  // The element type picks the meaning: an array of double is a position in millimetres, an array
  // of int, as in the row for the centre voxel, is a voxel index.
  double v[3] = {x, y, z};
  f.view->SetROICenter(v);
}

bool CentreIs(T, int x, int y, int z)
{
  const ROI* r = f.disk;
  return r->m_nCenter[0] + r->m_nOffset[0] == x && r->m_nCenter[1] + r->m_nOffset[1] == y &&
         r->m_nCenter[2] + r->m_nOffset[2] == z;
}

const std::vector<ROIRow>& Rows()
{
  // Some rows sit at a limit. With voxels 2 mm wide, 10.9 mm is 5.45 and falls in voxel 5, while
  // 40 mm would be voxel 20 and the last one is 19. At -0.5 mm the quotient is -0.25, which a
  // plain cast would turn into voxel 0, so the row demands that it is refused. A disk with its
  // normal along z lies parallel to the tracks, so none crosses it.
  static const std::vector<ROIRow> rows = {
      {"colour", [](T) { f.view->SetROIColor(QColor(255, 0, 0)); },
       SIGNAL(ROIColorChanged(ROI*, const QColor&)), 1, false, true,
       [](T)
       {
         double c[3];
         // The colour has to arrive in two places, the ROI's own field and the property of the
         // actor that is drawn.
         f.disk->GetActor()->GetProperty()->GetColor(c);
         return f.disk->m_dColor[0] == 1 && f.disk->m_dColor[1] == 0 && c[0] == 1 && c[1] == 0;
       }},
      {"colour invalid",
       [](T) { f.view->SetROIColor(QColor()); },
       SIGNAL(ROIColorChanged(ROI*, const QColor&)),
       0,
       false,
       false,
       {}},
      {"opacity by less than 0.01", [](T) { f.view->SetROIOpacity(f.disk->m_dOpacity - 0.005); },
       SIGNAL(ROIOpacityChanged(ROI*, double)), 0, false, false, [](T) { return f.disk->m_dOpacity == 1; }},
      {"opacity by 0.01", [](T) { f.view->SetROIOpacity(0.99); }, SIGNAL(ROIOpacityChanged(ROI*, double)), 1,
       false, true,
       [](T)
       { return f.disk->m_dOpacity == 0.99 && f.disk->GetActor()->GetProperty()->GetOpacity() == 0.99; }},
      {"radius", [](T) { f.view->SetROIRadius(1); }, SIGNAL(ROIRadiusChanged(ROI*, double)), 1, true, true,
       [](T) { return f.disk->m_dRadius == 1; }},
      {"radius 0", [](T) { f.view->SetROIRadius(0); }, SIGNAL(ROIRadiusChanged(ROI*, double)), 0, false,
       false, [](T) { return f.disk->m_dRadius == 4; }},
      {"radius -1", [](T) { f.view->SetROIRadius(-1); }, SIGNAL(ROIRadiusChanged(ROI*, double)), 0, false,
       false, [](T) { return f.disk->m_dRadius == 4; }},
      {"angle window", [](T) { f.view->SetROIAngleThreshold(0, 30); }, SIGNAL(ROIAngleThresholdChanged(ROI*)),
       1, true, true,
       [](T) { return f.disk->m_dAngleThreshold[0] == 0 && f.disk->m_dAngleThreshold[1] == 30; }},
      {"threshold",
       [](T) { f.view->SetROIThreshold(1, 2); },
       SIGNAL(ROIThresholdChanged(ROI*, double, double)),
       1,
       true,
       true,
       {}},
      {"normal along z", [](T) { Normal(f, 0, 0, 1); }, SIGNAL(ROINormalChanged(ROI*)), 1, true, true,
       [](T) { return f.disk->m_dNormal[2] == 1 && f.tg->m_nNumberOfShownTracks == 0; }},
      {"normal zero", [](T) { Normal(f, 0, 0, 0); }, SIGNAL(ROINormalChanged(ROI*)), 0, false, false,
       [](T) { return f.disk->m_dNormal[0] == 1; }},
      {"kind", [](T) { f.view->SetROIType(ROITypeSphere); }, SIGNAL(ROITypeChanged(ROI*, int)), 1, true, true,
       [](T) { return f.disk->m_nType == ROITypeSphere; }},
      {"for grid", [](T) { f.view->SetROIForGrid(1); }, SIGNAL(ROIEdited(ROI*)), 1, true, true,
       [](T) { return f.disk->m_bForGrid; }},
      {"centre voxel",
       [](T)
       {
         int v[3] = {3, 4, 5};
         f.view->SetROICenter(v);
       },
       SIGNAL(ROIMoved(ROI*)), 1, true, true, [](T) { return CentreIs(f, 3, 4, 5); }},
      {"centre in millimetres", [](T) { CentreMM(f, 10.9, 0, 0); }, SIGNAL(ROIMoved(ROI*)), 1, true, true,
       [](T) { return CentreIs(f, 5, 0, 0); }},
      {"centre at the grid's far face", [](T) { CentreMM(f, 40, 10, 10); }, SIGNAL(ROIMoved(ROI*)), 0, false,
       false, [](T) { return CentreIs(f, 10, 10, 8); }},
      {"centre before the grid", [](T) { CentreMM(f, -0.5, 10, 10); }, SIGNAL(ROIMoved(ROI*)), 0, false,
       false, [](T) { return CentreIs(f, 10, 10, 8); }},
  };
  return rows;
}

#undef T

// The parameter is an index into Rows(), so each row runs as a test of its own with a fresh
// document, view and disk.
class TrackViewROISetter : public TrackViewROIEditTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(TrackViewROISetter, StoresSignalsAndUpdatesAsItsRowSays)
{
  const ROIRow& row = Rows()[GetParam()];
  const auto refilters = CountRefilters(tg);
  // Setting up may already have rendered, so the count starts again just before the call.
  view->m_nRenders = 0;
  QSignalSpy signal(view.get(), row.signal);
  // The signal is looked up by its text at run time. A misspelt one would record nothing, and the
  // rows that expect no signal would pass for the wrong reason.
  ASSERT_TRUE(signal.isValid());
  row.act(*this);
  EXPECT_EQ(signal.count(), row.emitted);
  if (signal.count() > 0)
  {
    EXPECT_EQ(signal.first().at(0).value<ROI*>(), disk);
  }
  // Only whether a re-filter happened is compared, not how many there were; the same goes for the
  // renders below.
  EXPECT_EQ(*refilters > 0, row.refiltered);
  EXPECT_EQ(view->m_nRenders > 0, row.rendered);
  // Some rows leave the check empty, and calling an empty std::function throws.
  if (row.holds)
  {
    EXPECT_TRUE(row.holds(*this));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrackViewROISetter, ::testing::Range<size_t>(0, Rows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                           // GoogleTest does not accept blanks or signs in a parameter name, so
                           // they become underscores: "radius -1" turns into "radius__1". Row
                           // names must still differ after this, because names have to be unique.
                           std::string name = Rows()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

// One call gives two signals with different colours. The ROI announces what it stored, with alpha
// 255, while the view hands on the caller's colour with alpha 20.
TEST_F(TrackViewROIEditTest, AColourChangeIsAlsoAnnouncedByTheROI)
{
  QSignalSpy own(disk, &ROI::ColorChanged);
  QSignalSpy view_(view.get(), &TrackView::ROIColorChanged);
  view->SetROIColor(QColor(0, 128, 255, 20));
  ASSERT_EQ(own.count(), 1);
  EXPECT_EQ(own.first().at(0).value<QColor>().alpha(), 255) << "the ROI's colour is opaque";
  ASSERT_EQ(view_.count(), 1);
  EXPECT_EQ(view_.first().at(1).value<QColor>().alpha(), 20) << "the view passes on the colour it was given";
}

TEST_F(TrackViewROIEditTest, ADiskTurnedSphereDropsTheDiskColouringOfItsGroup)
{
  ASSERT_TRUE(tg->SetColorCode(TrackColorCodeDisk));
  // The first group is brought up to date before the change, so the rebuild checked at the end is
  // the one caused by the new ROI type.
  view->MayUpdate();
  // Another group filters by the same disk without being coloured by it.
  view->TrackNewFromROI();
  TrackGroup* plain = view->GetCurrentTrackGroup();
  ASSERT_TRUE(plain->SetColorCode(TrackColorCodeSolidColor));
  view->MayUpdate();
  QSignalSpy code(view.get(), &TrackView::TrackGroupColorCodeChanged);

  view->SetROIType(ROITypeSphere, disk);
  EXPECT_EQ(tg->m_nColorCode, TrackColorCodeDirectional);
  EXPECT_EQ(plain->m_nColorCode, TrackColorCodeSolidColor);
  // Both groups filter by the disk, but only the one coloured by it changes its colour code, so
  // exactly one signal is due.
  ASSERT_EQ(code.count(), 1);
  EXPECT_EQ(code.first().at(0).value<TrackGroup*>(), tg);
  EXPECT_EQ(code.first().at(1).toInt(), 0);
  EXPECT_FALSE(tg->m_bNeedRebuild) << "rebuilt with its new colours";
}

TEST_F(TrackViewROIEditTest, DilateROIReachesROIEditedThroughTheROIsOwnSignal)
{
  ROI* drawn = view->InitializeNewROI();
  drawn->SetType(ROITypeHandDraw, false);
  // The voxel covers y 20 to 22 and z 20 to 22.5 mm, so the middle track at y = 21, z = 21 runs
  // through it.
  drawn->AddVoxel(10, 10, 8);
  view->AddROI(drawn);
  view->TrackNewFromROI();
  TrackGroup* group = view->GetCurrentTrackGroup();
  const int64_t shownBefore = group->m_nNumberOfShownTracks;
  const auto refilters = CountRefilters(group);
  // Both signals write into one list, which shows their order as well as their number; separate
  // spies would lose the order.
  QStringList order;
  QObject::connect(view.get(), &TrackView::ROIEdited, view.get(),
                   [&](ROI* r) { order << (r == drawn ? "edited" : "other"); });
  QObject::connect(view.get(), &TrackView::ROITypeChanged, view.get(),
                   [&](ROI* r, int type) { order << QString("type %1").arg(r == drawn ? type : -1); });

  view->DilateROI();
  EXPECT_EQ(order, (QStringList{"edited", "type 3"}));
  EXPECT_GT(drawn->m_nVoxelCount, 1);
  EXPECT_GT(*refilters, 0);
  // Dilation only adds voxels, so no track that passed before can drop out.
  EXPECT_GE(group->m_nNumberOfShownTracks, shownBefore);

  // An edit made elsewhere (the 2-D window) arrives the same way.
  order.clear();
  drawn->AddVoxel(1, 1, 1);
  emit drawn->ROIDataChanged();
  // One entry means that the edit is passed on once and, unlike after a dilation, without a type
  // signal.
  EXPECT_EQ(order, QStringList{"edited"});

  // A removed ROI's signal no longer reaches the view (and a copy never added is not heard).
  ROI* loose = view->InitializeNewROI();
  order.clear();
  emit loose->ROIDataChanged();
  EXPECT_TRUE(order.isEmpty());
  // The ROI was never added to the view, so the test still owns it.
  delete loose;
}

TEST_F(TrackViewROIEditTest, AMovedROICarriesItsLinkedROIsAndTheSlices)
{
  ROI* a = AddSphere({5, 5, 5});
  ROI* b = AddSphere({12, 12, 8});
  a->Link(b, true);
  // The current ROI is b, the last one added, so this group depends on b alone. It can be
  // re-filtered only if the move of a reaches b.
  view->TrackNewFromROI();
  TrackGroup* byB = view->GetCurrentTrackGroup();
  const auto refilters = CountRefilters(byB);
  QSignalSpy moved(view.get(), &TrackView::ROIMoved);
  view->SetCurrentROI(a);

  int voxel[3] = {7, 8, 9};
  // The linked ROI is put on the same voxel and does not keep its distance. Moving a from (5, 5,
  // 5) is a shift by (2, 3, 4), which would have taken b from (12, 12, 8) to (14, 15, 12).
  view->SetROICenter(voxel, a);
  EXPECT_EQ(b->m_nCenter[0] + b->m_nOffset[0], 7) << "linked ROIs move with it";
  EXPECT_EQ(b->m_nCenter[2] + b->m_nOffset[2], 9);
  EXPECT_GT(*refilters, 0) << "the groups of the linked ROI are re-filtered";
  // Only the ROI that was moved is announced; the one that followed has no signal of its own.
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.first().at(0).value<ROI*>(), a);
  EXPECT_EQ(view->GetSlice(0), 7) << "without an image the current ROI takes the slices";
  EXPECT_EQ(view->GetSlice(2), 9);

  // An ROI that is not current moves alone while slices are not synced.
  int other[3] = {3, 3, 3};
  view->SetROICenter(other, disk);
  EXPECT_EQ(view->GetSlice(0), 7);
}

// Each step compares the disk with a figure asked of the group just before the call. The order
// matters: every placement changes the disk, and with it the tracks that pass and the next figure.
TEST_F(TrackViewROIEditTest, DisksArePlacedFromTheTracksOfTheGroupThatUsesThem)
{
  // Tracks run along x: the normal becomes x, on the side the old normal was.
  double slanted[3] = {-1, 0.3, 0.2};
  view->SetROINormal(slanted, disk);
  QSignalSpy normal(view.get(), &TrackView::ROINormalChanged);
  view->AutoAlignROIDisk(disk);
  ASSERT_EQ(normal.count(), 1);
  EXPECT_LT(disk->m_dNormal[0], 0);
  // The x component is as long as the whole normal, so y and z have vanished. This holds for a
  // normal of any length.
  EXPECT_NEAR(std::fabs(disk->m_dNormal[0]), std::sqrt(vtkMath::Dot(disk->m_dNormal, disk->m_dNormal)), 1e-6);

  double distance = 0;
  ASSERT_TRUE(tg->GetMeanDistanceAtROI(disk, &distance));
  view->AutoRadiusROIDisk(disk);
  // The mean distance is in millimetres and the radius in units of the smallest voxel side, here 2
  // mm: a mean of 4 mm gives 1.414 * 4 / 2 = 2.828.
  EXPECT_NEAR(disk->m_dRadius, 1.414 * distance / 2, 1e-9) << "in the smallest voxel size";

  double centre[3];
  ASSERT_TRUE(tg->GetCenterOfMassAtROI(disk, centre));
  view->AutoCenterROIDisk(disk);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(disk->m_nCenter[k] + disk->m_nOffset[k], int(centre[k] / disk->m_fVoxelSize[k])) << k;

  double angle = 0;
  ASSERT_TRUE(tg->GetMeanAngleAtROI(disk, &angle));
  view->AutoThresholdROIDisk(disk);
  EXPECT_EQ(disk->m_dAngleThreshold[0], 0);
  // The group returns the angle in radians and the window is in degrees, so a mean of 0.1 gives an
  // upper limit of about 8.1 degrees.
  EXPECT_NEAR(disk->m_dAngleThreshold[1], 1.414 * angle * 180 / 3.1415926535, 1e-9);
}

TEST_F(TrackViewROIEditTest, ADiskNoGroupUsesIgnoresEveryAutoPlacement)
{
  // Its normal and radius differ from those of the fixture's disk, so values taken over from that
  // disk would be noticed.
  ROI* unused = AddDisk({10, 10, 8}, {0, 1, 0}, 3);
  const double radius = unused->m_dRadius, high = unused->m_dAngleThreshold[1];
  QSignalSpy normal(view.get(), &TrackView::ROINormalChanged);
  QSignalSpy moved(view.get(), &TrackView::ROIMoved);
  QSignalSpy radiusChanged(view.get(), &TrackView::ROIRadiusChanged);
  QSignalSpy window(view.get(), &TrackView::ROIAngleThresholdChanged);
  view->AutoAlignROIDisk(unused);
  view->AutoCenterROI(unused);
  view->AutoCenterROIDisk(unused);
  view->AutoThresholdROIDisk(unused);
  view->AutoRadiusROIDisk(unused);
  // The four counts are added up because none of the signals may fire; counts cannot be negative,
  // so a sum of zero means four zeros.
  EXPECT_EQ(normal.count() + moved.count() + radiusChanged.count() + window.count(), 0);
  EXPECT_EQ(unused->m_dRadius, radius);
  EXPECT_EQ(unused->m_dAngleThreshold[1], high);
  EXPECT_EQ(unused->m_dNormal[1], 1);
  EXPECT_EQ(unused->m_nOffset[0], 0);

  // Aligned to a given group, use or not.
  view->AutoAlignROIDisk(tg, 0, unused);
  EXPECT_EQ(normal.count(), 1);
}

TEST_F(TrackViewROIEditTest, DetachingAnROIAsksBeforeDeletingTheFirstGroupThatUsesIt)
{
  // The disk is still the current ROI, so a second group now filters by it as well.
  view->TrackNewFromROI();
  TrackGroup* second = view->GetCurrentTrackGroup();
  ScriptedPrompt prompt;
  QSignalSpy deleted(view.get(), &TrackView::TrackGroupDeleted);

  prompt.questionAnswer = QMessageBox::No;
  // Refusing makes the call return false and leaves both groups in place.
  EXPECT_FALSE(view->DetachROIFromTrackGroups(disk));
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_EQ(prompt.asked[0].title, "Delete ROI");
  EXPECT_EQ(deleted.count(), 0);

  // Read now because the group is destroyed by the call, after which only its identifier can be
  // compared.
  const int firstID = tg->GetID();
  prompt.questionAnswer = QMessageBox::Yes;
  EXPECT_TRUE(view->DetachROIFromTrackGroups(disk));
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.first().at(1).toInt(), firstID) << "the first group (destroyed by now)";
  EXPECT_EQ(view->GetTrackGroups(), QList<TrackGroup*>{second}) << "later groups stay";
}

} // namespace
