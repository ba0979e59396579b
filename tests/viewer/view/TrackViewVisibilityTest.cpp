// Visibility of ROIs and segmentations, name labels and activation of scene objects in the 3-D view.

#include "ROI.h"
#include "Segmentation.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"
#include "vtkFilledCaptionActor2D.h"

#include <vtkFollower.h>
#include <vtkPropCollection.h>

namespace
{

// Fixture that puts ROIs, segmentations and track groups into an attached view of 20 x 20 x 20
// voxels holding two tracks. The tests compare three things after each call: the object's own
// state, the signals the view sent, and the view's render counter.
class TrackViewVisibilityTest : public AttachedViewTest
{
protected:
  TrackViewVisibilityTest()
      : AttachedViewTest(20, 20, 20, 1, 1, 1,
                         {LineX(5.5f, 5.5f, 0.5f, 18.5f), LineX(10.5f, 10.5f, 0.5f, 18.5f)})
  {
  }

  // The shape is set before AddROI, so the view receives a finished ROI. Callers keep only the
  // plain pointer and never delete it.
  ROI* AddSphere(int x, int y, int z)
  {
    ROI* roi = view->InitializeNewROI();
    const int centre[3] = {x, y, z};
    roi->SetROIBall(centre, 2);
    view->AddROI(roi);
    return roi;
  }
  // Appends straight to the view's list and makes nothing current, so a test that needs a current
  // segmentation has to call SetCurrentSegmentation itself.
  Segmentation* AddSegmentation(int id)
  {
    int dim[3] = {20, 20, 20};
    float voxel[3] = {1, 1, 1};
    auto* seg = new Segmentation(dim, voxel);
    seg->SetID(id);
    view->m_listSegmentations.append(seg);
    return seg;
  }
  // A group over all tracks with ROI filters on the given ROIs, made current.
  TrackGroup* AddGroupOn(const QString& name, std::initializer_list<ROI*> rois)
  {
    TrackGroup* tg = AddGroup(name);
    // The group takes ownership of each filter, while the filter is given only a plain pointer to
    // its ROI. The list order matters: triggering a group can fall back to the ROI of its first
    // filter.
    for (ROI* roi : rois)
      tg->AddFilter(std::make_unique<TrackFilterByROI>(roi));
    view->MayUpdate();
    return tg;
  }
  // Asks whether the renderer holds the prop at all, which is separate from the prop's visibility
  // flag: a prop can be flagged visible and still be absent from the scene. IsItemPresent returns
  // an int, 0 meaning absent.
  bool InScene(vtkProp* prop) { return view->GetMainRenderer()->GetViewProps()->IsItemPresent(prop) != 0; }
};

TEST_F(TrackViewVisibilityTest, HidingAllROIsAnnouncesOnlyRealChangesAndRendersOnce)
{
  ROI* a = AddSphere(5, 5, 5);
  ROI* b = AddSphere(10, 10, 10);
  ROI* c = AddSphere(15, 15, 15);
  // Hidden before the spies exist, so this change is not counted. HideAllROIs then meets three
  // ROIs of which one is already hidden, which leaves two signals, for a and c in the order they
  // were added.
  view->ShowROI(b, false, false);
  QSignalSpy shown(view.get(), &TrackView::ROIShown);
  QSignalSpy visibility(view.get(), &TrackView::ROIVisibilityChanged);
  // Adding and hiding may have raised the counter, so it is zeroed right before the call being
  // measured.
  view->m_nRenders = 0;

  view->HideAllROIs();
  EXPECT_FALSE(a->IsVisible());
  EXPECT_FALSE(c->IsVisible());
  // An assertion that stops the test, because the next lines index into the recorded signals.
  ASSERT_EQ(shown.count(), 2);
  EXPECT_EQ(shown[0].at(0).value<ROI*>(), a);
  EXPECT_EQ(shown[1].at(0).value<ROI*>(), c);
  EXPECT_FALSE(shown[1].at(1).toBool());
  ASSERT_EQ(visibility.count(), 2);
  EXPECT_EQ(visibility[0].at(1).toInt(), 0);
  EXPECT_EQ(view->m_nRenders, 1);

  shown.clear();
  view->m_nRenders = 0;
  view->SetROIVisibility(0, b);
  EXPECT_EQ(shown.count(), 0) << "already hidden";
  EXPECT_EQ(view->m_nRenders, 0);

  view->SetCurrentROI(b);
  // Without an ROI argument the call acts on the current one, here b, as does HideROI below.
  view->SetROIVisibility(1);
  EXPECT_TRUE(b->IsVisible()) << "the current ROI";
  EXPECT_EQ(visibility.last().at(1).toInt(), 1);
  EXPECT_EQ(view->m_nRenders, 1);
  view->HideROI();
  EXPECT_FALSE(b->IsVisible());
  // All three are hidden by now, a and c by HideAllROIs and b by HideROI, so each has to be
  // switched back on.
  view->ShowAllROIs();
  EXPECT_TRUE(a->IsVisible() && b->IsVisible() && c->IsVisible());
}

TEST_F(TrackViewVisibilityTest, SegmentationsAreShownAndHiddenLikeROIs)
{
  Segmentation* first = AddSegmentation(1);
  Segmentation* second = AddSegmentation(2);
  // HideSegmentation takes no argument and works on the current segmentation, so second is hidden
  // while first stays visible.
  view->SetCurrentSegmentation(second);
  QSignalSpy shown(view.get(), &TrackView::SegmentationShown);
  QSignalSpy visibility(view.get(), &TrackView::SegmentationVisibilityChanged);

  view->HideSegmentation();
  EXPECT_FALSE(second->IsVisible());
  EXPECT_TRUE(first->IsVisible());
  view->HideSegmentation();
  EXPECT_EQ(shown.count(), 1) << "hidden already";

  view->m_nRenders = 0;
  // Only first is still visible, so the signal count rises by one, from 1 to 2, with a single
  // render.
  view->HideAllSegmentations();
  EXPECT_FALSE(first->IsVisible());
  EXPECT_EQ(shown.count(), 2);
  EXPECT_EQ(view->m_nRenders, 1);
  view->ShowAllSegmentations();
  EXPECT_TRUE(first->IsVisible() && second->IsVisible());
  // One signal per real change: second hidden, first hidden, then both shown, which makes 4. The
  // repeated hide added none.
  EXPECT_EQ(visibility.count(), 4);
  EXPECT_EQ(visibility.last().at(1).toInt(), 1);
}

TEST_F(TrackViewVisibilityTest, NameLabelsAreShownMovedAndLeaveTheSceneWithTheSwitch)
{
  // The group is there to show that the ROI label switch and the track group label switch work
  // independently.
  TrackGroup* tg = AddGroup("A");
  ROI* a = AddSphere(5, 5, 5);
  ROI* b = AddSphere(10, 10, 10);
  QSignalSpy labels(view.get(), &TrackView::ObjectAnnotationVisibilityChanged);
  view->m_nRenders = 0;

  view->HideAllROIAnnotations();
  EXPECT_FALSE(a->GetAnnotationActor()->GetVisibility());
  EXPECT_FALSE(b->GetAnnotationActor()->GetVisibility());
  EXPECT_TRUE(tg->GetAnnotationActor()->GetVisibility());
  EXPECT_TRUE(a->IsVisible()) << "the ROI itself stays";
  EXPECT_EQ(labels.count(), 2);
  EXPECT_EQ(view->m_nRenders, 1);
  view->HideAllTrackGroupAnnotations();
  EXPECT_FALSE(tg->GetAnnotationActor()->GetVisibility());
  view->ShowAllROIAnnotations();
  EXPECT_TRUE(a->GetAnnotationActor()->GetVisibility());

  QSignalSpy moved(view.get(), &TrackView::ObjectAnnotationPositionChanged);
  view->m_nRenders = 0;
  // The new position must reach both label actors, the annotation actor's position and the caption
  // actor's attachment point. In the signal the coordinates follow the object, so argument 3 is z,
  // here 5.
  view->SetObjectAnnotationPosition(a, 3, 4, 5, true);
  double p[3];
  a->GetAnnotationActor()->GetPosition(p);
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[2], 5);
  const double* attached = a->GetCaptionActor()->GetAttachmentPoint();
  EXPECT_EQ(attached[1], 4);
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.first().at(3).toDouble(), 5);
  EXPECT_EQ(view->m_nRenders, 1);

  // Without this check, finding the label absent after ShowAnnotation(0) would prove nothing.
  ASSERT_TRUE(InScene(a->GetAnnotationActor()));
  // The general switch takes the labels out of the renderer but leaves their visibility flags
  // alone, so switching it on again restores each label's own setting.
  view->ShowAnnotation(0);
  EXPECT_FALSE(InScene(a->GetAnnotationActor()));
  EXPECT_FALSE(InScene(tg->GetAnnotationActor()));
  EXPECT_TRUE(a->GetAnnotationActor()->GetVisibility()) << "its own switch stays";
  view->ShowAnnotation(1);
  EXPECT_TRUE(InScene(a->GetAnnotationActor()));
}

TEST_F(TrackViewVisibilityTest, TriggeringAGroupBringsForwardOneOfItsROIs)
{
  ROI* a = AddSphere(5, 5, 5);
  ROI* b = AddSphere(10, 10, 10);
  ROI* c = AddSphere(15, 15, 15);
  TrackGroup* tg = AddGroupOn("AB", {a, b});
  QSignalSpy triggered(view.get(), &TrackView::TrackGroupTriggered);

  // b belongs to the second filter, so it staying current shows that the first filter's ROI is not
  // simply picked every time.
  view->SetCurrentROI(b);
  view->TriggerTrackGroup(tg);
  EXPECT_EQ(view->GetCurrentROI(), b) << "one of its own stays current";
  // No filter of the group uses c, so triggering has to replace it with a.
  view->SetCurrentROI(c);
  view->TriggerTrackGroup(tg);
  EXPECT_EQ(view->GetCurrentROI(), a) << "else its first ROI filter's";
  // The signal is sent on both triggers, including the one that left the current ROI unchanged.
  EXPECT_EQ(triggered.count(), 2);

  TrackGroup* plain = AddGroup("plain");
  view->TriggerTrackGroup(plain);
  EXPECT_EQ(view->GetCurrentROI(), a) << "a group without ROI filters changes nothing";
  EXPECT_EQ(triggered.count(), 3);
}

TEST_F(TrackViewVisibilityTest, TriggeringAnROIMakesTheGroupsThatUseItCurrent)
{
  ROI* a = AddSphere(5, 5, 5);
  ROI* b = AddSphere(10, 10, 10);
  QSignalSpy triggered(view.get(), &TrackView::ROITriggered);
  view->TriggerROI(a);
  EXPECT_EQ(triggered.count(), 0) << "no current group";

  TrackGroup* first = AddGroupOn("first", {a});
  TrackGroup* second = AddGroupOn("second", {a});
  TrackGroup* other = AddGroupOn("other", {b});
  // The group added last is current and does not use a, so triggering a has to switch groups.
  ASSERT_EQ(view->GetCurrentTrackGroup(), other);
  // Created after the groups, so that making them current is not counted. The signal is
  // overloaded, hence qOverload to choose the variant carrying the group.
  QSignalSpy current(view.get(), qOverload<TrackGroup*>(&TrackView::CurrentTrackGroupChanged));
  view->TriggerROI(a);
  ASSERT_EQ(current.count(), 2) << "each user in turn";
  EXPECT_EQ(current[0].at(0).value<TrackGroup*>(), first);
  EXPECT_EQ(view->GetCurrentTrackGroup(), second) << "the last stays";
  EXPECT_EQ(triggered.count(), 1);

  // second is current and filters on a, so no group changes, yet ROITriggered is still sent and
  // its count goes from 1 to 2.
  view->TriggerROI(a);
  EXPECT_EQ(current.count(), 2) << "the current group uses it already";
  EXPECT_EQ(triggered.count(), 2);
}

TEST_F(TrackViewVisibilityTest, TriggeringASegmentationNeedsACurrentOne)
{
  Segmentation* seg = AddSegmentation(1);
  QSignalSpy triggered(view.get(), &TrackView::SegmentationTriggered);
  // The segmentation is in the view's list but not current, so no signal is sent.
  view->TriggerSegmentation(seg);
  EXPECT_EQ(triggered.count(), 0);
  view->SetCurrentSegmentation(seg);
  view->TriggerSegmentation(seg);
  // Null sends no signal even with a current segmentation, so the single one counted comes from
  // the call before.
  view->TriggerSegmentation(nullptr);
  EXPECT_EQ(triggered.count(), 1);
}

} // namespace
