/*
 * Lays out three slice boards, each with a check box and a slice slider, beside a side panel of
 * image and ROI controls, and ties them to the 3-D view. User changes go from a control to a
 * setter on the view; the view's signals come back through the Update slots, which cut their own
 * link to the control while they write to it. The tool actions steer all three boards at once, and
 * the boards share one undo store, filled just before a stroke changes the ROI. The constructor
 * builds the boards and the actions; CreateControls fills the side panel once a main window and a
 * 3-D view can be found, so code that touches its widgets checks them for null first.
 */
#include "ImageWindow.h"

#include "ImageData.h"
#include "ImageDrawingBoard.h"
#include "ImageScrollArea.h"
#include "MainWindow.h"
#include "ROI.h"
#include "SpinBoxSlider.h"
#include "TrackDoc.h"
#include "TrackView.h"
#include "TrackWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The side panel's scroll area asks for the width of its controls plus its vertical scroll bar, which
// shows whenever the panel is short: otherwise that bar would cover the controls' right end at every size.
class SideScrollArea : public QScrollArea
{
public:
  using QScrollArea::QScrollArea;

  QSize sizeHint() const override
  {
    // The base hint is kept for the height; only the width is replaced, and only once the area
    // holds a widget.
    QSize hint = QScrollArea::sizeHint();
    if (const QWidget* controls = widget())
      hint.setWidth(controls->sizeHint().width() + verticalScrollBar()->sizeHint().width() +
                    2 * frameWidth());
    return hint;
  }
};
} // namespace

// Q_INIT_RESOURCE must not sit inside a namespace; the library is static.
static void InitImageWindowIcons()
{
  Q_INIT_RESOURCE(imagewindow);
}

ImageWindow::ImageWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
  // Registers the icons before CreateActions refers to them by their ":/" paths.
  InitImageWindowIcons();
  m_view = MainWindow::GetTrackWindow(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_splitter = new QSplitter(Qt::Horizontal, this);
  // Neither part can be dragged down to nothing, so both keep a real share for FitSidePanel to
  // work with.
  m_splitter->setChildrenCollapsible(false);
  m_splitter->setHandleWidth(4);
  layout->addWidget(m_splitter);

  auto* boards = new QWidget(m_splitter);
  m_layoutBoards = new QGridLayout(boards);
  m_layoutBoards->setContentsMargins(0, 0, 0, 0);
  m_layoutBoards->setSpacing(1);
  m_scrollControls = new SideScrollArea(m_splitter);
  m_scrollControls->setFrameShape(QFrame::NoFrame);
  m_scrollControls->setWidgetResizable(true);
  m_widgetControls = new QWidget();
  m_scrollControls->setWidget(m_widgetControls);
  m_splitter->addWidget(boards);
  m_splitter->addWidget(m_scrollControls);
  m_splitter->setStretchFactor(0, 1);
  m_splitter->setStretchFactor(1, 0);
  connect(m_splitter, &QSplitter::splitterMoved, this, &ImageWindow::FitSidePanel);

  static const char* const boxTexts[3] = {"X ", "Y ", "Z "};
  for (int i = 0; i < 3; ++i)
  {
    m_scrollArea[i] = new ImageScrollArea(boards);
    m_scrollArea[i]->setFrameShape(QFrame::NoFrame);
    m_board[i] = new ImageDrawingBoard(m_scrollArea[i], i);
    m_scrollArea[i]->m_widget = m_board[i];
    m_layoutBoards->addWidget(m_scrollArea[i], 0, i);

    m_layoutControl[i] = new QHBoxLayout();
    m_checkVisible[i] = new QCheckBox(tr(boxTexts[i]), boards);
    m_sliceControl[i] = new SpinBoxSlider(boards);
    m_layoutControl[i]->addSpacing(10);
    m_layoutControl[i]->addWidget(m_checkVisible[i]);
    m_layoutControl[i]->addWidget(m_sliceControl[i], 1);
    m_layoutBoards->addLayout(m_layoutControl[i], 1, i);
  }
  m_layoutBoards->setRowStretch(0, 1);
  m_layoutBoards->setRowStretch(1, 0);

  // A zoom on any board zooms all three.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
    {
      // The sender's own frame needs the factor too, so every frame is connected, but the sending
      // board is left out of the board links. A zoom on board 1 reaches frames 0, 1 and 2 and
      // boards 0 and 2. The boards' SetScaleFactor only stores the value, so no signal comes back
      // and no loop can start.
      connect(m_board[i], &ImageDrawingBoard::ScaleFactorChanged, m_scrollArea[j],
              &ImageScrollArea::SetScaleFactor);
      if (j != i)
        connect(m_board[i], &ImageDrawingBoard::ScaleFactorChanged, m_board[j],
                &ImageDrawingBoard::SetScaleFactor);
    }

  // Must follow the loop that makes the boards, because the tool actions are connected to them,
  // and come before ClearUndoBuffer, which sets the state of the undo and redo actions.
  CreateActions();

  MainWindow* window = MainWindow::GetMainWindow(this);
  TrackView* view = View();
  if (!window || !view)
    qDebug() << "ImageWindow::ImageWindow(): no main window or 3-D view above the image window";
  if (window)
    connect(window, &MainWindow::FileOpened, this, &ImageWindow::Initialize);
  if (view)
  {
    connect(view, qOverload<bool>(&TrackView::CurrentImageDataChanged), this, &ImageWindow::EnableControls);
    connect(view, &TrackView::SliceNumberChanged, this, &ImageWindow::UpdateSliceNumber);
    connect(view, &TrackView::SliceVisibilityChanged, this, &ImageWindow::UpdateSliceVisibility);
    connect(view, qOverload<ImageData*>(&TrackView::CurrentImageDataChanged), this,
            &ImageWindow::UpdateMapList);
    connect(view, &TrackView::SliceOpacityChanged, this, &ImageWindow::UpdateSliceOpacity);
    connect(view, qOverload<ROI*>(&TrackView::CurrentROIChanged), this, &ImageWindow::ValidateROIAction);
    // ValidateROIAction chooses the tools by the ROI's type and visibility, so a change of either
    // has to run it again, not only a change of the current ROI.
    connect(view, &TrackView::ROITypeChanged, this, [this](ROI* roi) { ValidateROIAction(roi); });
    connect(view, &TrackView::ROIShown, this, [this](ROI* roi) { ValidateROIAction(roi); });
    connect(this, &ImageWindow::ROIEdited, view, qOverload<ROI*>(&TrackView::UpdateEditedROI));
    // The snapshots carry over to whichever ROI is current when the user presses Undo, so the
    // history has to go when another ROI becomes current; otherwise one ROI would receive
    // another's voxels.
    connect(view, qOverload<ROI*>(&TrackView::CurrentROIChanged), this, &ImageWindow::ClearUndoBuffer);
  }
  // The undo and redo actions are created enabled; with an empty store this turns both off.
  ClearUndoBuffer();
}

ImageWindow::~ImageWindow()
{
  // The board and the splitter read here are child widgets, which the QWidget base destructor
  // deletes only after this body has run.
  SaveSettings();
}

void ImageWindow::CreateActions()
{
  auto make = [this](const char* icon, const QString& text, bool checkable)
  {
    auto* action = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
    action->setCheckable(checkable);
    return action;
  };
  m_actMove = make(":/roi_move.png", tr("Move"), true);
  m_actMove->setEnabled(false);
  m_actDraw = make(":/roi_draw.png", tr("Draw"), true);
  m_actDraw->setToolTip(tr("Draw"));
  m_actDraw->setEnabled(false);
  m_actErase = make(":/roi_erase.png", tr("Erase"), true);
  m_actErase->setToolTip(tr("Erase"));
  m_actErase->setEnabled(false);
  m_actUndo = make(":/roi_draw_undo.png", tr("Undo"), false);
  m_actRedo = make(":/roi_draw_redo.png", tr("Redo"), false);
  m_actRect = make(":/roi_draw_rect.png", tr("Rectangle"), true);
  m_actRect->setChecked(true);
  m_actEllipse = make(":/roi_draw_ellipse.png", tr("Ellipse"), true);
  m_actFreeHand = make(":/roi_draw_freehand.png", tr("Free Hand"), true);
  m_actFill = make(":/roi_draw_fill.png", tr("Fill Region"), true);

  m_groupShapes = new QActionGroup(this);
  m_groupShapes->setExclusive(true);
  for (QAction* action : {m_actRect, m_actEllipse, m_actFreeHand, m_actFill})
    m_groupShapes->addAction(action);
  // Disabling the group disables the four shape actions together. They start off because neither
  // Draw nor Erase is on yet.
  m_groupShapes->setEnabled(false);

  // Connected before the boards and the shape group, since Qt runs slots in the order of
  // connection: UpdateROIAction has already switched the other tools off when the boards hear of
  // the new one.
  for (QAction* action : {m_actMove, m_actDraw, m_actErase})
    connect(action, &QAction::toggled, this, &ImageWindow::UpdateROIAction);
  connect(m_actUndo, &QAction::triggered, this, &ImageWindow::ROIUndo);
  connect(m_actRedo, &QAction::triggered, this, &ImageWindow::ROIRedo);
  // When Draw gives way to Erase it is unchecked without a signal, so no late toggled(false) from
  // Draw can disable the shapes that Erase has to keep available.
  connect(m_actDraw, &QAction::toggled, m_groupShapes, &QActionGroup::setEnabled);
  connect(m_actErase, &QAction::toggled, m_groupShapes, &QActionGroup::setEnabled);
  for (ImageDrawingBoard* board : m_board)
  {
    connect(m_actMove, &QAction::toggled, board, &ImageDrawingBoard::SetActionToMove);
    connect(m_actDraw, &QAction::toggled, board, &ImageDrawingBoard::SetActionToDraw);
    connect(m_actErase, &QAction::toggled, board, &ImageDrawingBoard::SetActionToErase);
    // The shapes use triggered, which comes only from the shape the user picks. In an exclusive
    // group toggled would also come from the shape being left, and these slots take no on/off
    // state, so they would select that one as well.
    connect(m_actRect, &QAction::triggered, board, &ImageDrawingBoard::SetDrawMethodToRect);
    connect(m_actEllipse, &QAction::triggered, board, &ImageDrawingBoard::SetDrawMethodToEllipse);
    connect(m_actFreeHand, &QAction::triggered, board, &ImageDrawingBoard::SetDrawMethodToFreeHand);
    connect(m_actFill, &QAction::triggered, board, &ImageDrawingBoard::SetDrawMethodToFill);
    connect(board, &ImageDrawingBoard::ROIAboutToChange, this, &ImageWindow::AppendUndoBuffer);
  }
}

QToolButton* ImageWindow::CreateToolButton(QAction* action, QWidget* parent)
{
  auto* button = new QToolButton(parent);
  button->setDefaultAction(action);
  button->setIconSize(QSize(24, 24));
  // Has to come after setDefaultAction, which gives a button whose action has a menu a separate
  // arrow. With InstantPopup a press opens the menu at once; buttons without a menu just trigger
  // their action.
  button->setPopupMode(QToolButton::InstantPopup);
  return button;
}

void ImageWindow::CreateControls()
{
  MainWindow* window = MainWindow::GetMainWindow(this);
  TrackView* view = View();
  if (!window || !view || m_bControlsCreated)
    return;
  // Set only past the check above, so a call made too early can be repeated later, while a call
  // after a successful one adds no second set of controls.
  m_bControlsCreated = true;

  auto* layout = new QVBoxLayout(m_widgetControls);
  layout->setContentsMargins(2, 2, 2, 2);

  // Image
  auto* boxImage = new QGroupBox(tr("Image"), m_widgetControls);
  boxImage->setFlat(true);
  auto* grid = new QGridLayout(boxImage);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(3);
  auto* labelMap = new QLabel(tr("Map"), boxImage);
  m_comboMap = new QComboBox(boxImage);
  auto* labelSliceOpacity = new QLabel(tr("Slice Opacity"), boxImage);
  m_sliderSliceOpacity = new QSlider(Qt::Horizontal, boxImage);
  auto* labelOverlayOpacity = new QLabel(tr("Overlay Opacity"), boxImage);
  m_sliderOverlayOpacity = new QSlider(Qt::Horizontal, boxImage);
  grid->addWidget(labelMap, 0, 0);
  grid->addWidget(m_comboMap, 0, 1);
  grid->addWidget(labelSliceOpacity, 1, 0);
  grid->addWidget(m_sliderSliceOpacity, 1, 1);
  grid->addWidget(labelOverlayOpacity, 2, 0);
  grid->addWidget(m_sliderOverlayOpacity, 2, 1);
  grid->addItem(new QSpacerItem(3, 3), 3, 0);
  auto* rowImage = new QHBoxLayout();
  rowImage->setSpacing(0);
  rowImage->setContentsMargins(0, 0, 0, 0);
  TrackWindow* trackWindow = m_view;
  rowImage->addWidget(CreateToolButton(window->GetLoadImageAction(), boxImage));
  rowImage->addWidget(CreateToolButton(trackWindow->m_actDeleteImage, boxImage));
  rowImage->addSpacing(5);
  // Kept for UpdateROIAction, which disables smoothing while a painting tool is on. The same
  // action object belongs to the track window, so it is disabled there as well.
  m_actSmooth = trackWindow->m_actSliceInterpolate;
  rowImage->addWidget(CreateToolButton(trackWindow->m_actSliceInterpolate, boxImage));
  rowImage->addSpacing(5);
  rowImage->addWidget(CreateToolButton(trackWindow->m_actSyncSliceToROI, boxImage));
  rowImage->addStretch(1);
  grid->addLayout(rowImage, 4, 0, 1, 2);
  grid->addWidget(new QWidget(boxImage), 5, 0);
  grid->setRowStretch(5, 1);
  grid->setColumnStretch(0, 0);
  grid->setColumnStretch(1, 1);
  layout->addWidget(boxImage, 1);

  for (QWidget* w :
       std::initializer_list<QWidget*>{labelMap, m_comboMap, labelSliceOpacity, m_sliderSliceOpacity,
                                       labelOverlayOpacity, m_sliderOverlayOpacity})
  {
    // The signal below reports later changes only; an image that is already current has to be
    // asked for here.
    w->setEnabled(view->GetCurrentImageData() != nullptr);
    connect(view, qOverload<bool>(&TrackView::CurrentImageDataChanged), w, &QWidget::setEnabled);
  }
  // The item's index is passed on as it is, so the combo box must list the images in the
  // document's order, as UpdateMapList does.
  connect(m_comboMap, qOverload<int>(&QComboBox::currentIndexChanged), view, &TrackView::SetSliceMap);

  // ROI
  auto* boxROI = new QGroupBox(tr("ROI"), m_widgetControls);
  boxROI->setFlat(true);
  auto* roiLayout = new QVBoxLayout(boxROI);
  roiLayout->setContentsMargins(2, 2, 2, 2);
  auto* row1 = new QHBoxLayout();
  row1->setSpacing(0);
  row1->setContentsMargins(0, 0, 0, 0);
  {
    // The view's "New" triggers nothing itself: this panel gives it the menu of ROI kinds.
    auto* menu = new QMenu(this);
    connect(menu->addAction(tr("Sphere")), &QAction::triggered, view, &TrackView::ROINewBall);
    connect(menu->addAction(tr("Disk")), &QAction::triggered, view, &TrackView::ROINewDisk);
    connect(menu->addAction(tr("Hand Draw")), &QAction::triggered, view, &TrackView::ROINewHandDraw);
    connect(menu->addAction(tr("From Nifti/Analyze Image File...")), &QAction::triggered, view,
            &TrackView::LoadROI);
    connect(menu->addAction(tr("From Scene...")), &QAction::triggered, view, &TrackView::ROINewFromScene);
    // The menu is set on the shared action, so the button made from it next opens the menu, as
    // would any other button showing that action.
    trackWindow->m_actROINew->setMenu(menu);
    row1->addWidget(CreateToolButton(trackWindow->m_actROINew, boxROI));
  }
  row1->addSpacing(5);
  for (QAction* action : {m_actMove, m_actDraw, m_actErase})
    row1->addWidget(CreateToolButton(action, boxROI));
  row1->addSpacing(5);
  row1->addWidget(CreateToolButton(m_actUndo, boxROI));
  row1->addWidget(CreateToolButton(m_actRedo, boxROI));
  row1->addStretch(1);
  auto* row2 = new QHBoxLayout();
  row2->setSpacing(0);
  row2->setContentsMargins(0, 0, 0, 0);
  for (QAction* action : {m_actRect, m_actEllipse, m_actFreeHand, m_actFill})
    row2->addWidget(CreateToolButton(action, boxROI));
  row2->addStretch(1);
  roiLayout->addLayout(row1);
  roiLayout->addLayout(row2);
  layout->addWidget(boxROI, 0);

  // Besides setting the slider, this makes the first connection from it to SetOverlayOpacity.
  // RestoreSettings then replaces the value with the stored one.
  UpdateOverlayOpacity(int(m_board[0]->GetROIOpacity() * 100));
  RestoreSettings();
}

// ---------------------------------------------------------------- Settings

void ImageWindow::SaveSettings()
{
  QSettings settings;
  settings.setValue("ImageWindow/OverlayOpacity", m_board[0]->GetROIOpacity());
  SaveSplitterSetting();
}

void ImageWindow::RestoreSettings()
{
  QSettings settings;
  // Stored as a fraction but handled as a percentage: the default 0.5 becomes 50 here, and
  // SetOverlayOpacity hands 0.5 to the boards. It also moves the slider, as the slider is not the
  // sender.
  SetOverlayOpacity(int(settings.value("ImageWindow/OverlayOpacity", 0.5).toDouble() * 100));
  RestoreSplitterSetting();
}

void ImageWindow::SaveSplitterSetting()
{
  QSettings settings;
  settings.setValue("ImageWindow/Splitter", m_splitter->saveState());
}

void ImageWindow::RestoreSplitterSetting()
{
  QSettings settings;
  const QVariant state = settings.value("ImageWindow/Splitter");
  if (state.isValid())
    m_splitter->restoreState(state.toByteArray());
  // A saved state can hold a side panel narrower than its controls now need, so the sizes are
  // checked after restoring. While the splitter is hidden this does nothing, and showEvent makes
  // up for it.
  FitSidePanel();
}

// ---------------------------------------------------------------- Layout and events

void ImageWindow::SetAlignment(bool vertical)
{
  for (int i = 0; i < 3; ++i)
  {
    // Neither call deletes what it takes out, so the same frames and control rows go back in at
    // their new cells below.
    m_layoutBoards->removeWidget(m_scrollArea[i]);
    m_layoutBoards->removeItem(m_layoutControl[i]);
  }
  // The grid never gives up rows or their stretch. Stacked boards use six rows, with stretch on 0,
  // 2 and 4; without this reset, rows 2 and 4 would stay as empty bands after a return to the
  // side-by-side layout.
  for (int r = 0; r < m_layoutBoards->rowCount(); ++r)
    m_layoutBoards->setRowStretch(r, 0);
  for (int i = 0; i < 3; ++i)
  {
    if (vertical)
    {
      // Each board takes an even row and its controls the row below: axis 2 gets rows 4 and 5.
      // Only the board rows stretch.
      m_layoutBoards->addWidget(m_scrollArea[i], 2 * i, 0);
      m_layoutBoards->addLayout(m_layoutControl[i], 2 * i + 1, 0);
      m_layoutBoards->setRowStretch(2 * i, 1);
    }
    else
    {
      m_layoutBoards->addWidget(m_scrollArea[i], 0, i);
      m_layoutBoards->addLayout(m_layoutControl[i], 1, i);
    }
  }
  if (!vertical)
    m_layoutBoards->setRowStretch(0, 1);
  m_splitter->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  FitSidePanel();
}

// The smallest width that shows the controls uncut. With boards needing 300, a side panel of 200
// and a handle of 4, it is 504 side by side, but 300 when stacked, where the wider of the two
// decides.
int ImageWindow::GetWidthForControls() const
{
  const int boards = m_splitter->widget(0)->minimumSizeHint().width();
  const int side = m_scrollControls->sizeHint().width();
  if (m_splitter->orientation() == Qt::Vertical)
    return std::max(boards, side);
  return boards + m_splitter->handleWidth() + side;
}

void ImageWindow::FitSidePanel()
{
  // Beside the boards the side panel does not stretch, so a narrow first share or a drag would keep its
  // controls cut at every later size. The boards give way down to their smallest width; a window too
  // narrow for both leaves the side panel its scroll bar.
  if (m_splitter->orientation() != Qt::Horizontal || !m_splitter->isVisible())
    return;
  // Shares of 700 and 100, with boards needing 300 and controls wanting 220, give length 800 and
  // room 500, so the split becomes 580 and 220. With a length of 450 the room is 150, and the
  // split becomes 300 and 150.
  const QList<int> sizes = m_splitter->sizes();
  const int length = sizes.value(0) + sizes.value(1);
  const int room = length - m_splitter->widget(0)->minimumSizeHint().width();
  const int side = std::min(m_scrollControls->sizeHint().width(), room);
  // Only a side panel that is too narrow is changed, so one the user dragged wider stays so. If
  // the boards alone do not fit, room is negative and the sizes are left as they are.
  if (sizes.value(1) < side)
    m_splitter->setSizes({length - side, side});
}

void ImageWindow::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  FitSidePanel();
}

void ImageWindow::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  // Sizes are not corrected while the splitter is hidden, so whatever was restored or rearranged
  // before the window appeared is corrected here.
  FitSidePanel();
  emit WidgetShown(true);
}

void ImageWindow::hideEvent(QHideEvent* event)
{
  QWidget::hideEvent(event);
  emit WidgetShown(false);
}

// ---------------------------------------------------------------- Slices and opacities

void ImageWindow::Initialize()
{
  TrackView* view = View();
  TrackDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc)
  {
    EnableControls(false);
    return;
  }
  // The slices live on the grid in LPS order; the file's header may list its axes in another order.
  float voxelSize[3];
  // Fills m_nDim before the loop, because UpdateSliceNumber drops any slice outside it.
  view->GetVolumeInfo(m_nDim, voxelSize);
  for (int i = 0; i < 3; ++i)
  {
    // The controls count slices from 1 and the view from 0: an axis of 180 slices has the range 1
    // to 180, and slice 0 is shown as 1.
    m_sliceControl[i]->m_spinBox->setRange(1, m_nDim[i]);
    m_sliceControl[i]->m_slider->setRange(1, m_nDim[i]);
    // The constructor does not connect the slice controls to their setters; the Update slots do so
    // as they finish, so their first run is what makes the controls work.
    UpdateSliceNumber(i, view->GetSlice(i));
    UpdateSliceVisibility(i, view->IsSliceVisible(i));
    m_scrollArea[i]->SetScaleFactor(1.0);
  }
}

void ImageWindow::EnableControls(bool enable)
{
  for (int i = 0; i < 3; ++i)
  {
    m_sliceControl[i]->setEnabled(enable);
    m_checkVisible[i]->setEnabled(enable);
  }
  if (enable && View())
    UpdateSliceOpacity(View()->GetSliceOpacity());
}

// The axis is found by comparing the sender with the three controls, so the slot works only
// through a signal; a direct call matches none of them and does nothing. The control's 1 becomes
// slice 0.
void ImageWindow::SetSliceNumber(int value)
{
  TrackView* view = View();
  for (int i = 0; i < 3; ++i)
    if (sender() == m_sliceControl[i] && view)
      view->SetSlice(i, value - 1, true);
}

void ImageWindow::SetSliceVisibility(bool visible)
{
  TrackView* view = View();
  for (int i = 0; i < 3; ++i)
    if (sender() == m_checkVisible[i] && view)
      view->ShowSlice(i, visible);
}

void ImageWindow::UpdateSliceNumber(int axis, int slice)
{
  if (axis < 0 || axis > 2 || slice < 0 || slice >= m_nDim[axis])
    return;
  SpinBoxSlider* control = m_sliceControl[axis];
  // Only the link back to the view is cut, so a slice coming from the view is not sent to it again
  // as a request, while other listeners still hear the change. Disconnecting first also keeps
  // repeated calls from stacking connections, which would run the setter several times per change.
  // The other Update slots with a disconnect and connect pair rely on the same two points.
  disconnect(control, qOverload<int>(&SpinBoxSlider::valueChanged), this, &ImageWindow::SetSliceNumber);
  control->setValue(slice + 1);
  connect(control, qOverload<int>(&SpinBoxSlider::valueChanged), this, &ImageWindow::SetSliceNumber);
}

void ImageWindow::UpdateSliceVisibility(int axis, bool visible)
{
  if (axis < 0 || axis > 2)
    return;
  QCheckBox* box = m_checkVisible[axis];
  disconnect(box, &QCheckBox::toggled, this, &ImageWindow::SetSliceVisibility);
  box->setChecked(visible);
  connect(box, &QCheckBox::toggled, this, &ImageWindow::SetSliceVisibility);
}

void ImageWindow::SetSliceOpacity(int value)
{
  if (!View())
  {
    qDebug() << "ImageWindow::SetSliceOpacity(): Track window not found";
    return;
  }
  View()->SetSliceOpacity(value / 100.0);
}

void ImageWindow::UpdateSliceOpacity(double opacity)
{
  // The view can report an opacity before CreateControls has made the slider; there is nothing to
  // show it on then.
  if (!m_sliderSliceOpacity)
    return;
  disconnect(m_sliderSliceOpacity, &QSlider::valueChanged, this, &ImageWindow::SetSliceOpacity);
  m_sliderSliceOpacity->setValue(int(opacity * 100));
  connect(m_sliderSliceOpacity, &QSlider::valueChanged, this, &ImageWindow::SetSliceOpacity);
}

void ImageWindow::SetOverlayOpacity(int value)
{
  for (ImageDrawingBoard* board : m_board)
    board->SetROIOpacity(value / 100.0);
  // A slider that sent the value already shows it. For any other caller, such as RestoreSettings,
  // the slider has to be brought into line.
  if (!m_sliderOverlayOpacity || sender() != m_sliderOverlayOpacity)
    UpdateOverlayOpacity(value);
}

void ImageWindow::UpdateOverlayOpacity(int value)
{
  if (!m_sliderOverlayOpacity)
    return;
  disconnect(m_sliderOverlayOpacity, &QSlider::valueChanged, this, &ImageWindow::SetOverlayOpacity);
  m_sliderOverlayOpacity->setValue(value);
  connect(m_sliderOverlayOpacity, &QSlider::valueChanged, this, &ImageWindow::SetOverlayOpacity);
}

void ImageWindow::UpdateMapList(ImageData* current)
{
  if (!m_comboMap)
    return;
  // Clearing, adding the first item and choosing the index would each emit currentIndexChanged and
  // make the view switch maps in the middle of the rebuild.
  const QSignalBlocker blocker(m_comboMap);
  m_comboMap->clear();
  TrackView* view = View();
  TrackDoc* doc = view ? view->GetDocument() : nullptr;
  if (!doc)
    return;
  // Stays 0 when the current image is null or not in the list, so the first entry is shown. If the
  // third image is current, the index is 2.
  int currentIndex = 0;
  for (int i = 0; i < doc->m_listImages.size(); ++i)
  {
    ImageData* image = doc->m_listImages[i];
    m_comboMap->addItem(QFileInfo(image->m_strFileName).baseName());
    if (image == current)
      currentIndex = i;
  }
  if (m_comboMap->count() > 0)
    m_comboMap->setCurrentIndex(currentIndex);
}

// ---------------------------------------------------------------- ROI tools

void ImageWindow::ValidateROIAction(ROI* roi)
{
  // Unlike offQuietly in UpdateROIAction, this lets toggled through, so the boards learn that the
  // tool has ended. Disabling alone would leave the action checked.
  auto off = [](QAction* action)
  {
    action->setChecked(false);
    action->setEnabled(false);
  };
  if (!roi || roi->m_nType == ROITypeFromImage || roi->m_nType == ROITypeFromSegmentation ||
      !roi->IsVisible())
  {
    off(m_actMove);
    off(m_actDraw);
    off(m_actErase);
    // Stated outright, since the tools send toggled only if they were on, and the shapes must be
    // off in either case.
    m_groupShapes->setEnabled(false);
  }
  else if (roi->m_nType == ROITypeSphere || roi->m_nType == ROITypeDisk)
  {
    m_actMove->setEnabled(true);
    // If Move was off, its toggled signal runs UpdateROIAction, which unchecks Draw and Erase
    // silently. The two calls after it then find them unchecked and send nothing, so Move is the
    // last action the boards hear.
    m_actMove->setChecked(true);
    off(m_actDraw);
    off(m_actErase);
    m_groupShapes->setEnabled(false);
  }
  else if (roi->m_nType == ROITypeHandDraw)
  {
    m_actMove->setEnabled(true);
    m_actDraw->setEnabled(true);
    m_actErase->setEnabled(true);
    // An empty ROI has nothing to move or erase, so painting is chosen for it. One with voxels
    // keeps whichever tool is already on.
    if (roi->m_nVoxelCount == 0)
      m_actDraw->setChecked(true);
  }
}

void ImageWindow::UpdateROIAction()
{
  TrackView* view = View();
  auto* action = qobject_cast<QAction*>(sender());
  if (!view || !action)
    return;
  auto offQuietly = [](QAction* other)
  {
    const QSignalBlocker blocker(other);
    other->setChecked(false);
  };
  if (action == m_actMove)
  {
    // When Move goes off there is nothing to settle here; the boards get that signal themselves.
    if (!action->isChecked())
      return;
    // The boards hear only the tool newly switched on: switching the others off quietly leaves them
    // to it.
    offQuietly(m_actDraw);
    offQuietly(m_actErase);
    // The silent unchecking of Draw and Erase sends the shape group no toggled(false), so it has
    // to be disabled by hand.
    m_groupShapes->setEnabled(false);
    if (m_actSmooth)
      m_actSmooth->setEnabled(true);
  }
  else if (action == m_actDraw || action == m_actErase)
  {
    if (action->isChecked())
    {
      offQuietly(m_actMove);
      offQuietly(action == m_actDraw ? m_actErase : m_actDraw);
      // Painting works on voxels: the slices show them unsmoothed.
      view->SetSliceInterpolate(0);
      // The user cannot turn smoothing on again while painting. Leaving the tool only makes the
      // action available; the slices stay unsmoothed until smoothing is chosen.
      if (m_actSmooth)
        m_actSmooth->setEnabled(false);
    }
    else if (m_actSmooth)
      m_actSmooth->setEnabled(true);
  }
}

// ---------------------------------------------------------------- Undo and redo

void ImageWindow::UpdateUndoActions()
{
  m_actUndo->setEnabled(m_undoStore.CanUndo());
  m_actRedo->setEnabled(m_undoStore.CanRedo());
}

void ImageWindow::AppendUndoBuffer(ROI* roi)
{
  // Runs on the board's signal before the voxels change, so the snapshot holds the state to return
  // to. Other ROI types take no part in undo.
  if (!roi || roi->m_nType != ROITypeHandDraw)
    return;
  // A snapshot that cannot be kept only costs this step's undo: the stroke still applies.
  m_undoStore.PushUndo(*roi);
  UpdateUndoActions();
}

void ImageWindow::ROIUndo()
{
  ROI* roi = m_board[0]->GetROI();
  if (!roi || roi->m_nType != ROITypeHandDraw || !m_undoStore.Undo(*roi))
    return;
  // Sent only after the store has put a snapshot back; it leads to the view's UpdateEditedROI, as
  // a painted stroke does. When there is nothing to undo, the method has returned before this.
  emit ROIEdited(roi);
  UpdateUndoActions();
}

void ImageWindow::ROIRedo()
{
  ROI* roi = m_board[0]->GetROI();
  if (!roi || roi->m_nType != ROITypeHandDraw || !m_undoStore.Redo(*roi))
    return;
  // Redo reports the restored voxels along the same path as ROIUndo, and both then update both
  // buttons, since a step taken in one direction opens one in the other.
  emit ROIEdited(roi);
  UpdateUndoActions();
}

void ImageWindow::ClearUndoBuffer()
{
  m_undoStore.Clear();
  UpdateUndoActions();
}
