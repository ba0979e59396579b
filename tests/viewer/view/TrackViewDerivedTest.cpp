// Track groups derived from other groups: copies with or without their ROIs, mean tracks, and
// renaming.

#include "ROI.h"
#include "ROIDiskTriplet.h"
#include "ScriptedPrompt.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <cmath>

namespace
{

// Two parallel tracks along x, 2 mm apart in y; their mean runs halfway between them.
std::vector<FixtureTrack> PairOfTracks()
{
  // The third track, at y and z 15.5, lies far from the other two. It separates a group through
  // the spheres, which shows two tracks, from a plain one, which shows three.
  return {LineX(5.5f, 5.5f, 0.5f, 18.5f), LineX(7.5f, 5.5f, 0.5f, 18.5f), LineX(15.5f, 15.5f, 0.5f, 18.5f)};
}

class TrackViewDerivedTest : public AttachedViewTest
{
protected:
  TrackViewDerivedTest() : AttachedViewTest(20, 20, 20, 1, 1, 1, PairOfTracks()) {}

  // A group through two spheres around the pair of tracks.
  TrackGroup* AddGroupThroughTwoSpheres()
  {
    // The spheres sit at x 4 and 12 with y 6, z 5 and radius 3, so the tracks at y 5.5 and 7.5
    // pass through both. Two ROIs rather than one let the duplication test check that each is
    // copied and that their order is kept.
    TrackGroup* tg = AddGroup("through spheres");
    for (int x : {4, 12})
    {
      ROI* roi = view->InitializeNewROI();
      roi->SetROIBall(x, 6, 5, 3);
      view->AddROI(roi, false);
      tg->AddFilter(std::unique_ptr<TrackFilter>(new TrackFilterByROI(roi)));
    }
    // Runs the new filters before returning, so callers can read the number of shown tracks
    // straight away.
    view->MayUpdate(false);
    return tg;
  }
};

TEST_F(TrackViewDerivedTest, SetTrackGroupNameAnnouncesOnlyAChange)
{
  TrackGroup* tg = AddGroup("Track 1");
  QSignalSpy changed(view.get(), SIGNAL(TrackGroupNameChanged(TrackGroup*, QString)));
  view->SetTrackGroupName("Track 1");
  EXPECT_EQ(changed.size(), 0);
  // Names are compared with case, so going from "Track 1" to "track 1" counts as a change.
  view->SetTrackGroupName("track 1", tg);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<TrackGroup*>(), tg);
  EXPECT_EQ(tg->GetName(), QString("track 1"));
}

TEST_F(TrackViewDerivedTest, DuplicateCopiesTheGroupAndAsksAboutItsROIs)
{
  // The question is asked only when the source has ROI filters, so the answer in the first row
  // goes unused.
  const struct
  {
    const char* name;
    bool withROIs;
    QMessageBox::StandardButton answer;
    int questions;
    bool roisCopied;
  } cases[] = {
      {"no ROI filters", false, QMessageBox::Yes, 0, false},
      {"ROIs copied", true, QMessageBox::Yes, 1, true},
      {"ROIs shared", true, QMessageBox::No, 1, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    view->DeleteAllTrackGroups();
    view->DeleteAllROIs();
    TrackGroup* source = c.withROIs ? AddGroupThroughTwoSpheres() : AddGroup("plain");
    // Gives the source file IDs of its own, so that the copy has something definite to take over.
    source->SetFileIDs({0});
    // The ID, the ROIs and the number of ROIs are noted before the duplication, so that changes to
    // the source can be told from differences in the copy.
    const int sourceID = source->GetID();
    const QList<ROIData*> sourceROIs = source->GetROIs();
    const int rois = view->GetROIs().size();

    // Made anew for each case, so the recorded questions belong to this duplication alone. The
    // answer has to be set before the call, as the question comes up inside it.
    ScriptedPrompt prompt;
    prompt.questionAnswer = c.answer;
    view->DuplicateTrackGroup();

    ASSERT_EQ(prompt.Of("question").size(), c.questions);
    if (c.questions)
    {
      EXPECT_EQ(prompt.Of("question")[0].title, QString("Duplicate Track Group"));
      EXPECT_EQ(prompt.Of("question")[0].text, QString("Duplicate associated ROI(s) as well?"));
    }
    ASSERT_EQ(view->GetTrackGroups().size(), 2);
    TrackGroup* copy = view->GetTrackGroups().last();
    EXPECT_EQ(view->GetCurrentTrackGroup(), copy);
    EXPECT_EQ(source->GetID(), sourceID);
    EXPECT_NE(copy->GetID(), sourceID);
    EXPECT_EQ(copy->GetFileIDs(), source->GetFileIDs());
    EXPECT_EQ(copy->m_nNumberOfShownTracks, source->m_nNumberOfShownTracks);
    EXPECT_EQ(source->GetROIs(), sourceROIs) << "the source keeps its ROIs";

    const QList<ROIData*> copyROIs = copy->GetROIs();
    ASSERT_EQ(copyROIs.size(), sourceROIs.size());
    // Copying adds one ROI for each of the source's two, while sharing leaves the view's list as
    // it was.
    EXPECT_EQ(view->GetROIs().size(), rois + (c.roisCopied ? sourceROIs.size() : 0));
    for (int i = 0; i < copyROIs.size(); ++i)
    {
      if (c.roisCopied)
      {
        // A copied ROI is a separate object that the view also lists, yet it has the same centre
        // as its source.
        EXPECT_NE(copyROIs[i], sourceROIs[i]);
        EXPECT_TRUE(view->GetROIs().contains(static_cast<ROI*>(copyROIs[i])));
        EXPECT_EQ(copyROIs[i]->m_nCenter[0], sourceROIs[i]->m_nCenter[0]);
      }
      else
      {
        EXPECT_EQ(copyROIs[i], sourceROIs[i]);
      }
    }
    if (c.roisCopied)
    {
      // The copies go to the end of the view's list, and the last of them becomes the current ROI.
      EXPECT_EQ(view->GetCurrentROI(), view->GetROIs().last());
    }
  }
}

TEST_F(TrackViewDerivedTest, EachMeanTrackGroupShowsOnlyItsOwnNewTrack)
{
  TrackGroup* pair = AddGroupThroughTwoSpheres();
  ASSERT_EQ(pair->m_nNumberOfShownTracks, 2);
  TrackGroup* plain = AddGroup("plain");
  // The index of the first track to be appended: with three tracks loaded, the two calls below
  // create tracks 3 and 4.
  const int64_t before = data.Doc().m_nNumberOfTracks;
  // Taken from an ordinary group, so the expected mean tube is five times the default, whatever
  // that is.
  const double tube = plain->m_dRadius;

  view->CreateMeanTrack(pair);
  view->CreateMeanTrack(pair);

  ASSERT_EQ(data.Doc().m_nNumberOfTracks, before + 2);
  ASSERT_EQ(view->GetTrackGroups().size(), 4);
  for (int i = 0; i < 2; ++i)
  {
    TrackGroup* mean = view->GetTrackGroups()[2 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(mean->GetName(), QString("through spheres_mean"));
    // Both mean tracks follow the same path, so a filter by place could not tell them apart. Fixed
    // membership ties each group to its own track.
    EXPECT_TRUE(mean->m_bFixedMembership);
    EXPECT_EQ(mean->GetShadingMode(), int(ShadingModeTube));
    EXPECT_DOUBLE_EQ(mean->GetRadius(), 5 * tube);
    EXPECT_EQ(mean->m_nNumberOfShownTracks, 1);
    // Mean groups and mean tracks are created in step: groups 2 and 3 own tracks 3 and 4.
    const int64_t own = before + i;
    for (int64_t t = 0; t < mean->GetNumberOfTracks(); ++t)
      EXPECT_EQ(mean->m_fWeights[t] > 0, t == own) << "track " << t;
    // Halfway between the two tracks.
    const Track& track = data.Doc().m_tracks[own];
    ASSERT_GT(track.nNumberOfPoints, 1);
    // Points are packed as x, y, z, so indices 1 and 2 are the first point's y and z: (5.5 + 7.5)
    // / 2 = 6.5, and z is 5.5 in both tracks.
    EXPECT_NEAR(track.fPoints[1], 6.5f, 1e-3);
    EXPECT_NEAR(track.fPoints[2], 5.5f, 1e-3);
  }
  EXPECT_EQ(view->GetCurrentTrackGroup(), view->GetTrackGroups().last());

  // A group that shows nothing has no mean track: nothing is appended.
  plain->SetLengthThreshold(500, 600, true);
  // The loaded tracks are 18 mm long, so a range of 500 to 600 empties the group, but only once
  // this update has run the filters again.
  view->MayUpdate(true);
  ASSERT_EQ(plain->m_nNumberOfShownTracks, 0);
  view->CreateMeanTrack(plain);
  EXPECT_EQ(data.Doc().m_nNumberOfTracks, before + 2);
  EXPECT_EQ(view->GetTrackGroups().size(), 4);
}

// The document keeps a fixed number of spare records for appended tracks; the mean track that uses
// the last of them moves the whole array, and every group must follow it.
TEST_F(TrackViewDerivedTest, MeanTracksPastTheSpareRecordsMoveEveryGroupToTheNewArray)
{
  TrackGroup* pair = AddGroupThroughTwoSpheres();
  TrackGroup* plain = AddGroup("plain");
  TrackDoc& doc = data.Doc();
  // Kept for comparing addresses only; it must not be read through once the array has moved.
  const Track* loaded = doc.m_tracks;
  // Two points, (1.5, 1.5, 1.5) and (2.5, 1.5, 1.5), which make a short track that stays outside
  // both spheres.
  const QList<float> filler{1.5f, 1.5f, 1.5f, 2.5f, 1.5f, 1.5f};
  // Fill the spare records, short of the last one, behind the view's back (the array stays put).
  while (doc.m_nNumberOfTracks + 1 < int64_t(PairOfTracks().size()) + TrackDoc::SPARE_TRACKS)
    ASSERT_TRUE(doc.AppendTrack(filler));
  // The loop stops at 3 + SPARE_TRACKS - 1 tracks, leaving exactly one spare record for the first
  // mean track.
  ASSERT_EQ(doc.m_tracks, loaded) << "the spare records are used without moving the array";

  view->CreateMeanTrack(pair); // the last spare record
  view->CreateMeanTrack(pair); // the array grows
  view->CreateMeanTrack(pair);

  for (TrackGroup* tg : view->GetTrackGroups())
    EXPECT_EQ(tg->GetTracks(), doc.m_tracks) << tg->GetName().toStdString();
  EXPECT_EQ(pair->m_nNumberOfShownTracks, 2);
  // Appended tracks do not enter existing groups by themselves: the plain group still shows the
  // three loaded ones.
  EXPECT_EQ(plain->m_nNumberOfShownTracks, 3);

  // Every group reads the moved array: re-filtering all of them finds the same tracks.
  for (TrackGroup* tg : view->GetTrackGroups())
    tg->m_bNeedRefresh = true;
  view->MayUpdate(true);
  EXPECT_GT(pair->m_fWeights[0], 0);
  EXPECT_GT(pair->m_fWeights[1], 0);
  EXPECT_EQ(pair->m_fWeights[2], 0);
  // The fillers were appended right after the three loaded tracks, so index 3 is the first of
  // them.
  EXPECT_EQ(pair->m_fWeights[3], 0) << "a filler track";
  const QList<TrackGroup*> groups = view->GetTrackGroups();
  ASSERT_EQ(groups.size(), 5);
  for (int i = 2; i < 5; ++i)
  {
    EXPECT_EQ(groups[i]->m_nNumberOfShownTracks, 1);
    // The mean tracks are the last three records: i = 2 gives the third from the end and i = 4 the
    // last one.
    const Track& own = doc.m_tracks[doc.m_nNumberOfTracks - 3 + (i - 2)];
    EXPECT_NEAR(own.fPoints[1], 6.5f, 1e-3);
  }
}

// Tracks along x: one through the volume centre (10, 15, 20), one a voxel below it in z, one far away.
class TrackViewNearTracksTest : public AttachedViewTest
{
protected:
  // Voxel centres lie half a voxel above their index, so the track at y 15.5 and z 20.5 runs
  // through the centre of voxel (10, 15, 20).
  TrackViewNearTracksTest()
      : AttachedViewTest(20, 30, 40, 1, 1, 1,
                         {LineX(15.5f, 20.5f, 0.5f, 18.5f), LineX(15.5f, 19.5f, 0.5f, 18.5f),
                          LineX(3.5f, 3.5f, 0.5f, 18.5f)})
  {
  }
};

TEST_F(TrackViewNearTracksTest, TrackNewFromTrackGroupAddsATinySphereGroupAndAGroupNearIt)
{
  QSignalSpy colour(view.get(), SIGNAL(TrackGroupColorCodeChanged(TrackGroup*, int)));
  view->TrackNewFromTrackGroup();

  ASSERT_EQ(view->GetROIs().size(), 1);
  ROI* sphere = view->GetROIs()[0];
  EXPECT_EQ(sphere->m_nType, ROITypeSphere);
  // A radius of 0.75 is shorter than the 1 mm to the neighbouring track, which keeps that track
  // out of the first group.
  EXPECT_DOUBLE_EQ(sphere->m_dRadius, 0.75);
  // With no place given, the sphere goes to the middle of the volume: 10, 15 and 20 are half of
  // 20, 30 and 40.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(sphere->m_nCenter[k] + sphere->m_nOffset[k], (k == 0 ? 10 : k == 1 ? 15 : 20));

  const QList<TrackGroup*> groups = view->GetTrackGroups();
  ASSERT_EQ(groups.size(), 2);
  TrackGroup* near = groups[0];
  TrackGroup* secondary = groups[1];
  ASSERT_EQ(near->GetROIFilters().size(), 1);
  EXPECT_EQ(near->GetROIFilters()[0]->GetROI(), sphere);
  EXPECT_EQ(near->m_nNumberOfShownTracks, 1) << "only the centre track meets the tiny sphere";
  EXPECT_DOUBLE_EQ(near->GetBrightness(), 0);
  EXPECT_EQ(near->GetShadingMode(), int(ShadingModeTube));

  EXPECT_EQ(view->GetCurrentTrackGroup(), secondary);
  EXPECT_EQ(secondary->GetName(), near->GetName() + " secondary");
  ASSERT_EQ(secondary->GetTrackGroupFilters().size(), 1);
  EXPECT_EQ(secondary->GetTrackGroupFilters()[0]->GetTrackGroup(), near);
  EXPECT_EQ(secondary->GetColorCode(), int(TrackColorCodeOdf));
  EXPECT_TRUE(secondary->IsVisible());
  // Checks only the two clear cases, the centre track and the far one; whether the track one voxel
  // below is near enough is left open.
  EXPECT_GT(secondary->m_fWeights[0], 0);
  EXPECT_EQ(secondary->m_fWeights[2], 0) << "the far track";
  // Other colour changes may be announced on the way, so only the last signal is pinned to the
  // secondary group.
  ASSERT_GE(colour.size(), 1);
  EXPECT_EQ(colour.last()[0].value<TrackGroup*>(), secondary);
  EXPECT_EQ(colour.last()[1].toInt(), int(TrackColorCodeOdf));
}

TEST_F(TrackViewNearTracksTest, DiskTripletCrossesTwoAlignedDisksAndAddsTwoTripletGroups)
{
  const struct
  {
    const char* name;
    bool fromROI;
    int centre[3];
  } cases[] = {
      {"default place", false, {10, 15, 20}},
      {"at an ROI", true, {6, 15, 20}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    view->DeleteAllTrackGroups();
    view->DeleteAllROIs();
    // Stays null in the first case, which makes the call choose the volume centre.
    ROI* place = nullptr;
    if (c.fromROI)
    {
      place = view->InitializeNewROI();
      place->SetROIBall(c.centre[0], c.centre[1], c.centre[2], 1);
      view->AddROI(place, false);
    }
    view->CreateROIDiskTriplet(place);

    const QList<ROI*> rois = view->GetROIs();
    // The ROI that gives the place stays in the list and is counted too, hence 3 instead of 2. The
    // disks are therefore taken from the end.
    ASSERT_EQ(rois.size(), c.fromROI ? 3 : 2);
    ROI* first = rois[rois.size() - 2];
    ROI* second = rois.last();
    EXPECT_EQ(first->GetName(), QString("DiskTriplet 1"));
    EXPECT_EQ(second->GetName(), QString("DiskTriplet 2"));
    for (ROI* disk : {first, second})
    {
      EXPECT_EQ(disk->m_nType, ROITypeDisk);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(disk->m_nCenter[k] + disk->m_nOffset[k], c.centre[k]) << k;
    }
    // The first disk is aligned with the tracks along x; the second stands across it and meets no
    // track, so it keeps that normal.
    EXPECT_DOUBLE_EQ(first->m_dNormal[0], 1);
    EXPECT_DOUBLE_EQ(first->m_dNormal[1], 0);
    EXPECT_DOUBLE_EQ(first->m_dNormal[2], 0);
    // The second normal is perpendicular to the first. A disk facing z lies parallel to the tracks
    // along x, so they run alongside it without crossing.
    EXPECT_DOUBLE_EQ(second->m_dNormal[0], 0);
    EXPECT_DOUBLE_EQ(second->m_dNormal[1], 0);
    EXPECT_DOUBLE_EQ(second->m_dNormal[2], 1);

    const QList<TrackGroup*> groups = view->GetTrackGroups();
    // The groups come in a fixed order: one for each disk, then one for each side of the triplet.
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0]->GetROIFilters().value(0)->GetROI(), first);
    EXPECT_EQ(groups[1]->GetROIFilters().value(0)->GetROI(), second);
    // The first disk catches the centre track and the one a voxel below it; the far track passes
    // outside.
    EXPECT_EQ(groups[0]->m_nNumberOfShownTracks, 2);
    EXPECT_EQ(groups[1]->m_nNumberOfShownTracks, 0);
    for (int selector = 0; selector < 2; ++selector)
    {
      TrackGroup* tg = groups[2 + selector];
      const QList<TrackFilter*> filters = tg->GetTrackFiltersByType(TrackFilterTypeDiskTriplet);
      ASSERT_EQ(filters.size(), 1);
      // The cast relies on the lookup by type just above, which returns disk triplet filters only.
      auto* filter = static_cast<TrackFilterByDiskTriplet*>(filters[0]);
      EXPECT_EQ(filter->m_nIndex, selector);
      ROIDiskTriplet* triplet = filter->m_pTriplet.data();
      ASSERT_NE(triplet, nullptr);
      // As a child of the view in Qt's object tree, the triplet is deleted with the view at the
      // latest.
      EXPECT_EQ(triplet->parent(), view.get());
      EXPECT_EQ(triplet->GetROI(0), first);
      EXPECT_EQ(triplet->GetROI(1), second);
      EXPECT_EQ(triplet->GetTrackGroup(0), groups[0]);
      EXPECT_EQ(triplet->GetTrackGroup(1), groups[1]);
      const QList<TrackFilterBySlice*> slices = tg->GetSliceFilters();
      ASSERT_EQ(slices.size(), 3);
      for (TrackFilterBySlice* slice : slices)
        EXPECT_FALSE(slice->m_bEnabled);
    }
    EXPECT_EQ(view->GetCurrentTrackGroup(), groups[3]);
  }
}

TEST(TrackViewDerivedWithoutDocument, DerivedGroupsNeedADocument)
{
  UseTestSettings();
  ProbeView view;
  ScriptedPrompt prompt;
  // Each call falls back on its default arguments, and with neither a document nor a current group
  // it must return without adding anything or asking a question.
  view.CreateMeanTrack();
  view.DuplicateTrackGroup();
  view.SetTrackGroupName("x");
  view.TrackNewFromTrackGroup();
  view.CreateROIDiskTriplet();
  EXPECT_TRUE(view.GetTrackGroups().isEmpty());
  EXPECT_TRUE(view.GetROIs().isEmpty());
  EXPECT_TRUE(prompt.asked.isEmpty());
}

} // namespace
