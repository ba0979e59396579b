// The 3-D view's scene objects: identifiers, look-ups, current objects, adding and deleting.

#include "FilterHandOver.h"
#include "ROI.h"
#include "SceneObjectData.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <QAction>
#include <QApplication>

#include <cstdlib>

namespace
{

// Checks how the 3-D view keeps its groups, ROIs, images and segmentations: which identifier a new
// object gets, which object is current after an addition or deletion, and which signals report it.
// The scene has 20 voxels of 1 mm along each axis and three tracks along x, far enough apart for a
// small sphere to meet just one. Objects come from the view's own Initialize calls and become part
// of the scene only when added, which also makes them current. Deleted objects are afterwards told
// apart by identifiers or by bare pointer comparison, since they can no longer be read.
class TrackViewTest : public AttachedViewTest
{
protected:
  TrackViewTest()
      : AttachedViewTest(20, 20, 20, 1, 1, 1,
                         {LineX(2.5f, 2.5f, 0.5f, 18.5f), LineX(10.5f, 10.5f, 0.5f, 18.5f),
                          LineX(17.5f, 17.5f, 0.5f, 9.5f)})
  {
  }

  // A sphere ROI at the voxel, added and made current.
  ROI* AddSphere(int x, int y, int z)
  {
    // The raw pointer belongs to the caller until AddROI passes it to the view.
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(x, y, z, 2);
    view->AddROI(roi, false);
    return roi;
  }
};

TEST(TrackViewIDs, PreferredIdentifierIsTakenOnlyWhenFree)
{
  const int dim[3] = {2, 2, 2};
  const float voxel[3] = {1, 1, 1};
  SceneObjectData a(dim, voxel), b(dim, voxel);
  a.SetID(3);
  b.SetID(7);
  const QList<SceneObjectData*> list{&a, &b};

  EXPECT_EQ(TrackView::AssignObjectID(list, 5), 5);
  // A taken preference falls back on random numbers, so a single draw could miss a clash by luck;
  // twenty make the check firmer.
  for (int round = 0; round < 20; ++round)
  {
    const int id = TrackView::AssignObjectID(list, 7);
    EXPECT_NE(id, 3);
    EXPECT_NE(id, 7);
    EXPECT_GE(id, 0);
  }
  // Without a preference the generator is always asked.
  std::srand(11);
  // Replays what the view should do: take the first number of the seeded sequence that is neither
  // 3 nor 7. Seeding again with 11 lets the call below walk the same sequence, so the result must
  // match exactly.
  int expected = std::rand();
  while (expected == 3 || expected == 7)
    expected = std::rand();
  std::srand(11);
  EXPECT_EQ(TrackView::AssignObjectID(list, -1), expected);
}

TEST_F(TrackViewTest, GroupWinsOverROIWithTheSameIdentifier)
{
  TrackGroup* tg = AddGroup("g");
  ROI* roi = AddSphere(5, 5, 5);
  tg->SetID(42);
  roi->SetID(42);
  // Groups and ROIs may share an identifier. The general look-up prefers the group, while the
  // look-ups by kind each find their own object.
  EXPECT_EQ(view->GetSceneObject(42), tg);
  EXPECT_EQ(view->GetROI(42), roi);
  EXPECT_EQ(view->GetTrackGroup(42), tg);
  EXPECT_EQ(view->GetSceneObject(43), nullptr);
  EXPECT_EQ(view->GetROIIndex(roi), 0);
  EXPECT_EQ(view->GetROIIndex(nullptr), -1);
}

TEST_F(TrackViewTest, IdentifiersAreUniqueWithinTheirKindOnly)
{
  TrackGroup* first = AddGroup("a");
  TrackGroup* second = AddGroup("b");
  EXPECT_NE(first->GetID(), second->GetID());
  ROI* roi = AddSphere(5, 5, 5);
  roi->SetID(1);
  first->SetID(2);
  EXPECT_EQ(view->AssignROIID(2), 2) << "a group's identifier is free among the ROIs";
  EXPECT_NE(view->AssignTrackGroupID(2), 2);
  // Within one kind the number is taken: the ROI already has 1, so another is drawn.
  EXPECT_NE(view->AssignROIID(1), 1);
}

TEST_F(TrackViewTest, SetCurrentROIFollowsTheCurrentObjectRule)
{
  ROI* a = AddSphere(5, 5, 5);
  ROI* b = AddSphere(8, 8, 8);
  ASSERT_EQ(view->GetCurrentROI(), b);
  QSignalSpy selected(view.get(), &TrackView::ROISelected);
  // The change is announced in two forms, with the ROI and with a bool that says whether there is
  // one; both are watched.
  QSignalSpy changed(view.get(), qOverload<ROI*>(&TrackView::CurrentROIChanged));
  QSignalSpy changedBool(view.get(), qOverload<bool>(&TrackView::CurrentROIChanged));

  // Already current: selected only.
  EXPECT_FALSE(view->SetCurrentROI(b));
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(changed.count(), 0);

  // Not listed: nothing.
  ROI stranger(data.Doc().m_nDim, data.Doc().m_fVoxelSize);
  EXPECT_FALSE(view->SetCurrentROI(&stranger));
  EXPECT_EQ(view->GetCurrentROI(), b);
  // The one record is the reselection above; the unlisted ROI added none.
  EXPECT_EQ(changed.count() + selected.count(), 1);

  // Another listed one.
  EXPECT_TRUE(view->SetCurrentROI(a));
  ASSERT_EQ(changed.count(), 1);
  // Taking the record out lets the next step expect a count of 1 again.
  EXPECT_EQ(changed.takeFirst().at(0).value<ROI*>(), a);
  EXPECT_EQ(changedBool.takeFirst().at(0).toBool(), true);

  // Null while one is current clears it; null again does nothing.
  EXPECT_TRUE(view->SetCurrentROI(nullptr));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.takeFirst().at(0).value<ROI*>(), nullptr);
  EXPECT_EQ(changedBool.takeFirst().at(0).toBool(), false);
  EXPECT_FALSE(view->SetCurrentROI(nullptr));
  EXPECT_EQ(changed.count(), 0);
  // Still the first reselection: changing or clearing the current ROI does not emit ROISelected.
  EXPECT_EQ(selected.count(), 1);
}

TEST_F(TrackViewTest, SetCurrentTrackGroupIgnoresUnlistedGroupsAndReselects)
{
  TrackGroup* a = AddGroup("a");
  TrackGroup* b = AddGroup("b");
  ASSERT_EQ(view->GetCurrentTrackGroup(), b) << "an added group becomes current";
  QSignalSpy selected(view.get(), &TrackView::TrackGroupSelected);
  QSignalSpy changed(view.get(), qOverload<TrackGroup*>(&TrackView::CurrentTrackGroupChanged));

  EXPECT_FALSE(view->SetCurrentTrackGroup(b));
  EXPECT_EQ(selected.count(), 1);
  // Never added to the view, so the test keeps ownership and must free the group itself.
  std::unique_ptr<TrackGroup> stranger(view->InitializeNewTrackGroup());
  EXPECT_FALSE(view->SetCurrentTrackGroup(stranger.get()));
  EXPECT_TRUE(view->SetCurrentTrackGroup(a));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(view->GetCurrentTrackGroup(), a);
}

TEST_F(TrackViewTest, DeletingAGroupMakesItsSuccessorCurrent)
{
  struct Case
  {
    int current;  // index made current before the deletion
    int deleted;  // index deleted
    int expected; // index (in the original list) current afterwards; -1 none
    int groups;
  };
  // Tracing the first row: deleting g1 from g0, g1, g2 leaves g0, g2, and the group now at index 1
  // is g2, which had index 2. The current group moves even though it was not the one deleted.
  const Case cases[] = {
      {0, 1, 2, 3},  // not current: the one now at its place becomes current
      {2, 2, 1, 3},  // the last: the new last
      {1, 1, 2, 3},  // the current one in the middle
      {0, 0, -1, 1}, // the only one
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.deleted);
    // The scene outlasts a round, so the groups of the round before have to go first.
    view->DeleteAllTrackGroups();
    QList<TrackGroup*> groups;
    for (int i = 0; i < c.groups; ++i)
      groups << AddGroup(QString("g%1").arg(i));
    view->SetCurrentTrackGroup(groups[c.current]);
    TrackGroup* doomed = groups[c.deleted];
    // Read now, because the group no longer exists after DeleteTrackGroup.
    const int id = doomed->GetID();
    bool sawItOutOfTheList = false;
    QMetaObject::Connection conn = QObject::connect(view.get(), &TrackView::TrackGroupDeleted,
                                                    [&](TrackGroup* tg, int signalled)
                                                    {
                                                      // The listener demands a particular moment: the
                                                      // group has left the list but is still alive, so its
                                                      // name can be read. Deleting the object before the
                                                      // signal would make this a read of freed memory.
                                                      sawItOutOfTheList =
                                                          tg == doomed && signalled == id &&
                                                          !view->GetTrackGroups().contains(tg) &&
                                                          tg->GetName() == doomed->GetName();
                                                    });
    view->DeleteTrackGroup(doomed);
    // The lambda holds references to variables of this round. Left connected, it would write to
    // them when the next round clears the groups.
    QObject::disconnect(conn);
    EXPECT_TRUE(sawItOutOfTheList);
    // The list still holds the dangling pointer of the deleted group, but no row expects that
    // index and the others are only compared.
    EXPECT_EQ(view->GetCurrentTrackGroup(), c.expected < 0 ? nullptr : groups[c.expected]);
    EXPECT_EQ(view->GetTrackGroups().size(), c.groups - 1);
  }
}

TEST_F(TrackViewTest, DeletingAGroupRemovesTheFiltersThatReadIt)
{
  // The source shows the first track only (through a sphere on it); the dependant keeps the tracks
  // that meet the source's tracks.
  ROI* sphere = AddSphere(5, 2, 2);
  // Centred on voxel (5, 2, 2) with radius 2, the sphere reaches the track at y = z = 2.5 but not
  // those at 10.5 and 17.5.
  TrackGroup* source = AddGroup("source");
  ASSERT_TRUE(source->AddFilter(std::make_unique<TrackFilterByROI>(sphere)));
  TrackGroup* dependant = AddGroup("dependant");
  // The group takes over the filter; the returned pointer is kept only to recognise it later.
  auto* filter = HandOver(*dependant, std::make_unique<TrackFilterByTrackGroup>(source));
  ASSERT_TRUE(filter);
  // Forces the filtering now. Without it the count of shown tracks could not be relied on, and the
  // recovery to 3 after the deletion would prove nothing.
  view->MayUpdate(true);
  ASSERT_LT(dependant->m_nNumberOfShownTracks, 3);

  QList<TrackGroup*> removedFrom;
  QObject::connect(view.get(), &TrackView::TrackGroupFilterRemoved,
                   [&](TrackGroup* tg, TrackFilterByTrackGroup* f)
                   {
                     // Compares addresses without reading the filter.
                     if (f == filter)
                       removedFrom << tg;
                   });
  view->DeleteTrackGroup(source);
  EXPECT_EQ(removedFrom, QList<TrackGroup*>{dependant});
  EXPECT_TRUE(dependant->GetTrackGroupFilters().isEmpty());
  // Re-filtered without the filter: every track is back.
  EXPECT_EQ(dependant->m_nNumberOfShownTracks, 3);
  EXPECT_FALSE(dependant->FilterNeedUpdate());
}

TEST_F(TrackViewTest, DeleteAllROIsKeepsTheFilteringOnesAndMakesTheFirstKeptCurrent)
{
  ROI* free1 = AddSphere(3, 3, 3);
  ROI* used = AddSphere(10, 10, 10);
  ROI* free2 = AddSphere(15, 15, 15);
  TrackGroup* tg = AddGroup("g");
  ASSERT_TRUE(tg->AddFilter(std::make_unique<TrackFilterByROI>(used)));
  EXPECT_FALSE(view->IsROIFree(used, nullptr));
  // The second argument names a group to leave out of account: the ROI is used, but by no group
  // other than tg.
  EXPECT_TRUE(view->IsROIFree(used, tg));
  EXPECT_EQ(view->GetTrackGroup(used), tg);
  EXPECT_EQ(view->GetTrackGroup(free1), nullptr);

  // The two unused ROIs are destroyed below, so their identifiers are noted while they can be
  // read.
  const int id1 = free1->GetID(), id2 = free2->GetID();
  QSignalSpy deleted(view.get(), &TrackView::ROIDeleted);
  view->DeleteAllROIs();
  // The ROIs are gone: their identifiers tell them apart.
  ASSERT_EQ(deleted.count(), 2);
  EXPECT_EQ(deleted.at(0).at(1).toInt(), id1);
  EXPECT_EQ(deleted.at(1).at(1).toInt(), id2);
  ASSERT_EQ(view->GetROIs().size(), 1);
  EXPECT_EQ(view->GetROIs().first(), used);
  // The last ROI added was current and is deleted, so the view has to choose again from what is
  // left.
  EXPECT_EQ(view->GetCurrentROI(), used);
}

TEST_F(TrackViewTest, AddedROIIsAnnouncedMadeCurrentAndMeasured)
{
  QSignalSpy added(view.get(), &TrackView::ROIAdded);
  QSignalSpy stats(view.get(), &TrackView::ROIStatsChanged);
  ROI* roi = AddSphere(5, 5, 5);
  EXPECT_EQ(added.count(), 1);
  EXPECT_EQ(stats.count(), 1);
  EXPECT_EQ(view->GetCurrentROI(), roi);
  view->AddROI(nullptr);
  view->AddROI(roi);
  EXPECT_EQ(view->GetROIs().size(), 1) << "null and an ROI already listed are ignored";
}

TEST_F(TrackViewTest, DuplicateROIAddsACopyWithAFreshIdentifier)
{
  ROI* roi = AddSphere(5, 5, 5);
  view->DuplicateROI();
  ASSERT_EQ(view->GetROIs().size(), 2);
  ROI* copy = view->GetROIs().last();
  // A copied identifier would make look-ups by identifier ambiguous between the two ROIs.
  EXPECT_NE(copy->GetID(), roi->GetID());
  EXPECT_EQ(copy->m_nCenter[0], roi->m_nCenter[0]);
  EXPECT_EQ(view->GetCurrentROI(), copy);
}

TEST_F(TrackViewTest, SyncSliceToROIMovesSlicesForShapesOnly)
{
  ROI* sphere = AddSphere(4, 6, 8);
  view->SyncSliceToROI(sphere);
  // There is no image here: slice positions follow the ROI's centre all the same.
  EXPECT_EQ(std::vector<int>(view->GetSlices(), view->GetSlices() + 3), (std::vector<int>{4, 6, 8}));

  ROI* drawn = view->InitializeNewROI();
  drawn->SetType(ROITypeHandDraw, true);
  drawn->AddVoxel(1, 1, 1);
  view->AddROI(drawn, false);
  view->SyncSliceToROI(drawn);
  // Following the voxel at (1, 1, 1) would have given 1.
  EXPECT_EQ(view->GetSlice(0), 4) << "a hand-drawn ROI does not move the slices";

  // Lasting sync: switching on syncs at once to the current ROI.
  view->SetCurrentROI(sphere);
  // Moves the slice off the sphere's 4, so that the sync has something to put right.
  view->SetSlice(0, 0, false);
  QSignalSpy synced(view.get(), &TrackView::SliceToROISynced);
  view->SyncSliceToROI(true);
  EXPECT_EQ(view->GetSlice(0), 4);
  EXPECT_EQ(synced.count(), 1);
  view->SyncSliceToROI(true);
  EXPECT_EQ(synced.count(), 1) << "no change, no signal";
  view->SyncSliceToROI(false);
}

TEST_F(TrackViewTest, SyncSliceToROITakesTheROIOfTheSendingAction)
{
  ROI* target = AddSphere(3, 5, 7);
  AddSphere(12, 12, 12); // current
  QAction action;
  // The string form of connect selects the slot without arguments. The ROI then has to come from
  // the action that sent the signal.
  QObject::connect(&action, SIGNAL(triggered()), view.get(), SLOT(SyncSliceToROI()));

  // The action carries the ROI's address as a plain number, which the slot has to read back in the
  // same type.
  action.setData(QVariant::fromValue(qulonglong(reinterpret_cast<quintptr>(target))));
  action.trigger();
  // The target has z = 7 and the current ROI z = 12, so the slice shows which of the two was
  // taken.
  EXPECT_EQ(view->GetSlice(2), 7);

  // An address that is none of the view's ROIs counts as no data: the current ROI.
  action.setData(QVariant::fromValue(qulonglong(12345)));
  action.trigger();
  EXPECT_EQ(view->GetSlice(2), 12);
}

TEST_F(TrackViewTest, ROINewFromGridIsNamedByTheGridRule)
{
  ROI* first = view->ROINewFromGrid();
  ROI* second = view->ROINewFromGrid();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The first free number is used: the second grid finds "Grid 1" taken.
  EXPECT_EQ(first->GetName(), "Grid 1");
  EXPECT_EQ(second->GetName(), "Grid 2");
  EXPECT_EQ(first->m_nType, ROITypeFromGrid);
  EXPECT_EQ(view->GetCurrentROI(), second);
}

TEST_F(TrackViewTest, AnImageArrivalIsShownAndRemeasuresGroupsAndROIs)
{
  TrackGroup* tg = AddGroup("g");
  for (int v : {5, 10})
  {
    ROI* drawn = view->InitializeNewROI();
    drawn->SetType(ROITypeHandDraw, true);
    drawn->AddVoxel(v, v, v);
    view->AddROI(drawn, false);
  }
  ImageData* first = data.AttachImage("first");
  ImageData* second = data.AttachImage("second", 1000);
  ASSERT_NE(second, nullptr);
  QSignalSpy roiStats(view.get(), &TrackView::ROIStatsChanged);
  QSignalSpy groupStats(view.get(), &TrackView::TrackGroupStatsChanged);
  // Both images are already in the document, so emitting by hand isolates the view's answer to the
  // arrival: one statistics signal for each of the two ROIs and one for the single group.
  emit view->ImageAdded(first);
  EXPECT_EQ(view->GetCurrentImageData(), first);
  EXPECT_EQ(roiStats.count(), 2);
  EXPECT_EQ(groupStats.count(), 1);
  for (ROI* roi : view->GetROIs())
  {
    double mean = 0, sd = 0;
    // Slot 1 belongs to the second image, although the arrival announced is that of the first.
    roi->GetStats(1, &mean, &sd);
    EXPECT_GT(mean, 1000) << "one statistics slot per image of the document";
  }
  EXPECT_EQ(groupStats.at(0).at(0).value<TrackGroup*>(), tg);
}

TEST_F(TrackViewTest, SaveAllTrackGroupsWritesOneFilePerGroupInsideTheFolder)
{
  // Taken literally, the slash would point to a subfolder "a"; in the file name it becomes an
  // underscore.
  AddGroup("a/b");
  AddGroup("Track 1");
  TempDir out;
  EXPECT_TRUE(view->SaveAllTrackGroups(QString::fromStdString(out.Path()), 2));
  EXPECT_TRUE(FileExists(out.File("a_b_endpoints.nii"))) << "a name cannot lead out of the folder";
  EXPECT_TRUE(FileExists(out.File("Track 1_endpoints.nii")));
  EXPECT_TRUE(view->SaveAllTrackGroups(QString::fromStdString(out.Path()), 0));
  EXPECT_TRUE(FileExists(out.File("Track 1.trk")));
  // 3 is not a kind of output: the call reports failure, and no file with the bare group name is
  // left behind.
  EXPECT_FALSE(view->SaveAllTrackGroups(QString::fromStdString(out.Path()), 3));
  EXPECT_FALSE(FileExists(out.File("Track 1")));
}

TEST_F(TrackViewTest, SaveAllTrackGroupsStopsAtTheFirstFailureWithAWarning)
{
  AddGroup("g");
  // The warning box is modal: close it as soon as it shows.
  QTimer closer;
  int closed = 0;
  // A modal box runs its own event loop inside SaveAllTrackGroups, so the call cannot return until
  // the box closes. The timer fires within that loop, which is why it is started before the call.
  QObject::connect(&closer, &QTimer::timeout,
                   [&]()
                   {
                     if (QWidget* box = QApplication::activeModalWidget())
                     {
                       box->close();
                       ++closed;
                     }
                   });
  closer.start(10);
  EXPECT_FALSE(view->SaveAllTrackGroups(QStringLiteral("/nonexistent-folder/x"), 1));
  // Exactly one warning: a second box would have been closed and counted as well.
  EXPECT_EQ(closed, 1);
}

TEST_F(TrackViewTest, DeletingASegmentationMakesItsNeighbourCurrent)
{
  int dim[3] = {20, 20, 20};
  float voxel[3] = {1, 1, 1};
  for (int i = 0; i < 3; ++i)
  {
    auto* seg = new Segmentation(dim, voxel);
    seg->SetID(i);
    // Goes straight into the view's list, so no signal is emitted and no current segmentation is
    // chosen. The view deletes the objects later.
    view->m_listSegmentations.append(seg);
  }
  // The pointers are taken before the deletion shifts the indices.
  Segmentation* second = view->GetSegmentations()[1];
  Segmentation* third = view->GetSegmentations()[2];
  view->SetCurrentSegmentation(second);
  QSignalSpy deleted(view.get(), &TrackView::SegmentationDeleted);
  // Without an argument the current segmentation goes. The one that moves up to its index, the
  // third, takes its place.
  view->DeleteSegmentation();
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.at(0).at(1).toInt(), 1);
  EXPECT_EQ(view->GetCurrentSegmentation(), third);
  view->DeleteAllSegmentations();
  // One signal from the single deletion and one for each of the two that remained.
  EXPECT_EQ(deleted.count(), 3);
  EXPECT_EQ(view->GetCurrentSegmentation(), nullptr);
  EXPECT_TRUE(view->GetSegmentations().isEmpty());
}

TEST_F(TrackViewTest, ADeletedROIStopsBeingALandmark)
{
  ROI* roi = AddSphere(3, 3, 3);
  view->SetCoordinateLandmark(1, roi);
  EXPECT_EQ(view->GetCoordinateLandmark(1), roi);
  // No group filters by this ROI, so it is really destroyed; a landmark that still pointed to it
  // would dangle.
  view->DeleteAllROIs();
  EXPECT_EQ(view->GetCoordinateLandmark(1), nullptr);
}

TEST_F(TrackViewTest, DestroyingTheViewAnnouncesNothing)
{
  AddGroup("g");
  AddSphere(3, 3, 3);
  int heard = 0;
  QObject listener;
  QObject::connect(view.get(), qOverload<TrackGroup*>(&TrackView::CurrentTrackGroupChanged), &listener,
                   [&]() { ++heard; });
  QObject::connect(view.get(), qOverload<ROI*>(&TrackView::CurrentROIChanged), &listener, [&]() { ++heard; });
  // The current group and ROI vanish with the view, yet neither change signal may reach a
  // listener, which could otherwise call back into a view that is half destroyed.
  view.reset();
  EXPECT_EQ(heard, 0);
}

TEST(TrackViewWithoutDocument, OperationsThatNeedADocumentDoNothing)
{
  UseTestSettings();
  ProbeView view;
  QSignalSpy slice(&view, &TrackView::SliceNumberChanged);
  QSignalSpy added(&view, &TrackView::TrackGroupAdded);
  QSignalSpy unit(&view, &TrackView::LengthUnitChanged);
  view.TrackNew();
  view.TrackNewAll();
  view.SetSlice(0, 3);
  // The value is stored for later, but LengthUnitChanged stays silent, as the sum of the counts
  // below confirms.
  view.SetLengthUnit(0);
  EXPECT_EQ(view.GetLengthUnit(), 0) << "the unit is still stored";
  // Objects are sized from the document's grid, so without one the result is null, and callers
  // have to check for it.
  EXPECT_EQ(view.InitializeNewROI(), nullptr);
  EXPECT_EQ(view.InitializeNewTrackGroup(), nullptr);
  EXPECT_EQ(view.ROINewFromGrid(), nullptr);
  int dim[3];
  float voxel[3];
  EXPECT_FALSE(view.GetVolumeInfo(dim, voxel));
  EXPECT_FALSE(view.SaveAllTrackGroups(QStringLiteral("/tmp"), 0));
  EXPECT_TRUE(view.GetLutScalarList().isEmpty());
  EXPECT_EQ(slice.count() + added.count() + unit.count(), 0);
  view.UpdateView();
  // Updating the view is allowed without a document and leaves the renderer empty.
  EXPECT_EQ(view.GetMainRenderer()->GetViewProps()->GetNumberOfItems(), 0);
}

} // namespace
