// The vector drag of the 3-D view on screen: a disk's normal turned by the mouse, and name labels drawn
// where they are put.

#include "TrackViewFixture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <vtkCamera.h>
#include <vtkMath.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderWindowInteractor.h>

#include <cmath>

namespace
{

// Shown view with one disk, seen face on from above. The only track has four points at y = z =
// 1.5, in a corner away from the disk, so presses near the middle of the picture can meet the disk
// alone.
class TrackViewDragGui : public ShownViewTest
{
protected:
  TrackViewDragGui() : ShownViewTest({LineX(1.5f, 1.5f, 0.5f, 3.5f)}) {}

  void SetUp() override
  {
    ShownViewTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the code below could use a view that was never made.
    if (HasFatalFailure())
      return;
    data.Doc().AttachView(view.get());
    view->TrackNew();
    disk = view->InitializeNewROI();
    // Voxel indices: with 1 mm voxels the middle of voxel 10 lies at 10.5 mm, which is the point
    // the camera looks at below.
    const int centre[3] = {10, 10, 10};
    const double normal[3] = {0, 0, 1};
    disk->SetROIDisk(centre, 5, normal, 0, 90);
    view->AddROI(disk);

    // Looking down on the disk, face on.
    vtkCamera* camera = view->GetMainRenderer()->GetActiveCamera();
    camera->SetFocalPoint(10.5, 10.5, 10.5);
    camera->SetPosition(10.5, 10.5, 80);
    camera->SetViewUp(0, 1, 0);
    // The camera was moved by hand, so its near and far planes have to be fitted again. The render
    // then puts the disk on screen before a test projects points or presses on it.
    view->ResetCameraClippingRange();
    view->CommitRender();
  }
  // Delivers a mouse event to the view synchronously, so its effects can be checked on the next
  // line. As in Qt, button is the one that changed and buttons are those still held: a move passes
  // NoButton with LeftButton held, a release passes LeftButton with none held.
  void Send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
  {
    QMouseEvent event(type, pos, view->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(view.get(), &event);
  }

  // Angle in degrees between an earlier normal and the disk's present one. It works on copies,
  // because Normalize changes its argument in place.
  double AngleTo(const double* before) const
  {
    double a[3] = {before[0], before[1], before[2]},
           b[3] = {disk->m_dNormal[0], disk->m_dNormal[1], disk->m_dNormal[2]};
    vtkMath::Normalize(a);
    vtkMath::Normalize(b);
    // Rounding can push the dot product of two unit vectors just above 1, where acos gives NaN.
    return vtkMath::DegreesFromRadians(std::acos(std::min(1.0, vtkMath::Dot(a, b))));
  }

  bool InteractorEnabled() { return view->GetRenderWindow()->GetInteractor()->GetEnabled() != 0; }

  ROI* disk = nullptr;
};

TEST_F(TrackViewDragGui, TenPixelsTurnADiskThreeDegrees)
{
  // With no current ROI beforehand, the check after the press shows that the pick itself made the
  // disk current.
  view->SetCurrentROI(nullptr);
  const double before[3] = {disk->m_dNormal[0], disk->m_dNormal[1], disk->m_dNormal[2]};
  // A point on the disk 3 mm to the right of its centre.
  const QPoint press = ScreenPoint(13.5, 10.5, 10.5);
  QSignalSpy normal(view.get(), &TrackView::ROINormalChanged);

  Send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view->GetPickedVectorActor(), disk->GetActor());
  EXPECT_EQ(view->GetCurrentROI(), disk) << "the picked disk becomes current";
  EXPECT_FALSE(InteractorEnabled()) << "the camera stays while the disk turns";
  EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);

  Send(QEvent::MouseMove, press + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_NEAR(AngleTo(before), 3.0, 1e-6);
  EXPECT_EQ(normal.count(), 1);

  Send(QEvent::MouseMove, press + QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(normal.count(), 2) << "each step from the last position";
  Send(QEvent::MouseButtonRelease, press + QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view->GetPickedVectorActor(), nullptr);
  EXPECT_TRUE(InteractorEnabled());
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);

  const double turned[3] = {disk->m_dNormal[0], disk->m_dNormal[1], disk->m_dNormal[2]};
  // A move with no button held, 30 pixels further right. Had the drag gone on, it would have
  // turned the disk again.
  Send(QEvent::MouseMove, press + QPoint(40, 0), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(AngleTo(turned), 0) << "no drag after the release";
}

// Makes the same press and 10 pixel move that turn the disk by three degrees without Shift, so the
// modifier alone accounts for the unchanged normal.
TEST_F(TrackViewDragGui, AShiftPressStartsNoDrag)
{
  const double before[3] = {disk->m_dNormal[0], disk->m_dNormal[1], disk->m_dNormal[2]};
  const QPoint press = ScreenPoint(13.5, 10.5, 10.5);
  Send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(view->GetPickedVectorActor(), nullptr);
  Send(QEvent::MouseMove, press + QPoint(10, 0), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  Send(QEvent::MouseButtonRelease, press + QPoint(10, 0), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(AngleTo(before), 0);
}

TEST_F(TrackViewDragGui, APressBesideTheDiskStartsNoDrag)
{
  const double before[3] = {disk->m_dNormal[0], disk->m_dNormal[1], disk->m_dNormal[2]};
  // 9 mm from the centre in both x and y, about 12.7 mm away in the plane of the disk.
  const QPoint press = ScreenPoint(19.5, 19.5, 10.5);
  Send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view->GetPickedVectorActor(), nullptr);
  EXPECT_TRUE(InteractorEnabled());
  Send(QEvent::MouseMove, press + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, press + QPoint(10, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(AngleTo(before), 0);
}

// The helix axis of a track group goes through the same press, move and release as the disk, but
// the result lands in the group's vector and is announced by a signal of its own.
TEST_F(TrackViewDragGui, AHelixAxisIsTurnedLikeADisk)
{
  TrackGroup* tg = view->GetCurrentTrackGroup();
  ASSERT_NE(tg, nullptr);
  double centre[3] = {10, 18, 12}, vector[3] = {1, 0, 0};
  view->SetTrackGroupHelixCenter(centre, tg);
  view->SetTrackGroupHelixVector(vector, tg);
  // The colour code is set and a render made before the press, so that the axis actor is in the
  // scene when the pick looks for it.
  view->SetTrackGroupColorCode(TrackColorCodeHelixAngle, tg);
  // The disk is made current on purpose: its unchanged normal at the end shows that the drag
  // follows the picked actor and not the current ROI.
  view->SetCurrentROI(disk);
  view->CommitRender();
  QSignalSpy turned(view.get(), &TrackView::TrackGroupHelixVectorChanged);

  const QPoint press = ScreenPoint(10, 18, 12);
  Send(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(view->GetPickedVectorActor(), tg->GetHelixAxisActor());
  EXPECT_TRUE(tg->m_bHelixVectorPicked) << "drawn as picked while it turns";
  // Sideways: a turn about the view-up, which moves an axis along x.
  Send(QEvent::MouseMove, press + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
  ASSERT_EQ(turned.count(), 1);
  double v[3];
  tg->GetHelixVector(v);
  // The axis began as (1, 0, 0), so v[0] over the length is the cosine of the turn, about 0.9986
  // for three degrees.
  EXPECT_NEAR(vtkMath::DegreesFromRadians(std::acos(std::min(1.0, v[0] / vtkMath::Norm(v)))), 3.0, 1e-6);
  EXPECT_EQ(disk->m_dNormal[2], 1) << "the current ROI is not what was picked";
  Send(QEvent::MouseButtonRelease, press + QPoint(10, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(tg->m_bHelixVectorPicked);
  EXPECT_TRUE(InteractorEnabled());
}

// Near black counts as background: (7, 7, 7) does, (8, 0, 0) does not.
bool IsBackground(QRgb c)
{
  return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8;
}

TEST_F(TrackViewDragGui, ALabelIsDrawnWhereItIsPut)
{
  disk->SetName(QStringLiteral("Disk"));
  // Drawn pixels of the screen just right of and above a label position.
  auto drawnNear = [this](const QImage& image, const QPoint& at)
  {
    // Label positions are in logical pixels but the grabbed image is in device pixels, so the
    // window's edges are scaled by the ratio.
    const double ratio = view->devicePixelRatioF();
    int n = 0;
    // The window runs from 12 pixels above the point to 1 below it, and from 1 left to 20 right.
    // Image rows count downwards, so above means a smaller y.
    for (int y = int((at.y() - 12) * ratio); y <= int((at.y() + 1) * ratio); ++y)
      for (int x = int((at.x() - 1) * ratio); x <= int((at.x() + 20) * ratio); ++x)
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
          n += !IsBackground(image.pixel(x, y));
    return n;
  };
  // Projected once for both pictures, which holds because the camera does not move between them.
  // The points must be far enough apart for their windows not to overlap.
  const QPoint left = ScreenPoint(2, 17.5, 10.5), right = ScreenPoint(13, 17.5, 10.5);

  view->SetObjectAnnotationPosition(disk, 2, 17.5, 10.5, false);
  view->CommitRender();
  const QImage before = view->grabFramebuffer();
  view->SetObjectAnnotationPosition(disk, 13, 17.5, 10.5, true);
  view->CommitRender();
  const QImage after = view->grabFramebuffer();

  EXPECT_GT(drawnNear(before, left), 3);
  EXPECT_EQ(drawnNear(before, right), 0);
  EXPECT_EQ(drawnNear(after, left), 0);
  EXPECT_GT(drawnNear(after, right), 3);
}

} // namespace
