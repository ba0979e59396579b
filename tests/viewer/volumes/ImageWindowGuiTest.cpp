// The image window in a plain test window whose parent is a real main window with generated tracks and an
// image loaded through the document, so that the boards find the 3-D view as they do in the panel.

#include "ImageDrawingBoard.h"
#include "ImageScrollArea.h"
#include "ImageWindow.h"

#include "ImageData.h"
#include "MainWindow.h"
#include "ROI.h"
#include "ScriptedPrompt.h"
#include "SpinBoxSlider.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "VolumeFixtures.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr int kDim[3] = {20, 20, 10};

void ClearSettings()
{
  static TempDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder.Path()));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.Path()));
  QSettings settings;
  settings.clear();
  settings.sync();
}

// One mouse event as a person's hand makes it: the button that changed, the buttons held after it.
void Mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
  QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, mods);
  QApplication::sendEvent(w, &event);
}

// A left drag from one point to another through their middle.
void LeftDrag(QWidget* w, const QPoint& from, const QPoint& to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
  Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
  Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
  Mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
  Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
}
} // namespace

class ImageWindowGuiTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    qRegisterMetaType<ROI*>();
    ClearSettings();
    QSettings().setValue("ImageWindow/OverlayOpacity", overlayOpacity);
    if (overlayOpacity < 0)
      QSettings().remove("ImageWindow/OverlayOpacity");
    window = new MainWindow();
    holder = new QWidget(window, Qt::Window);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    panel = new ImageWindow(holder);
    layout->addWidget(panel);
    view = window->GetTrackWindow();
    panel->CreateControls();
    holder->resize(900, 420);
    holder->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(holder));
  }

  void TearDown() override
  {
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  }

  // Twenty tracks along x, one per row y = 0..19, all in the axial slice z = 5, on a 20 x 20 x 10 grid of
  // 1 mm voxels; an image on the same grid whose display range is [0, 1000].
  void LoadData()
  {
    std::vector<FixtureTrack> tracks;
    for (int y = 0; y < kDim[1]; ++y)
    {
      FixtureTrack t;
      for (int x = 0; x < kDim[0]; ++x)
        t.points.insert(t.points.end(), {x + 0.5f, y + 0.5f, 5.5f});
      tracks.push_back(t);
    }
    ASSERT_TRUE(
        WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(kDim[0], kDim[1], kDim[2], 1, 1, 1), tracks));
    window->LoadTrackFile(QString::fromStdString(dir.File("tracks.trk")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Board(2)->GetImageSize() == QSize(20, 20); }, 10000));

    VolumeFixtureSpec spec;
    spec.datatype = DT_FLOAT32;
    spec.dims = {kDim[0], kDim[1], kDim[2]};
    std::vector<double> values(spec.VoxelCount());
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = double(i % 200);
    const std::string path = WriteVolumeFixture(dir.File("dti"), VolumeForm::Nii, spec, values);
    ASSERT_FALSE(path.empty());
    image = window->GetDocument()->LoadImageData(path.c_str());
    ASSERT_NE(image, nullptr);
    image->m_dDisplayRange[0] = 0;
    image->m_dDisplayRange[1] = 1000;
    emit view->ImageAdded(image);
    ASSERT_EQ(view->GetCurrentImageData(), image);
    view->SetSlice(2, 5, true);
    ASSERT_EQ(Board(2)->GetSlice(), 5);
  }

  ImageDrawingBoard* Board(int axis) const { return panel->GetBoard(axis); }
  // The board point at the centre of an image pixel of the axial board.
  QPoint Axial(int column, int row) const { return Board(2)->ImageToBoard(QPoint(column, row)); }

  // A new empty hand-drawn ROI, current.
  ROI* NewHandDrawn()
  {
    ROI* roi = view->ROINewHandDraw();
    EXPECT_EQ(view->GetCurrentROI(), roi);
    return roi;
  }

  TrackGroup* NewGroup()
  {
    TrackGroup* tg = view->InitializeNewTrackGroup(nullptr, false);
    view->AddTrackGroup(tg);
    return tg;
  }

  double overlayOpacity = -1; // a stored overlay opacity, or none
  TempDir dir;
  ScriptedPrompt prompt;
  MainWindow* window = nullptr; // deletes itself when closed
  QWidget* holder = nullptr;
  ImageWindow* panel = nullptr;
  TrackWindow* view = nullptr;
  ImageData* image = nullptr;
};

TEST_F(ImageWindowGuiTest, AStrokeRefiltersTheGroupsOfItsROIBeforeTheReleaseReturns)
{
  LoadData();
  ROI* roi = NewHandDrawn();
  view->SetROIColor(Qt::red, roi);
  ASSERT_TRUE(panel->GetDrawAction()->isChecked()); // an empty hand-drawn ROI switches Draw on
  TrackGroup* byROI = NewGroup();
  view->ToggleROIFilter(byROI, roi);
  TrackGroup* byGroup = NewGroup();
  view->ToggleTrackGroupFilter(byGroup, byROI);
  EXPECT_EQ(byROI->m_nNumberOfShownTracks, 0);
  EXPECT_EQ(byGroup->m_nNumberOfShownTracks, 0);

  QSignalSpy edited(view, &TrackView::ROIEdited);
  // Rectangle over columns 5..9 and rows (y) 2..4: the tracks of rows 2, 3 and 4.
  LeftDrag(Board(2), Axial(5, 2), Axial(10, 5));
  EXPECT_EQ(roi->m_nVoxelCount, 15);
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(byROI->m_nNumberOfShownTracks, 3);
  EXPECT_EQ(byGroup->m_nNumberOfShownTracks, 3);
  EXPECT_TRUE(roi->m_fMask[5][2][5] > 0 && roi->m_fMask[5][4][9] > 0);
  EXPECT_FALSE(roi->m_fMask[5][5][9] > 0);

  // The overlay shows the ROI on the axial board only where it lies.
  std::vector<unsigned char> plain(20 * 20 * 4);
  image->GetRGB32Pixel(plain.data(), 2, 5);
  const QImage bare(plain.data(), 20, 20, QImage::Format_RGB32);
  const QImage& slice = Board(2)->GetSliceImage();
  EXPECT_NE(slice.pixel(5, 2), bare.pixel(5, 2));
  EXPECT_EQ(slice.pixel(5, 10), bare.pixel(5, 10));
}

TEST_F(ImageWindowGuiTest, MovingASphereRefiltersTheGroupCutByIt)
{
  LoadData();
  view->SetSlice(0, 6, false);
  view->SetSlice(1, 10, true);
  ROI* sphere = view->ROINewBall();
  ASSERT_EQ(view->GetCurrentROI(), sphere);
  ASSERT_TRUE(panel->GetMoveAction()->isChecked());
  ASSERT_FALSE(panel->GetDrawAction()->isEnabled());
  TrackGroup* cut = NewGroup();
  view->ToggleCutFilter(cut, sphere);
  int range[2];
  // The sphere of 2 mm around row 10 cuts the track of row 10, not the one of row 16.
  ASSERT_TRUE(cut->GetCutRange(10, range));
  ASSERT_FALSE(cut->GetCutRange(16, range));
  Board(2)->repaint(); // the circle tells the board that the sphere cuts this slice
  ASSERT_TRUE(Board(2)->IsROIOnSlice());

  QSignalSpy moved(view, &TrackView::ROIMoved);
  // Six rows down (a little more, since the pixel centres are truncated to whole board pixels).
  LeftDrag(Board(2), Axial(6, 10), Axial(6, 16) + QPoint(0, 2));
  EXPECT_EQ(sphere->m_nOffset[1] + sphere->m_nCenter[1], 16);
  EXPECT_GE(moved.count(), 1);
  EXPECT_FALSE(cut->GetCutRange(10, range));
  EXPECT_TRUE(cut->GetCutRange(16, range));
}

TEST_F(ImageWindowGuiTest, UndoAndRedoRestoreRefilterAndMarkTheROIModified)
{
  LoadData();
  ROI* roi = NewHandDrawn();
  TrackGroup* byROI = NewGroup();
  view->ToggleROIFilter(byROI, roi);
  LeftDrag(Board(2), Axial(5, 2), Axial(10, 5));
  LeftDrag(Board(2), Axial(5, 7), Axial(10, 8)); // row 7 too
  ASSERT_EQ(byROI->m_nNumberOfShownTracks, 4);
  ASSERT_TRUE(panel->GetUndoAction()->isEnabled());
  EXPECT_FALSE(panel->GetRedoAction()->isEnabled());

  roi->m_bModified = false; // as after a save
  panel->GetUndoAction()->trigger();
  EXPECT_EQ(roi->m_nVoxelCount, 15);
  EXPECT_EQ(byROI->m_nNumberOfShownTracks, 3);
  EXPECT_TRUE(roi->m_bModified);
  EXPECT_TRUE(panel->GetRedoAction()->isEnabled());
  panel->GetUndoAction()->trigger();
  EXPECT_EQ(roi->m_nVoxelCount, 0);
  EXPECT_EQ(byROI->m_nNumberOfShownTracks, 0);
  EXPECT_FALSE(panel->GetUndoAction()->isEnabled());

  roi->m_bModified = false;
  panel->GetRedoAction()->trigger();
  EXPECT_EQ(roi->m_nVoxelCount, 15);
  EXPECT_EQ(byROI->m_nNumberOfShownTracks, 3);
  EXPECT_TRUE(roi->m_bModified);

  // A new stroke forgets the redo history; another current ROI forgets both.
  LeftDrag(Board(2), Axial(0, 12), Axial(2, 13));
  EXPECT_FALSE(panel->GetRedoAction()->isEnabled());
  EXPECT_TRUE(panel->GetUndoAction()->isEnabled());
  NewHandDrawn();
  EXPECT_FALSE(panel->GetUndoAction()->isEnabled());
  EXPECT_FALSE(panel->GetRedoAction()->isEnabled());
}

TEST_F(ImageWindowGuiTest, AReleaseThatEndsNoStrokeWritesNothing)
{
  LoadData();
  ROI* roi = NewHandDrawn();
  LeftDrag(Board(2), Axial(5, 2), Axial(10, 5));
  ASSERT_EQ(roi->m_nVoxelCount, 15);
  QSignalSpy edited(Board(2), &ImageDrawingBoard::ROIEdited);

  // A Shift-pan and an Alt-click in Draw do not apply the last stroke again (here on another slice).
  view->SetSlice(2, 6, true);
  LeftDrag(Board(2), Axial(3, 3), Axial(6, 6), Qt::ShiftModifier);
  LeftDrag(Board(2), Axial(3, 3), Axial(3, 3), Qt::AltModifier);
  EXPECT_EQ(roi->m_nVoxelCount, 15);
  EXPECT_EQ(edited.count(), 0);

  // Fill chosen, then an Alt-click: no stroke, so no fill from an empty point list.
  panel->GetFillAction()->trigger();
  LeftDrag(Board(2), Axial(3, 3), Axial(3, 3), Qt::AltModifier);
  EXPECT_EQ(roi->m_nVoxelCount, 15);
  EXPECT_EQ(edited.count(), 0);
}

TEST_F(ImageWindowGuiTest, ARightClickDuringAnEraseDoesNotTurnItIntoADraw)
{
  LoadData();
  ROI* roi = NewHandDrawn();
  LeftDrag(Board(2), Axial(5, 2), Axial(10, 5));
  ASSERT_EQ(roi->m_nVoxelCount, 15);
  panel->GetEraseAction()->trigger();
  ASSERT_TRUE(panel->GetEraseAction()->isChecked());

  ImageDrawingBoard* board = Board(2);
  // Erase columns 5..6 of rows 2..4 while a right click comes and goes; then the mode is still erase.
  Mouse(board, QEvent::MouseButtonPress, Axial(5, 2), Qt::LeftButton, Qt::LeftButton);
  Mouse(board, QEvent::MouseMove, Axial(7, 5), Qt::NoButton, Qt::LeftButton);
  Mouse(board, QEvent::MouseButtonPress, Axial(7, 5), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
  Mouse(board, QEvent::MouseButtonRelease, Axial(7, 5), Qt::RightButton, Qt::LeftButton);
  EXPECT_TRUE(board->IsStrokeInProgress());
  Mouse(board, QEvent::MouseButtonRelease, Axial(7, 5), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(roi->m_nVoxelCount, 15 - 6);
  EXPECT_FALSE(roi->m_fMask[5][3][6] > 0);
  EXPECT_TRUE(roi->m_fMask[5][3][7] > 0);
}

TEST_F(ImageWindowGuiTest, ABlackROIPaintsAndFillsOnlyWhatTheStrokeCovers)
{
  LoadData();
  ROI* roi = NewHandDrawn();
  view->SetROIColor(Qt::black, roi);
  ASSERT_EQ(roi->GetColor(), QColor(Qt::black));

  // A ring around columns and rows 3..6, drawn free hand as four lines.
  panel->GetFreeHandAction()->trigger();
  LeftDrag(Board(2), Axial(2, 2), Axial(7, 2));
  LeftDrag(Board(2), Axial(7, 2), Axial(7, 7));
  LeftDrag(Board(2), Axial(7, 7), Axial(2, 7));
  LeftDrag(Board(2), Axial(2, 7), Axial(2, 2));
  ASSERT_EQ(roi->m_nVoxelCount, 20);

  panel->GetFillAction()->trigger();
  LeftDrag(Board(2), Axial(4, 4), Axial(4, 4));
  EXPECT_EQ(roi->m_nVoxelCount, 36); // the hole, not the whole slice

  // Erasing by fill outside the ROI removes nothing.
  panel->GetEraseAction()->trigger();
  LeftDrag(Board(2), Axial(15, 15), Axial(15, 15));
  EXPECT_EQ(roi->m_nVoxelCount, 36);
}

TEST_F(ImageWindowGuiTest, WindowLevelDragStepsByAFiveHundredthOfTheDisplayRange)
{
  LoadData();
  ImageDrawingBoard* board = Board(2);
  EXPECT_DOUBLE_EQ(board->GetWindowLevelStep(), 2.0);
  const double window0 = image->m_dWindow, level0 = image->m_dLevel;
  const QPoint from = Axial(10, 10);
  QSignalSpy changed(view, &TrackView::SliceWindowLevelChanged);
  Mouse(board, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  Mouse(board, QEvent::MouseMove, from + QPoint(2, 3), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  Mouse(board, QEvent::MouseButtonRelease, from + QPoint(2, 3), Qt::LeftButton, Qt::NoButton,
        Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(image->m_dWindow, window0 + 4);
  EXPECT_DOUBLE_EQ(image->m_dLevel, level0 + 6);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ImageWindowGuiTest, TheCrossBarMovesTheOtherTwoSlicesOnly)
{
  LoadData();
  ASSERT_EQ(Board(2)->GetCurrentAction(), ImageDrawingBoard::ActionNone);
  Mouse(Board(2), QEvent::MouseButtonPress, Axial(7, 3), Qt::LeftButton, Qt::LeftButton);
  Mouse(Board(2), QEvent::MouseButtonRelease, Axial(7, 3), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view->GetSlice(0), 7);
  EXPECT_EQ(view->GetSlice(1), 3);
  EXPECT_EQ(view->GetSlice(2), 5);
  // The other boards and the slice controls follow.
  EXPECT_EQ(Board(0)->GetSlice(), 7);
  EXPECT_EQ(Board(1)->GetSlice(), 3);
  EXPECT_EQ(panel->GetSliceControl(0)->m_spinBox->value(), 8);
  EXPECT_EQ(panel->GetSliceControl(1)->m_spinBox->value(), 4);

  // On the sagittal board rows run from the top of z: row 0 is z = 9.
  const QPoint sagittal = Board(0)->ImageToBoard(QPoint(12, 0));
  Mouse(Board(0), QEvent::MouseButtonPress, sagittal, Qt::LeftButton, Qt::LeftButton);
  Mouse(Board(0), QEvent::MouseButtonRelease, sagittal, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view->GetSlice(0), 7);
  EXPECT_EQ(view->GetSlice(1), 12);
  EXPECT_EQ(view->GetSlice(2), 9);
}

TEST_F(ImageWindowGuiTest, ZoomReachesEveryBoardAndStaysWithinItsLimits)
{
  LoadData();
  QWheelEvent up(QPointF(50, 50), QPointF(Board(1)->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Board(1), &up);
  const double factor = Board(1)->GetScaleFactor();
  EXPECT_NEAR(factor, 1.1625, 1e-3);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_DOUBLE_EQ(Board(i)->GetScaleFactor(), factor);
    EXPECT_DOUBLE_EQ(panel->GetScrollArea(i)->GetScaleFactor(), factor);
    const QSize area = panel->GetScrollArea(i)->size();
    EXPECT_EQ(Board(i)->size(), QSize(qRound(area.width() * factor), qRound(area.height() * factor)));
  }
  for (int i = 0; i < 40; ++i)
  {
    QWheelEvent down(QPointF(50, 50), QPointF(Board(1)->mapToGlobal(QPoint(50, 50))), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Board(1), &down);
  }
  EXPECT_DOUBLE_EQ(Board(0)->GetScaleFactor(), 1.0);
}

TEST_F(ImageWindowGuiTest, ToolsFollowTheKindOfTheCurrentROI)
{
  LoadData();
  ROI* hand = NewHandDrawn();
  EXPECT_TRUE(panel->GetDrawAction()->isChecked());
  EXPECT_TRUE(panel->GetEraseAction()->isEnabled());
  EXPECT_TRUE(panel->GetShapeGroup()->isEnabled());
  EXPECT_EQ(Board(0)->GetCurrentAction(), ImageDrawingBoard::ActionDraw);

  view->ROINewBall();
  EXPECT_TRUE(panel->GetMoveAction()->isChecked());
  EXPECT_FALSE(panel->GetDrawAction()->isEnabled());
  EXPECT_FALSE(panel->GetShapeGroup()->isEnabled());
  EXPECT_EQ(Board(1)->GetCurrentAction(), ImageDrawingBoard::ActionMove);

  view->SetCurrentROI(hand);
  view->SetROIVisibility(0, hand);
  EXPECT_FALSE(panel->GetMoveAction()->isEnabled());
  EXPECT_FALSE(panel->GetDrawAction()->isEnabled());
  EXPECT_EQ(Board(2)->GetCurrentAction(), ImageDrawingBoard::ActionNone);
}

TEST_F(ImageWindowGuiTest, LeavingMoveBakesTheOffsetOfAHandDrawnROIOnce)
{
  LoadData();
  ROI* roi = NewHandDrawn();
  LeftDrag(Board(2), Axial(5, 2), Axial(10, 5));
  panel->GetMoveAction()->trigger();
  ASSERT_EQ(Board(2)->GetCurrentAction(), ImageDrawingBoard::ActionMove);
  ASSERT_TRUE(Board(2)->IsROIOnSlice());
  LeftDrag(Board(2), Axial(6, 3), Axial(6, 6) + QPoint(0, 2));
  ASSERT_EQ(roi->m_nOffset[1], 3);

  QSignalSpy edited(view, &TrackView::ROIEdited);
  panel->GetDrawAction()->trigger();
  EXPECT_EQ(roi->m_nOffset[1], 0);
  EXPECT_TRUE(roi->m_fMask[5][5][5] > 0);
  EXPECT_FALSE(roi->m_fMask[5][2][5] > 0);
  EXPECT_EQ(edited.count(), 1);
}

TEST_F(ImageWindowGuiTest, TheImageControlsFollowTheView)
{
  LoadData();
  EXPECT_EQ(panel->GetMapCombo()->count(), 1);
  EXPECT_EQ(panel->GetMapCombo()->currentText(), QString("dti"));
  EXPECT_TRUE(panel->GetSliceControl(0)->isEnabled());
  EXPECT_EQ(panel->GetSliceControl(2)->m_spinBox->maximum(), 10);

  view->SetSliceOpacity(1.0);
  EXPECT_EQ(panel->GetSliceOpacitySlider()->value(), 99);
  panel->GetSliceOpacitySlider()->setValue(40);
  EXPECT_DOUBLE_EQ(view->GetSliceOpacity(), 0.4);

  panel->GetSliceControl(2)->m_spinBox->setValue(3);
  EXPECT_EQ(view->GetSlice(2), 2);
  panel->GetVisibilityBox(1)->setChecked(false);
  EXPECT_FALSE(view->IsSliceVisible(1));

  // The tools carry their icons and the boards their own cursors.
  for (QAction* action : {panel->GetMoveAction(), panel->GetDrawAction(), panel->GetEraseAction(),
                          panel->GetUndoAction(), panel->GetRedoAction(), panel->GetRectAction(),
                          panel->GetEllipseAction(), panel->GetFreeHandAction(), panel->GetFillAction()})
    EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
  EXPECT_EQ(Board(0)->cursor().shape(), Qt::BitmapCursor);
  ASSERT_NE(Board(0)->cursor().bitmap(Qt::ReturnByValue), QBitmap());

  // No stored overlay opacity: 50 and 0.5.
  EXPECT_EQ(panel->GetOverlayOpacitySlider()->value(), 50);
  EXPECT_DOUBLE_EQ(Board(1)->GetROIOpacity(), 0.5);
}

class ImageWindowStoredOpacityGuiTest : public ImageWindowGuiTest
{
protected:
  void SetUp() override
  {
    overlayOpacity = 0.29;
    ImageWindowGuiTest::SetUp();
  }
};

TEST_F(ImageWindowStoredOpacityGuiTest, AStoredOverlayOpacityIsTruncatedToTheSlider)
{
  EXPECT_EQ(panel->GetOverlayOpacitySlider()->value(), 28);
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(Board(i)->GetROIOpacity(), 0.28);
}

TEST_F(ImageWindowGuiTest, StrokesOnTheCoronalBoardCountRowsFromTheTop)
{
  LoadData();
  view->SetSlice(1, 3, true);
  ROI* roi = NewHandDrawn();
  panel->GetFreeHandAction()->trigger();
  ImageDrawingBoard* coronal = Board(1);
  ASSERT_EQ(coronal->GetSlice(), 3);
  // Image row 0 is the top slice of z (9); columns follow x.
  const QPoint p = coronal->ImageToBoard(QPoint(4, 0));
  LeftDrag(coronal, p, p);
  EXPECT_EQ(roi->m_nVoxelCount, 1);
  EXPECT_TRUE(roi->m_fMask[9][3][4] > 0);
}

TEST_F(ImageWindowGuiTest, PickingWhereTwoROIsOverlapOffersBoth)
{
  LoadData();
  ROI* first = NewHandDrawn();
  LeftDrag(Board(2), Axial(5, 5), Axial(8, 8));
  ROI* second = NewHandDrawn();
  LeftDrag(Board(2), Axial(6, 6), Axial(9, 9));
  ROI* alone = NewHandDrawn();
  LeftDrag(Board(2), Axial(15, 15), Axial(17, 17));
  panel->GetMoveAction()->trigger();
  ASSERT_EQ(Board(2)->GetCurrentAction(), ImageDrawingBoard::ActionMove);

  // Where one ROI lies it becomes current at once.
  view->SetCurrentROI(first);
  Mouse(Board(2), QEvent::MouseButtonPress, Axial(16, 16), Qt::LeftButton, Qt::LeftButton);
  Mouse(Board(2), QEvent::MouseButtonRelease, Axial(16, 16), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view->GetCurrentROI(), alone);

  // Where two overlap a menu of both names comes up; choosing one makes it current.
  Mouse(Board(2), QEvent::MouseButtonPress, Axial(7, 7), Qt::LeftButton, Qt::LeftButton);
  Mouse(Board(2), QEvent::MouseButtonRelease, Axial(7, 7), Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> entries = menu->actions();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0]->text(), first->GetName());
  EXPECT_EQ(entries[1]->text(), second->GetName());
  entries[1]->trigger();
  menu->close();
  EXPECT_EQ(view->GetCurrentROI(), second);
}

TEST_F(ImageWindowGuiTest, UndoTakesBackAMoveAndAClickThatMovesNothingLeavesNoStep)
{
  LoadData();
  ROI* roi = NewHandDrawn();
  TrackGroup* byROI = NewGroup();
  view->ToggleROIFilter(byROI, roi);
  LeftDrag(Board(2), Axial(5, 2), Axial(10, 5)); // rows 2..4
  panel->GetMoveAction()->trigger();
  const size_t steps = panel->GetUndoStore().UndoCount();
  LeftDrag(Board(2), Axial(6, 3), Axial(6, 3));
  EXPECT_EQ(panel->GetUndoStore().UndoCount(), steps);

  LeftDrag(Board(2), Axial(6, 3), Axial(6, 11) + QPoint(0, 2)); // eight rows down: rows 10..12
  ASSERT_EQ(roi->m_nOffset[1], 8);
  ASSERT_EQ(panel->GetUndoStore().UndoCount(), steps + 1);
  panel->GetUndoAction()->trigger();
  EXPECT_EQ(roi->m_nOffset[1], 0);
  EXPECT_EQ(byROI->m_nNumberOfShownTracks, 3);
}

TEST_F(ImageWindowGuiTest, TheOverlayFollowsTheROIColourAndItsDeletion)
{
  LoadData();
  std::vector<unsigned char> plain(20 * 20 * 4);
  image->GetRGB32Pixel(plain.data(), 2, 5);
  const QImage bare(plain.data(), 20, 20, QImage::Format_RGB32);
  ROI* roi = NewHandDrawn();
  view->SetROIColor(QColor(0, 0, 255), roi);
  LeftDrag(Board(2), Axial(5, 2), Axial(10, 5));
  const QRgb blue = Board(2)->GetSliceImage().pixel(6, 3);
  ASSERT_NE(blue, bare.pixel(6, 3));

  // The colour reaches the overlay once the change has been handled (queued).
  view->SetROIColor(QColor(255, 0, 0), roi);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Board(2)->GetSliceImage().pixel(6, 3) != blue; }, 5000));
  EXPECT_GT(qRed(Board(2)->GetSliceImage().pixel(6, 3)), qRed(bare.pixel(6, 3)));

  // A deleted ROI leaves the overlay.
  view->DeleteROI(roi);
  ASSERT_TRUE(view->GetROIs().isEmpty());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Board(2)->GetSliceImage().pixel(6, 3) == bare.pixel(6, 3); }, 5000));
  EXPECT_EQ(Board(2)->GetROI(), nullptr);
}

TEST_F(ImageWindowGuiTest, DragsDoWhatTheirButtonsAndModifiersSay)
{
  LoadData();
  ImageDrawingBoard* board = Board(2);
  enum Effect
  {
    Zoom,
    Pan,
    WindowLevel
  };
  struct Row
  {
    Qt::MouseButton button;
    Qt::KeyboardModifiers mods;
    Effect effect;
  } rows[] = {
      {Qt::RightButton, Qt::NoModifier, Zoom},
      {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, Zoom},
      {Qt::LeftButton, Qt::ShiftModifier, Pan},
      {Qt::RightButton, Qt::ShiftModifier, Pan},
      {Qt::MiddleButton, Qt::NoModifier, WindowLevel},
      {Qt::LeftButton, Qt::ControlModifier, WindowLevel},
  };
  for (const Row& row : rows)
  {
    const double zoom = board->GetScaleFactor();
    const QPoint position = board->pos();
    const double window = image->m_dWindow;
    // Up and to the left, from the middle of the visible area (in board coordinates).
    const QPoint from = panel->GetScrollArea(2)->rect().center() - board->pos();
    const QPoint to = from - QPoint(10, 10);
    Mouse(board, QEvent::MouseButtonPress, from, row.button, row.button, row.mods);
    Mouse(board, QEvent::MouseMove, to, Qt::NoButton, row.button, row.mods);
    Mouse(board, QEvent::MouseButtonRelease, to, row.button, Qt::NoButton, row.mods);
    EXPECT_EQ(board->GetScaleFactor() > zoom, row.effect == Zoom) << int(row.button) << " " << int(row.mods);
    // A zoom moves the board too (its scroll frame keeps the centre); a pan moves it alone.
    EXPECT_EQ(board->pos() != position && board->GetScaleFactor() == zoom, row.effect == Pan)
        << int(row.button) << " " << int(row.mods);
    EXPECT_EQ(image->m_dWindow != window, row.effect == WindowLevel)
        << int(row.button) << " " << int(row.mods);
  }
  // Panning never uncovers the area.
  const QSize area = panel->GetScrollArea(2)->size();
  EXPECT_LE(board->x(), 0);
  EXPECT_LE(board->y(), 0);
  EXPECT_GE(board->x() + board->width(), area.width());
  EXPECT_GE(board->y() + board->height(), area.height());
}

// The shell's actions of the main window and the 3-D view: the panel shows them as tool buttons, gives
// "New" its menu of ROI kinds, and switches "Smooth" off while painting.
QList<QAction*> ButtonActions(QWidget* panel)
{
  QList<QAction*> shown;
  for (QToolButton* button : panel->findChildren<QToolButton*>())
    shown.append(button->defaultAction());
  return shown;
}

TEST_F(ImageWindowGuiTest, TheShellActionsBecomeToolButtons)
{
  const QList<QAction*> shown = ButtonActions(panel);
  for (QAction* action : {window->GetLoadImageAction(), view->m_actDeleteImage, view->m_actSliceInterpolate,
                          view->m_actSyncSliceToROI, view->m_actROINew})
    EXPECT_TRUE(shown.contains(action)) << action->text().toStdString();
  ASSERT_NE(view->m_actROINew->menu(), nullptr);
  QStringList kinds;
  for (QAction* entry : view->m_actROINew->menu()->actions())
    kinds << entry->text();
  EXPECT_EQ(kinds, QStringList(
                       {"Sphere", "Disk", "Hand Draw", "From Nifti/Analyze Image File...", "From Scene..."}));
}

TEST_F(ImageWindowGuiTest, PaintingSwitchesSmoothingOffUntilMoveOrDrawEnds)
{
  LoadData();
  QAction* smooth = view->m_actSliceInterpolate;
  view->SetSliceInterpolate(1);
  ASSERT_NE(view->GetSliceInterpolate(), 0);
  NewHandDrawn(); // switches Draw on
  EXPECT_EQ(view->GetSliceInterpolate(), 0);
  EXPECT_FALSE(smooth->isChecked());
  EXPECT_FALSE(smooth->isEnabled());
  panel->GetDrawAction()->trigger(); // off
  EXPECT_TRUE(smooth->isEnabled());
  panel->GetEraseAction()->trigger();
  EXPECT_FALSE(smooth->isEnabled());
  panel->GetMoveAction()->trigger();
  EXPECT_TRUE(smooth->isEnabled());
  EXPECT_FALSE(panel->GetEraseAction()->isChecked());
  EXPECT_EQ(Board(2)->GetCurrentAction(), ImageDrawingBoard::ActionMove);
}
