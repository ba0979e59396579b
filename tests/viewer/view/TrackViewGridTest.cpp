/*
 * Checks how the 3-D view makes, draws, filters and deletes grid groups, and how it keeps its
 * single ODF object. Each fixture test starts from a small document written to disk, with three
 * crossing tracks and two grid elements, loaded and then attached to a view that counts renders
 * without drawing. Results are therefore read from the renderer's actor list, from signal spies
 * and from element masks, not from pixels. Filter changes take effect through the event loop, so a
 * mask is read only after waiting for the queued work.
 */
#include "GridFilterByROI.h"
#include "GridFilterBySlice.h"
#include "GridFixtures.h"
#include "GridGroup.h"
#include "OdfData.h"
#include "OdfFixtures.h"
#include "OdfObject.h"
#include "TrackViewFixture.h"

#include <vtkImageData.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// A 10^3 grid of 1 mm voxels; three straight tracks crossing at (5.5, 5.5, 5.5).
std::vector<FixtureTrack> CrossingTracks()
{
  // Makes a track along one axis with the other two coordinates held at 5.5. It has eight points,
  // from 1.5 to 8.5, and the small margin in the loop test keeps the last one in despite float
  // rounding.
  auto line = [](int axis)
  {
    FixtureTrack t;
    for (float v = 1.5f; v <= 8.5f + 1e-4f; v += 1)
    {
      float p[3] = {5.5f, 5.5f, 5.5f};
      p[axis] = v;
      t.points.insert(t.points.end(), p, p + 3);
    }
    return t;
  };
  // The order sets the track indices that the grid elements refer to: 0 runs along x, 1 along y
  // and 2 along z.
  return {line(0), line(1), line(2)};
}

// Builds one grid record at a centre in millimetres. Only the first track list is filled; whatever
// is not set here keeps the defaults of GridRecordSpec.
GridRecordSpec Element(float x, float y, float z, std::vector<int32_t> tracks)
{
  GridRecordSpec r;
  r.centre[0] = x;
  r.centre[1] = y;
  r.centre[2] = z;
  r.boundary[0] = 0;
  r.boundary[1] = 1;
  r.lists[0] = std::move(tracks);
  return r;
}

bool Contains(vtkRenderer* renderer, vtkProp* prop)
{
  const std::vector<vtkActor*> actors = ActorsOf(renderer);
  return std::find(actors.begin(), actors.end(), prop) != actors.end();
}

// Place of the prop among the renderer's actors, or -1 if it is not there. Tests compare places to
// check the order in which the view adds its objects.
int IndexOf(vtkRenderer* renderer, vtkProp* prop)
{
  const std::vector<vtkActor*> actors = ActorsOf(renderer);
  const auto it = std::find(actors.begin(), actors.end(), prop);
  return it == actors.end() ? -1 : int(it - actors.begin());
}

// Actors whose bounds are the box (within 1e-4).
int CountActorsWithBounds(vtkRenderer* renderer, const double* box)
{
  int n = 0;
  for (vtkActor* actor : ActorsOf(renderer))
  {
    const double* b = actor->GetBounds();
    // An actor may have no bounds. Starting from false then keeps the loop from reading through a
    // null pointer, and the actor is not counted.
    bool same = b != nullptr;
    for (int k = 0; same && k < 6; ++k)
      same = std::fabs(b[k] - box[k]) < 1e-4;
    n += same ? 1 : 0;
  }
  return n;
}

// Two grid elements beside the tracks' crossing: one at voxel 2 along x, one at voxel 7.
class TrackViewGridTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The spies below name their signals as strings, so these pointer types must be known to the
    // meta-type system before a spy can record them. UseTestSettings registers the other types.
    qRegisterMetaType<GridGroup*>();
    qRegisterMetaType<OdfObject*>();
    UseTestSettings();
    const std::string trk = m_dir.File("tracks.trk");
    ASSERT_TRUE(WriteTrackFile(trk, MakeTrackHeader(10, 10, 10, 1, 1, 1), CrossingTracks()));
    // The grid file has to be in place before the track file is loaded: its path is never passed
    // on, and the load finds it beside the tracks under the same base name. The element count
    // checked below confirms this.
    ASSERT_TRUE(WriteWholeFile(
        m_dir.File("tracks.grid"),
        GridFileBytes(GridFileSpec{}, {Element(2.5f, 5.5f, 5.5f, {2}), Element(7.5f, 5.5f, 5.5f, {0, 2})})));
    ASSERT_EQ(LoadTrackFile(m_doc, trk), 0);
    ASSERT_EQ(m_doc.m_listGridElements.size(), 2);
    m_view = std::make_unique<ProbeView>();
    m_view->SetForceRender(1);
    m_doc.AttachView(m_view.get());
  }
  // The view goes while the document it is attached to still exists.
  void TearDown() override { m_view.reset(); }

  // Writes a 10 x 10 x 10 ODF volume and loads it back. Each voxel gets the same samples, 0, 1, 2,
  // 0, 1, 2 and so on over the directions. The caller owns the result and hands the view a plain
  // pointer. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::unique_ptr<OdfData> MakeOdf(const char* name)
  {
    OdfVolumeSpec spec;
    for (int k = 0; k < 3; ++k)
    {
      spec.dim[k] = 10;
      spec.voxelSize[k] = 1;
    }
    const std::string path = m_dir.File(std::string(name) + ".nii");
    EXPECT_TRUE(
        WriteOdfVolume(path, spec, OdfSamples(spec, [](int, int, int, int j) { return float(j % 3); })));
    auto odf = std::make_unique<OdfData>(nullptr, nullptr);
    EXPECT_TRUE(odf->DoLoadFromFile(QString::fromStdString(path), QString()));
    return odf;
  }

  // The element mask of the group after the queued re-filtering ran.
  std::vector<int> Mask(GridGroup* gg)
  {
    // WaitFor runs the event loop, which lets the queued filtering happen. Read any earlier, the
    // mask could still be the one from before the change.
    EXPECT_TRUE(WaitFor([gg] { return !gg->AreFiltersChanged() && !gg->AreActorsStale(); }));
    return {gg->GetMask()[0], gg->GetMask()[1]};
  }

  // Members are destroyed in reverse order, so the folder outlives the document and the document
  // outlives the view.
  TempDir m_dir;
  TrackDoc m_doc;
  std::unique_ptr<ProbeView> m_view;
};
} // namespace

TEST_F(TrackViewGridTest, GridNewMakesANamedCurrentGroupWithThreeMiddleSlabs)
{
  QSignalSpy added(m_view.get(), SIGNAL(GridGroupAdded(GridGroup*)));
  QSignalSpy current(m_view.get(), SIGNAL(CurrentGridGroupChanged(bool)));
  m_view->GridNew();
  ASSERT_EQ(m_view->GetGridGroups().size(), 1);
  GridGroup* gg = m_view->GetGridGroups().first();
  EXPECT_EQ(gg->GetName(), QStringLiteral("Grid 1"));
  EXPECT_EQ(m_view->GetCurrentGridGroup(), gg);
  EXPECT_EQ(added.count(), 1);
  ASSERT_EQ(current.count(), 1);
  EXPECT_TRUE(current.first().first().toBool());
  // The group points at the document's own element array and holds no copy, so it depends on that
  // array staying where it is.
  EXPECT_EQ(gg->GetElements(), m_doc.m_listGridElements.data());
  EXPECT_EQ(gg->GetNumberOfElements(), 2);

  std::vector<GridFilterBySlice*> slices;
  for (GridFilter* f : gg->GetFilters())
    if (f->GetType() == GridFilter::GridFilterTypeSlice)
      slices.push_back(static_cast<GridFilterBySlice*>(f));
  ASSERT_EQ(slices.size(), 3u);
  for (int p = 0; p < 3; ++p)
  {
    EXPECT_EQ(slices[size_t(p)]->GetPlane(), p);
    // The middle of ten voxels: 10 / 2 = 5.
    EXPECT_EQ(slices[size_t(p)]->GetSlice(), 5);
    EXPECT_EQ(slices[size_t(p)]->GetThickness(), 1);
    EXPECT_EQ(slices[size_t(p)]->IsEnabled(), p == 1) << p;
  }
  // Length range: 0 to the longest element + 1, in the view's unit (millimetres).
  double th[2] = {-1, -1};
  gg->GetLengthThreshold(th);
  EXPECT_DOUBLE_EQ(th[0], 0);
  EXPECT_NEAR(th[1], m_doc.m_fMaxGridLength + 1.0, 1e-5);

  // Names are compared without case and the scan starts again after every match.
  m_view->GridNew();
  // The second group was named Grid 2 and gives that name up here. The third group then finds 1
  // taken and 2 free. The fourth finds 1 and 2 taken, meets "grid 3" despite its case, and ends at
  // 4.
  m_view->GetGridGroups()[1]->SetName(QStringLiteral("grid 3"));
  m_view->GridNew();
  m_view->GridNew();
  EXPECT_EQ(m_view->GetGridGroups()[2]->GetName(), QStringLiteral("Grid 2"));
  EXPECT_EQ(m_view->GetGridGroups()[3]->GetName(), QStringLiteral("Grid 4"));
  // A set drops duplicates, so a size of four means that all four IDs differ.
  QSet<int> ids;
  for (GridGroup* g : m_view->GetGridGroups())
    ids.insert(g->GetID());
  EXPECT_EQ(ids.size(), 4);
}

TEST_F(TrackViewGridTest, WithoutADocumentNothingIsMade)
{
  // A view of its own that is never attached; the fixture's attached view plays no part here.
  ProbeView detached;
  EXPECT_EQ(detached.InitializeNewGridGroup(), nullptr);
  detached.GridNew();
  EXPECT_TRUE(detached.GetGridGroups().isEmpty());
  // The volume loads correctly, so only the absent document can keep the object from being made.
  auto odf = MakeOdf("recon_odf");
  QSignalSpy available(&detached, SIGNAL(OdfObjectAvailable(OdfObject*)));
  detached.OnOdfDataLoaded(odf.get());
  EXPECT_EQ(detached.GetOdfObject(), nullptr);
  EXPECT_EQ(available.count(), 0);
}

// The ROI is created before the grid group, yet its actor is expected after the group's. The order
// in the renderer follows the kind of object, not the time of creation.
TEST_F(TrackViewGridTest, GridActorsAndSlabFramesReachTheRenderer)
{
  TrackGroup* tg = m_view->InitializeNewTrackGroup();
  m_view->AddTrackGroup(tg);
  ROI* roi = m_view->ROINewBall();
  ASSERT_NE(roi, nullptr);
  m_view->GridNew();
  GridGroup* gg = m_view->GetCurrentGridGroup();
  ASSERT_NE(gg, nullptr);
  ASSERT_FALSE(gg->GetActors().empty());
  m_view->UpdateProps();
  vtkRenderer* r = m_view->GetMainRenderer();
  // Tracks, then grid groups, then ROIs.
  const int gridAt = IndexOf(r, gg->GetActors().front());
  ASSERT_GE(gridAt, 0);
  EXPECT_LT(IndexOf(r, tg->GetActors().front()), gridAt);
  EXPECT_GT(IndexOf(r, roi->GetActor()), gridAt);

  // The y slab's frame: slice 5, one voxel thick, the bounds less half a voxel elsewhere.
  const double box[6] = {0.5, 9.5, 5, 6, 0.5, 9.5};
  EXPECT_EQ(CountActorsWithBounds(r, box), 1);
  GridFilterBySlice* ySlab = nullptr;
  for (GridFilter* f : gg->GetFilters())
    if (f->GetType() == GridFilter::GridFilterTypeSlice &&
        static_cast<GridFilterBySlice*>(f)->GetPlane() == 1)
      ySlab = static_cast<GridFilterBySlice*>(f);
  ASSERT_NE(ySlab, nullptr);

  struct Case
  {
    bool groupShown, enabled;
    int frame;
    int frames;
  };
  // The frame needs a shown group, an enabled slab and a frame setting other than 0. Each of the
  // first three rows breaks one of these; the last meets them all. Every row sets all three
  // values, so none depends on the row before.
  for (const Case& c :
       std::vector<Case>{{false, true, 1, 0}, {true, false, 1, 0}, {true, true, 0, 0}, {true, true, 2, 1}})
  {
    gg->Show(c.groupShown);
    ySlab->SetEnabled(c.enabled);
    ySlab->SetFrameVisibility(c.frame);
    m_view->UpdateProps();
    EXPECT_EQ(CountActorsWithBounds(r, box), c.frames) << c.groupShown << c.enabled << c.frame;
  }

  // A deleted group leaves the scene and its successor (none here) becomes current.
  QSignalSpy deleted(m_view.get(), SIGNAL(GridGroupDeleted(GridGroup*, int)));
  // Kept only to compare addresses. The actor may be gone after the deletion, so it must not be
  // used through this pointer.
  vtkActor* old = gg->GetActors().front();
  m_view->DeleteGridGroup();
  EXPECT_EQ(deleted.count(), 1);
  EXPECT_EQ(m_view->GetCurrentGridGroup(), nullptr);
  EXPECT_FALSE(Contains(r, old));
  EXPECT_EQ(CountActorsWithBounds(r, box), 0);
}

TEST_F(TrackViewGridTest, DeletingAGroupMakesTheOneAtItsPlaceCurrent)
{
  for (int i = 0; i < 3; ++i)
    m_view->GridNew();
  // A copy of the list, because the view's own list shrinks with each deletion. Removing groups[1]
  // leaves groups[0] and groups[2], so groups[2] moves into place 1 and becomes current. Removing
  // that one leaves nothing at place 1, and the last remaining group, groups[0], takes over.
  const QList<GridGroup*> groups = m_view->GetGridGroups();
  m_view->DeleteGridGroup(groups[1]);
  EXPECT_EQ(m_view->GetCurrentGridGroup(), groups[2]);
  m_view->DeleteGridGroup(groups[2]);
  EXPECT_EQ(m_view->GetCurrentGridGroup(), groups[0]);
  m_view->DeleteAllGridGroups();
  EXPECT_TRUE(m_view->GetGridGroups().isEmpty());
  EXPECT_EQ(m_view->GetCurrentGridGroup(), nullptr);
}

TEST_F(TrackViewGridTest, OdfObjectIsMadeOnceMaskedByTheImageAndShown)
{
  ImageData* image = nullptr;
  {
    VolumeFixtureSpec spec;
    spec.datatype = DT_FLOAT32;
    spec.dims = {10, 10, 10};
    spec.pixdim = {1, 1, 1};
    const std::string path = WriteVolumeFixture(m_dir.File("fa"), VolumeForm::Nii, spec,
                                                std::vector<double>(spec.VoxelCount(), 1.0));
    image = m_doc.LoadImageData(path.c_str());
  }
  ASSERT_NE(image, nullptr);
  // The image is made current before the ODF data arrives, since the new object takes its mask
  // from the current image.
  m_view->SetCurrentImageData(image);

  QSignalSpy available(m_view.get(), SIGNAL(OdfObjectAvailable(OdfObject*)));
  QSignalSpy current(m_view.get(), SIGNAL(CurrentOdfObjectChanged(bool)));
  auto first = MakeOdf("recon_odf");
  m_view->OnOdfDataLoaded(first.get());
  OdfObject* odf = m_view->GetOdfObject();
  ASSERT_NE(odf, nullptr);
  EXPECT_EQ(available.count(), 1);
  ASSERT_EQ(current.count(), 1);
  EXPECT_TRUE(current.first().first().toBool());
  // Comparing pointers shows that the mask is the image's own data and not a copy.
  EXPECT_EQ(odf->GetMaskData(), image->m_image.GetPointer());
  EXPECT_TRUE(Contains(m_view->GetMainRenderer(), odf->GetActor()));
  // The ODF glyphs come after the scene's own objects, before the colour bar.
  m_view->GridNew();
  // The grid group was made after the ODF object, so its actor has to be placed ahead of one that
  // was already in the scene.
  EXPECT_GT(IndexOf(m_view->GetMainRenderer(), odf->GetActor()),
            IndexOf(m_view->GetMainRenderer(), m_view->GetCurrentGridGroup()->GetActors().front()));

  // A later volume replaces the data of the same object, unannounced.
  auto second = MakeOdf("recon2_odf");
  m_view->OnOdfDataLoaded(second.get());
  EXPECT_EQ(m_view->GetOdfObject(), odf);
  // The object refers to the OdfData it was given, which remains owned by this test.
  EXPECT_EQ(odf->GetScalarData(), second.get());
  EXPECT_EQ(available.count(), 1);
  EXPECT_EQ(current.count(), 1);
}

TEST_F(TrackViewGridTest, CleanUpDropsTheOdfObjectAndGridGroupsAndSaysSo)
{
  auto data = MakeOdf("recon_odf");
  m_view->OnOdfDataLoaded(data.get());
  m_view->GridNew();
  m_view->GridNew();
  // The spies are made after the set-up calls, so they count only what CleanUp announces.
  QSignalSpy odfCurrent(m_view.get(), SIGNAL(CurrentOdfObjectChanged(bool)));
  QSignalSpy gridCurrent(m_view.get(), SIGNAL(CurrentGridGroupChanged(bool)));
  QSignalSpy deleted(m_view.get(), SIGNAL(GridGroupDeleted(GridGroup*, int)));
  m_view->CleanUp();
  EXPECT_EQ(m_view->GetOdfObject(), nullptr);
  ASSERT_EQ(odfCurrent.count(), 1);
  EXPECT_FALSE(odfCurrent.first().first().toBool());
  EXPECT_TRUE(m_view->GetGridGroups().isEmpty());
  EXPECT_EQ(m_view->GetCurrentGridGroup(), nullptr);
  // Two groups are dropped but the change of current group is announced once, and no deletion
  // signal is sent for either.
  ASSERT_EQ(gridCurrent.count(), 1);
  EXPECT_FALSE(gridCurrent.first().first().toBool());
  EXPECT_EQ(deleted.count(), 0);

  // Nothing left to drop: no second announcement.
  m_view->CleanUp();
  EXPECT_EQ(odfCurrent.count(), 1);
  // The next volume makes a new object.
  m_view->OnOdfDataLoaded(data.get());
  EXPECT_NE(m_view->GetOdfObject(), nullptr);
}

TEST_F(TrackViewGridTest, RoiOfAGridFilterStaysAndItsEditsRefilterTheGroup)
{
  m_view->GridNew();
  GridGroup* gg = m_view->GetCurrentGridGroup();
  // Only the ROI filter decides here.
  for (GridFilter* f : gg->GetFilters())
    if (f->GetType() == GridFilter::GridFilterTypeSlice)
      f->SetEnabled(false);
  ROI* roi = m_view->ROINewBall();
  ASSERT_NE(roi, nullptr);
  m_view->SetROIRadius(1, roi);
  // Voxel (2, 5, 5) has its middle at (2.5, 5.5, 5.5), the centre of the first element. The second
  // element lies 5 mm away, well outside a radius of 1, so the mask is 1, 0. Moving to voxel 7
  // swaps the two.
  int atFirst[3] = {2, 5, 5};
  m_view->SetROICenter(atFirst, roi);
  // The group takes ownership of the filter and returns a plain pointer to it.
  auto* filter = static_cast<GridFilterByROI*>(gg->AddFilter(std::make_unique<GridFilterByROI>(roi)));
  filter->SetTestMode(GridFilter::TestModeSeedPoint);
  EXPECT_EQ(Mask(gg), (std::vector<int>{1, 0}));

  // Moving the ROI re-filters the group through the view.
  int atSecond[3] = {7, 5, 5};
  m_view->SetROICenter(atSecond, roi);
  EXPECT_EQ(Mask(gg), (std::vector<int>{0, 1}));

  // The ROI is in use: neither deletion takes it.
  m_view->DeleteROI(roi);
  EXPECT_TRUE(m_view->GetROIs().contains(roi));
  m_view->DeleteAllROIs();
  EXPECT_TRUE(m_view->GetROIs().contains(roi));
  EXPECT_FALSE(m_view->IsROIFree(roi, nullptr));

  // Activating the group brings its ROI forward.
  ROI* other = m_view->ROINewBall();
  // The newer ball is current now, so finding the first ROI current after the trigger shows that
  // the group brought it back.
  ASSERT_EQ(m_view->GetCurrentROI(), other);
  QSignalSpy triggered(m_view.get(), SIGNAL(GridGroupTriggered(GridGroup*)));
  m_view->TriggerGridGroup(gg);
  EXPECT_EQ(m_view->GetCurrentROI(), roi);
  EXPECT_EQ(triggered.count(), 1);

  // Toggling takes the ROI out of the group's filters. Nothing uses it any more, so the same
  // DeleteROI call that had no effect above now removes it.
  gg->ToggleROIFilter(roi);
  m_view->DeleteROI(roi);
  EXPECT_FALSE(m_view->GetROIs().contains(roi));
}

TEST_F(TrackViewGridTest, MovedTrackArrayReachesGridGroups)
{
  m_view->GridNew();
  GridGroup* gg = m_view->GetCurrentGridGroup();
  const size_t bytes = sizeof(Track) * size_t(m_doc.m_nNumberOfTracks);
  // A bytewise copy: the records have a new address, but anything they point to is still shared
  // with the document's records.
  auto* moved = static_cast<Track*>(std::malloc(bytes));
  ASSERT_NE(moved, nullptr);
  std::memcpy(moved, m_doc.m_tracks, bytes);
  m_view->UpdateTrackData(moved, long(m_doc.m_nNumberOfTracks), m_doc.m_nBreakerIndex);
  EXPECT_EQ(gg->GetTracks(), moved);
  // A rebuild reads the new array: with the old records wiped it still draws every element's tracks.
  std::vector<char> saved(bytes);
  // The records are saved before they are wiped, because the document still needs them after this
  // test. From here until they are restored the test must not return early, which is why the check
  // on the points is an EXPECT.
  std::memcpy(saved.data(), m_doc.m_tracks, bytes);
  std::memset(static_cast<void*>(m_doc.m_tracks), 0, bytes);
  // Called directly, so the actors are rebuilt at once and not through the event loop.
  gg->BuildActors();
  vtkIdType points = 0;
  for (const auto& a : gg->GetActors())
    points += vtkPolyData::SafeDownCast(a->GetMapper()->GetInput())->GetNumberOfPoints();
  EXPECT_GT(points, 0);
  // The order matters: first the document's records are restored, then the view is pointed back at
  // them, and only then is the copy freed. Otherwise the group would be left with a pointer to
  // freed memory or to wiped records.
  std::memcpy(static_cast<void*>(m_doc.m_tracks), saved.data(), bytes);
  m_view->UpdateTrackData(m_doc.m_tracks, long(m_doc.m_nNumberOfTracks), m_doc.m_nBreakerIndex);
  std::free(moved);
}
