// New ROIs of the 3-D view: names, places, mask files, segmentations, deleting and renaming, and
// disks and spheres attached to a group as filters or cutters.

#include "ROI.h"
#include "ScriptedPrompt.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{

// The three sides differ so that a mix-up of axes shows: swapped indices land on another voxel,
// and half the sides gives the distinct centre (10, 15, 20).
constexpr int kDim[3] = {20, 30, 40};

// Tracks along x through the volume centre (10, 15, 20) and far from it.
std::vector<FixtureTrack> CentreTracks()
{
  // With voxels of 1 mm the first line runs through the middle of the voxels (x, 15, 20). The
  // second is 12 away in y and 17 in z, far outside the radius 2 that new shapes get.
  return {LineX(15.5f, 20.5f, 0.5f, 18.5f), LineX(3.5f, 3.5f, 0.5f, 18.5f)};
}

class TrackViewROICreationTest : public AttachedViewTest
{
protected:
  TrackViewROICreationTest() : AttachedViewTest(kDim[0], kDim[1], kDim[2], 1, 1, 1, CentreTracks()) {}

  ROI* AddNamedROI(const QString& name)
  {
    // InitializeNewROI only makes the object; it joins the view's list with AddROI, so the name is
    // already in place when the view takes it.
    ROI* roi = view->InitializeNewROI();
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  // A mask volume on the document's grid, as stored in a file: the listed file voxels hold 1. The
  // file is name + ".nii".
  std::string WriteMask(const std::string& name, const std::vector<std::array<int, 3>>& voxels)
  {
    VolumeFixtureSpec volume;
    volume.datatype = DT_FLOAT32;
    volume.dims = {kDim[0], kDim[1], kDim[2]};
    std::vector<double> values(volume.VoxelCount(), 0.0);
    for (const auto& v : voxels)
      values[size_t(v[0] + kDim[0] * (v[1] + kDim[1] * v[2]))] = 1;
    return WriteVolumeFixture(data.Dir().File(name), VolumeForm::Nii, volume, values);
  }
};

// A pointer carried by a signal, read without touching the object (it may be destroyed by now).
template <class T> T* CarriedPointer(const QVariant& v)
{
  // The variant's data is the stored pointer itself, so a single dereference yields the address
  // and the object behind it is not looked at. T must be the type the signal carried; the result
  // is good for comparing only.
  return *static_cast<T* const*>(v.constData());
}

// Counts the grid voxels with a mask value above zero, so that a test can tell a mask holding one
// voxel in the right place from one that holds others as well.
int CountMaskVoxels(const ROI* roi)
{
  int n = 0;
  const long long total = roi->GetVoxelCountOfGrid();
  for (long long i = 0; i < total; ++i)
    n += roi->GetMaskData()[i] > 0 ? 1 : 0;
  return n;
}

// Names are compared without regard to case and the number grows until no ROI has it. With "Disk
// 2", "DISK 1" the search tries 1, meets the second ROI, tries 2, starts over, meets the first and
// ends at 3. A single pass would stop at 2 and give a name twice.
TEST_F(TrackViewROICreationTest, NewROIsTakeTheLowestFreeNumberOfTheirKind)
{
  enum Kind
  {
    HandDrawn,
    Disk,
    Sphere
  };
  const struct
  {
    QStringList existing;
    Kind kind;
    const char* expected;
  } cases[] = {
      {{}, HandDrawn, "ROI 1"},
      {{"ROI 1", "roi 2"}, HandDrawn, "ROI 3"},
      {{"Sphere 2"}, Sphere, "Sphere 1"},
      // The search starts again from the first ROI after every increment.
      {{"Disk 2", "DISK 1"}, Disk, "Disk 3"},
      {{"Disk 1", "Disk 3"}, Disk, "Disk 2"},
      // Other kinds' words do not take a number away.
      {{"ROI 1", "Sphere 1"}, Disk, "Disk 1"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.expected);
    // Each case needs an empty list, because ROIs left from the case before would take numbers
    // away.
    view->DeleteAllROIs();
    ASSERT_TRUE(view->GetROIs().isEmpty());
    for (const QString& name : c.existing)
      AddNamedROI(name);
    ROI* roi = c.kind == HandDrawn ? view->ROINewHandDraw()
               : c.kind == Disk    ? view->ROINewDisk()
                                   : view->ROINewBall();
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(roi->GetName().toStdString(), c.expected);
    EXPECT_EQ(view->GetCurrentROI(), roi);
    // New ROIs go to the end of the list; the next test relies on this order to find its disk and
    // sphere.
    EXPECT_EQ(view->GetROIs().last(), roi);
  }
}

// One slice at zero is enough to send the shape to the centre on all three axes: {4, 25, 0} gives
// (10, 15, 20) and does not keep the 4 and the 25. The centre is half of each side.
TEST_F(TrackViewROICreationTest, NewShapesSitOnTheSlicesOrAtTheCentreWhenASliceIsZero)
{
  const struct
  {
    int slices[3];
    int expected[3];
  } cases[] = {
      {{5, 6, 7}, {5, 6, 7}},
      {{0, 25, 30}, {10, 15, 20}},
      {{4, 25, 0}, {10, 15, 20}},
  };
  for (const auto& c : cases)
  {
    for (int k = 0; k < 3; ++k)
      view->SetSlice(k, c.slices[k], false);
    for (ROI* roi : {view->ROINewDisk(), view->ROINewBall()})
    {
      ASSERT_NE(roi, nullptr);
      // An ROI's place is the sum of its centre and its offset, so neither field says where it is
      // on its own.
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(roi->m_nCenter[k] + roi->m_nOffset[k], c.expected[k])
            << roi->GetName().toStdString() << " axis " << k;
      EXPECT_DOUBLE_EQ(roi->m_dRadius, 2);
    }
  }
  // Each round adds a disk and then a sphere, which makes the last but one entry the newest disk.
  ROI* disk = view->GetROIs()[view->GetROIs().size() - 2];
  EXPECT_EQ(disk->m_nType, ROITypeDisk);
  EXPECT_DOUBLE_EQ(disk->m_dNormal[0], 1);
  EXPECT_DOUBLE_EQ(disk->m_dNormal[1], 0);
  EXPECT_DOUBLE_EQ(disk->m_dNormal[2], 0);
  EXPECT_DOUBLE_EQ(disk->m_dAngleThreshold[0], 0);
  // A normal along x with a window from 0 to 90 degrees are the defaults of a new disk, so the
  // angle at which a track crosses does not rule it out at first.
  EXPECT_DOUBLE_EQ(disk->m_dAngleThreshold[1], 90);
  EXPECT_EQ(view->GetROIs().last()->m_nType, ROITypeSphere);
}

TEST_F(TrackViewROICreationTest, ANewHandDrawnROICountsAsUnsavedBeforeAnythingIsPainted)
{
  // The view must start without unsaved ROIs, or the last check would say nothing about the new
  // one.
  ASSERT_FALSE(view->HasUnsavedROI());
  ROI* roi = view->ROINewHandDraw();
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->m_nType, ROITypeHandDraw);
  EXPECT_EQ(roi->m_nVoxelCount, 0);
  // The ROI is marked as modified although it holds no voxel, so the unsaved state does not depend
  // on the voxel count.
  EXPECT_TRUE(roi->m_bModified);
  EXPECT_TRUE(view->HasUnsavedROI());
}

// Each row calls one slot on a given group and follows the new ROI from the signal to the view's
// current ROI and on to the filter that the group holds. The rows for AddCutFilter show that 2
// makes a disk, while 1 and an unlisted value such as 7 make a sphere.
TEST_F(TrackViewROICreationTest, FiltersAndCuttersOnNewShapesAreAnnouncedWithTheirROI)
{
  const struct
  {
    const char* name;
    std::function<void(TrackView*, TrackGroup*)> add;
    int roiKind;
    int filterType;
    // The signal is kept as text so that one table can name either of the two signals for the same
    // kind of spy.
    const char* signal;
  } cases[] = {
      {"disk filter", [](TrackView* v, TrackGroup* g) { v->AddROIFilterDisk(g); }, ROITypeDisk,
       TrackFilterTypeROI, SIGNAL(ROIFilterAdded(TrackGroup*, ROI*))},
      {"sphere filter", [](TrackView* v, TrackGroup* g) { v->AddROIFilterBall(g); }, ROITypeSphere,
       TrackFilterTypeROI, SIGNAL(ROIFilterAdded(TrackGroup*, ROI*))},
      {"disk cutter", [](TrackView* v, TrackGroup* g) { v->AddCutFilter(g, 2); }, ROITypeDisk,
       TrackFilterTypeROICutter, SIGNAL(CutFilterAdded(TrackGroup*, ROI*))},
      {"sphere cutter", [](TrackView* v, TrackGroup* g) { v->AddCutFilter(g, 1); }, ROITypeSphere,
       TrackFilterTypeROICutter, SIGNAL(CutFilterAdded(TrackGroup*, ROI*))},
      {"sphere cutter of another kind", [](TrackView* v, TrackGroup* g) { v->AddCutFilter(g, 7); },
       ROITypeSphere, TrackFilterTypeROICutter, SIGNAL(CutFilterAdded(TrackGroup*, ROI*))},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A second group is there to show that the filter goes to the group passed in and to no other.
    TrackGroup* other = AddGroup("other");
    TrackGroup* tg = AddGroup("target");
    QSignalSpy added(view.get(), c.signal);
    c.add(view.get(), tg);
    ASSERT_EQ(added.size(), 1);
    ROI* roi = added[0][1].value<ROI*>();
    EXPECT_EQ(added[0][0].value<TrackGroup*>(), tg);
    EXPECT_EQ(roi, view->GetCurrentROI());
    EXPECT_EQ(roi->m_nType, c.roiKind);
    const QList<TrackFilter*> filters = tg->GetTrackFiltersByType(c.filterType);
    ASSERT_EQ(filters.size(), 1);
    // Both filter classes hold their ROI but are cast separately. The static_cast is right only
    // because the list above was asked for exactly this filter type.
    const ROIData* held = c.filterType == TrackFilterTypeROI
                              ? static_cast<TrackFilterByROI*>(filters[0])->GetROI()
                              : static_cast<TrackFilterByROICutter*>(filters[0])->GetROI();
    EXPECT_EQ(held, roi);
    EXPECT_TRUE(other->GetTrackFiltersByType(c.filterType).isEmpty());
    // The new filter has been applied: the group was re-filtered.
    EXPECT_FALSE(tg->FilterNeedUpdate());
  }

  // A missing group is not replaced by the current one, and no ROI is made for it.
  const int rois = view->GetROIs().size();
  QSignalSpy anyFilter(view.get(), SIGNAL(ROIFilterAdded(TrackGroup*, ROI*)));
  view->AddROIFilterDisk(nullptr);
  view->AddROIFilterBall(nullptr);
  view->AddCutFilter(nullptr, 2);
  EXPECT_EQ(view->GetROIs().size(), rois);
  EXPECT_EQ(anyFilter.size(), 0);
}

// Two uses of an ROI are treated differently: a group that filters by it blocks the deletion,
// while a group that is cut by it loses the cutter first, is filtered again and then lets the ROI
// go.
TEST_F(TrackViewROICreationTest, DeleteROIRefusesFilteringROIsAndUncutsGroupsOfCutters)
{
  TrackGroup* filtered = AddGroup("filtered");
  view->AddROIFilterBall(filtered);
  ROI* filtering = view->GetCurrentROI();

  TrackGroup* cut = AddGroup("cut");
  view->AddCutFilter(cut, 1);
  ROI* cutter = view->GetCurrentROI();
  int range[2];
  // Track 0 runs through the centre and has a cut range; track 1 lies far away and has none. The
  // later check that track 0 has lost its range needs this starting point.
  ASSERT_TRUE(cut->GetCutRange(0, range)) << "the centre track crosses the sphere";
  ASSERT_FALSE(cut->GetCutRange(1, range));

  // The spies start after both groups are set up, so they record only what the deletions cause.
  QSignalSpy deleted(view.get(), SIGNAL(ROIDeleted(ROI*, int)));
  QSignalSpy uncut(view.get(), SIGNAL(CutFilterRemoved(TrackGroup*, ROI*)));

  // An ROI that a group filters by stays, silently.
  view->DeleteROI(filtering, true);
  EXPECT_TRUE(view->GetROIs().contains(filtering));
  EXPECT_EQ(deleted.size(), 0);

  // A cutter does not keep its ROI: the cutter goes first and the group is whole again.
  const int id = cutter->GetID();
  // The ROI may be destroyed by this call. The checks below therefore compare its address and the
  // identifier read beforehand, and do not use the object again.
  view->DeleteROI(cutter, true);
  EXPECT_FALSE(view->GetROIs().contains(cutter));
  ASSERT_EQ(uncut.size(), 1);
  EXPECT_EQ(uncut[0][0].value<TrackGroup*>(), cut);
  EXPECT_EQ(CarriedPointer<ROI>(uncut[0][1]), cutter);
  ASSERT_EQ(deleted.size(), 1);
  EXPECT_EQ(deleted[0][1].toInt(), id);
  EXPECT_TRUE(cut->GetTrackFiltersByType(TrackFilterTypeROICutter).isEmpty());
  EXPECT_FALSE(cut->FilterNeedUpdate());
  EXPECT_FALSE(cut->GetCutRange(0, range));
}

TEST_F(TrackViewROICreationTest, DeleteAllROIsAlsoUncutsGroups)
{
  TrackGroup* cut = AddGroup("cut");
  view->AddCutFilter(cut, 2);
  view->AddCutFilter(cut, 1);
  int range[2];
  ASSERT_TRUE(cut->GetCutRange(0, range));

  QSignalSpy uncut(view.get(), SIGNAL(CutFilterRemoved(TrackGroup*, ROI*)));
  view->DeleteAllROIs();
  EXPECT_TRUE(view->GetROIs().isEmpty());
  // The group has a disk cutter and a sphere cutter, and each one removed is announced separately.
  EXPECT_EQ(uncut.size(), 2);
  EXPECT_TRUE(cut->GetTrackFiltersByType(TrackFilterTypeROICutter).isEmpty());
  EXPECT_FALSE(cut->GetCutRange(0, range));
}

// The current ROI follows the list position. Deleting a at place 0 of (a, b, c) moves b to place
// 0; deleting c at place 1 of (b, c) leaves nothing there, so the new last one, b, is taken.
TEST_F(TrackViewROICreationTest, DeletingAnROIMakesTheOneAtItsPlaceCurrent)
{
  ROI* a = AddNamedROI("a");
  ROI* b = AddNamedROI("b");
  ROI* c = AddNamedROI("c");

  view->DeleteROI(a, true);
  EXPECT_EQ(view->GetCurrentROI(), b);
  view->DeleteROI(c, true);
  EXPECT_EQ(view->GetCurrentROI(), b) << "the last one gone: the new last one";
  view->SetCurrentROI(b);
  // A null ROI stands for the current one, so this call deletes b and empties the list.
  view->DeleteROI(nullptr, true);
  EXPECT_TRUE(view->GetROIs().isEmpty());
  EXPECT_EQ(view->GetCurrentROI(), nullptr);
}

TEST_F(TrackViewROICreationTest, SetROINameAnnouncesOnlyAChange)
{
  ROI* roi = AddNamedROI("Sphere 1");
  QSignalSpy changed(view.get(), SIGNAL(ROINameChanged(ROI*, QString)));
  QSignalSpy own(roi, &SceneObjectData::NameChanged);

  // Without an ROI argument the name goes to the current one, the ROI just added. It already has
  // this name, so neither spy may record anything.
  view->SetROIName("Sphere 1");
  EXPECT_EQ(changed.size(), 0);
  // Here case matters, unlike in the search for a free number, where "roi 2" takes the 2 from "ROI
  // 2".
  view->SetROIName("sphere 1", roi);
  ASSERT_EQ(changed.size(), 1) << "names differ by case";
  EXPECT_EQ(changed[0][1].toString(), QString("sphere 1"));
  EXPECT_EQ(own.size(), 1);
  EXPECT_EQ(roi->GetName(), QString("sphere 1"));
}

// Files load in the order in which the dialog returns them. The good one before the failure stays
// in the view, the one after it is not loaded, and the call returns false although an ROI was
// added.
TEST_F(TrackViewROICreationTest, LoadROIStopsAtTheFirstFileThatFails)
{
  const std::string first = WriteMask("left", {{{2, 3, 4}}});
  const std::string bad = data.Dir().File("broken.nii");
  ASSERT_TRUE(WriteWholeFile(bad, "not a volume"));
  const std::string third = WriteMask("right", {{{5, 5, 5}}});

  ScriptedPrompt prompt;
  prompt.fileListAnswers << QStringList{QString::fromStdString(first), QString::fromStdString(bad),
                                        QString::fromStdString(third)};
  QSignalSpy added(view.get(), SIGNAL(ROIAdded(ROI*)));
  EXPECT_FALSE(view->LoadROI());

  ASSERT_EQ(prompt.Of("openfiles").size(), 1);
  EXPECT_EQ(prompt.Of("openfiles")[0].title, QString("Open"));
  EXPECT_EQ(prompt.Of("openfiles")[0].text, QString("ROI Files (*.hdr *.nii *.nii.gz)"));
  const QList<ScriptedPrompt::Record> boxes = prompt.Of("information");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].title, QString("Load ROI"));
  EXPECT_EQ(boxes[0].text, "Can not load ROI from " + QString::fromStdString(bad));

  ASSERT_EQ(added.size(), 1);
  // QList's value() returns null for a missing entry, so an empty list is caught by the next check
  // and does not end in an access out of range.
  ROI* roi = view->GetROIs().value(0);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->GetName(), QString("left"));
  EXPECT_EQ(roi->m_nType, ROITypeFromImage);
  const int voxel[3] = {2, 3, 4};
  EXPECT_TRUE(roi->IsVoxelIn(voxel));
  EXPECT_EQ(CountMaskVoxels(roi), 1);
  const QString folder = QFileInfo(QString::fromStdString(first)).absolutePath();
  // The folder is remembered even though the call as a whole failed; the second dialog below
  // starts from it.
  EXPECT_EQ(view->GetROILastDir(), folder);

  // Without a main window the dialog starts in the current folder, or in the last ROI folder when
  // that lies inside it.
  EXPECT_EQ(prompt.Of("openfiles")[0].dir, QDir::currentPath());
  // The working folder belongs to the whole process. It is put back before the next assertion, so
  // that a failure there cannot leave later tests running in another folder.
  const QString working = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(folder).absolutePath()));
  // No file list is queued any more, so this dialog ends as a cancelled one; only its starting
  // folder is of interest.
  view->LoadROI();
  QDir::setCurrent(working);
  ASSERT_EQ(prompt.Of("openfiles").size(), 2);
  EXPECT_EQ(prompt.Of("openfiles")[1].dir, folder);
}

TEST_F(TrackViewROICreationTest, LoadROICancelledOrWithoutDocumentLoadsNothing)
{
  ScriptedPrompt prompt;
  // No answer is queued, which the prompt treats as cancelling the dialog.
  EXPECT_FALSE(view->LoadROI());
  EXPECT_EQ(prompt.Of("openfiles").size(), 1);
  view->TrackNewFromROI2();
  EXPECT_TRUE(view->GetROIs().isEmpty());
  EXPECT_TRUE(view->GetTrackGroups().isEmpty());

  data.Doc().DetachAllViews();
  // A file is ready this time, so the refusal cannot come from a cancelled dialog. The count of
  // two is made up of the first LoadROI and TrackNewFromROI2; the call without a document adds
  // none.
  prompt.fileListAnswers << QStringList{QString::fromStdString(WriteMask("m", {{{1, 1, 1}}}))};
  EXPECT_FALSE(view->LoadROI());
  EXPECT_EQ(prompt.Of("openfiles").size(), 2) << "no dialog without a document";
  EXPECT_TRUE(view->GetROIs().isEmpty());
}

TEST_F(TrackViewROICreationTest, TrackNewFromROI2MakesAGroupThroughTheLoadedMask)
{
  ScriptedPrompt prompt;
  prompt.fileListAnswers << QStringList{QString::fromStdString(WriteMask("centre", {{{10, 15, 20}}}))};
  view->TrackNewFromROI2();
  ASSERT_EQ(view->GetTrackGroups().size(), 1);
  TrackGroup* tg = view->GetCurrentTrackGroup();
  ASSERT_EQ(tg->GetROIFilters().size(), 1);
  EXPECT_EQ(tg->GetROIFilters()[0]->GetROI(), view->GetCurrentROI());
  // The mask holds the single voxel (10, 15, 20), which only the first of the two tracks enters.
  EXPECT_EQ(tg->m_nNumberOfShownTracks, 1);
}

// Each slot makes a shape and a group that filters by it, so groups and ROIs lie in the same
// order: place 0 belongs to the disk, place 1 to the sphere.
TEST_F(TrackViewROICreationTest, ShapeSlotsMakeAGroupThroughTheNewShape)
{
  view->TrackNewFromROIDisk();
  view->TrackNewFromROIBall();
  ASSERT_EQ(view->GetTrackGroups().size(), 2);
  const int kinds[2] = {ROITypeDisk, ROITypeSphere};
  for (int i = 0; i < 2; ++i)
  {
    TrackGroup* tg = view->GetTrackGroups()[i];
    ASSERT_EQ(tg->GetROIFilters().size(), 1);
    EXPECT_EQ(tg->GetROIFilters()[0]->GetROI(), view->GetROIs()[i]);
    EXPECT_EQ(view->GetROIs()[i]->m_nType, kinds[i]);
    EXPECT_EQ(tg->m_nNumberOfShownTracks, 1) << "only the centre track";
  }
}

TEST_F(TrackViewROICreationTest, LoadSegmentationNamesAddsAndAnnouncesIt)
{
  VolumeFixtureSpec volume;
  volume.dims = {kDim[0], kDim[1], kDim[2]};
  std::vector<double> labels(volume.VoxelCount(), 0.0);
  // The label sits on the centre voxel, stored at 10 + 20 * (15 + 30 * 20) = 12310.
  labels[size_t(10 + kDim[0] * (15 + kDim[1] * 20))] = 7;
  const std::string path =
      WriteVolumeFixture(data.Dir().File("aseg.labels"), VolumeForm::NiiGz, volume, labels);
  ASSERT_FALSE(path.empty());

  QSignalSpy loaded(view.get(), SIGNAL(SegmentationLoaded(Segmentation*)));
  QSignalSpy current(view.get(), SIGNAL(CurrentSegmentationChanged(Segmentation*)));
  // LoadSegmentation takes a plain char pointer. The encoded name is held in a variable because
  // constData() is valid only as long as its byte array.
  const QByteArray missing = QFile::encodeName(QString::fromStdString(data.Dir().File("missing.nii")));
  EXPECT_FALSE(view->LoadSegmentation(missing.constData(), nullptr));
  EXPECT_TRUE(view->GetSegmentations().isEmpty());
  EXPECT_EQ(loaded.size(), 0);

  const QByteArray file = QFile::encodeName(QString::fromStdString(path));
  ASSERT_TRUE(view->LoadSegmentation(file.constData(), nullptr));
  ASSERT_EQ(view->GetSegmentations().size(), 1);
  Segmentation* seg = view->GetSegmentations()[0];
  EXPECT_EQ(seg->GetName(), QString("aseg")) << "the name stops at the first dot";
  EXPECT_EQ(view->GetCurrentSegmentation(), seg);
  ASSERT_EQ(loaded.size(), 1);
  EXPECT_EQ(loaded[0][0].value<Segmentation*>(), seg);
  // The spy has been listening since before the failed attempt, so one signal in total also means
  // that the missing file did not announce a change.
  EXPECT_EQ(current.size(), 1);

  // A second one gets an identifier of its own.
  ASSERT_TRUE(view->LoadSegmentation(file.constData(), nullptr));
  EXPECT_NE(view->GetSegmentations()[1]->GetID(), seg->GetID());
}

// A document whose track file was written in another voxel order: its mask files are stored in that
// order too and must land on the same LPS voxels as the tracks, with the ROI's centre on its voxel. A
// permuted order stores the mask on a grid whose sides are those of the LPS grid in another order.
TEST(TrackViewLoadROIOrder, AMaskInTheTrackFilesVoxelOrderIsMappedToLPS)
{
  UseTestSettings();
  // Each row gives the LPS place of the file voxel (1, 2, 3). A reversed axis counts from the far
  // end, so RAS gives x = 19 - 1 = 18 and y = 29 - 2 = 27. In PIR the file's x runs along y, its y
  // against z and its z against x: the LPS grid is 40 x 20 x 30 and the voxel becomes (36, 1, 27).
  const struct
  {
    const char* order;
    int expected[3];
  } cases[] = {
      {"LPS", {1, 2, 3}},
      {"RAS", {kDim[0] - 2, kDim[1] - 3, 3}},
      {"LAS", {1, kDim[1] - 3, 3}},
      {"PIR", {kDim[2] - 4, 1, kDim[1] - 3}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.order);
    TempDir dir;
    TrackDoc doc;
    const TRACK_HEADER h = MakeTrackHeader(kDim[0], kDim[1], kDim[2], 1, 1, 1, 0, 0, c.order);
    ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), h, CentreTracks()));
    ASSERT_EQ(LoadTrackFile(doc, dir.File("tracks.trk")), 0);
    ProbeView view;
    doc.AttachView(&view);

    VolumeFixtureSpec volume;
    volume.datatype = DT_FLOAT32;
    volume.dims = {kDim[0], kDim[1], kDim[2]};
    std::vector<double> values(volume.VoxelCount(), 0.0);
    // The three indices differ and lie off the centre, so that flips and swaps lead to different
    // voxels. The value is stored at 1 + 20 * (2 + 30 * 3) = 1841.
    values[size_t(1 + kDim[0] * (2 + kDim[1] * 3))] = 1;
    const std::string mask = WriteVolumeFixture(dir.File("mask"), VolumeForm::Nii, volume, values);

    ScriptedPrompt prompt;
    prompt.fileListAnswers << QStringList{QString::fromStdString(mask)};
    ASSERT_TRUE(view.LoadROI());
    ROI* roi = view.GetCurrentROI();
    ASSERT_NE(roi, nullptr);
    EXPECT_TRUE(roi->IsVoxelIn(c.expected));
    EXPECT_EQ(CountMaskVoxels(roi), 1);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(roi->m_nCenter[k] + roi->m_nOffset[k], c.expected[k]) << "centre, axis " << k;
    EXPECT_EQ(roi->GetName(), QString("mask"));
    // Locals are destroyed in reverse order, the view before the document, so the document has to
    // let go of the view first.
    doc.DetachAllViews();
  }
}

} // namespace
