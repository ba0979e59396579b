/*
 * Wraps the operations of the track view in actions and offers them through context menus. The
 * constructor makes the actions once, and the menus share them; only titles and the entries of the
 * align and link submenus are made anew for each menu. A right click picks the object under the
 * cursor, and the kind of object decides which entries the menu gets. Submenu entries carry the
 * address of a track group or ROI as a number, and the slot behind them looks it up in the view's
 * lists before using it. A separate set of stereo and antialiasing methods keeps the overlay
 * renderer in step with both modes.
 */
#include "TrackWindow.h"

#include "Prompt.h"
#include "ROI.h"
#include "Segmentation.h"
#include "TrackGroup.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>

// Q_INIT_RESOURCE must not sit inside a namespace; the library is static, so its resources are
// registered by hand.
static void InitViewActionResources()
{
  Q_INIT_RESOURCE(view_actions);
}

TrackWindow::TrackWindow(QWidget* parent, Qt::WindowFlags flags) : TrackView(parent, flags)
{
  // Must come before CreateActions: the icons there have ":/" paths, which resolve only once the
  // resource is registered.
  InitViewActionResources();
  CreateActions();
  connect(this, &RenderWindow::MouseReleasedWithoutMove, this, &TrackWindow::ProcessMouseClick);
  setWhatsThis(tr("Main Render View"));
}

TrackWindow::~TrackWindow() = default;

void TrackWindow::SetSaveSceneAction(QAction* action)
{
  // The action is stored, not taken over. Until one is set, the general context menu leaves the
  // entry out.
  m_actSaveScene = action;
}

// ---------------------------------------------------------------- Actions

QAction* TrackWindow::NewAction(const QString& text, const QString& statusTip)
{
  // The window is the parent and deletes the action with itself, so the members that point to
  // actions need no clean-up.
  auto* action = new QAction(text, this);
  if (!statusTip.isEmpty())
    action->setStatusTip(statusTip);
  return action;
}

void TrackWindow::CreateActions()
{
  // The base class is fully constructed by now, so the methods below can read its state for the
  // first check marks and enabled states.
  CreateViewActions();
  CreateTrackGroupActions();
  CreateImageAndSegmentationActions();
  CreateROIActions();
  CreateStereoActions();
}

void TrackWindow::CreateViewActions()
{
  m_actViewReset = NewAction(tr("&Reset"), tr("Reset the track view"));
  m_actViewReset->setToolTip(tr("Reset"));
  connect(m_actViewReset, &QAction::triggered, this, &TrackView::ViewReset);

  m_actViewSnapCamera = NewAction(tr("Straighten"));
  m_actViewSnapCamera->setIcon(QIcon(":/view_straighten.png"));
  // A shortcut works only once the action has been added to a widget, such as a menu; being a
  // child of this window is not enough.
  m_actViewSnapCamera->setShortcut(QKeySequence(tr("Ctrl+R")));
  connect(m_actViewSnapCamera, &QAction::triggered, this, &TrackView::ViewSnapCamera);

  m_actCopyToClipboard = NewAction(tr("&Copy"), tr("Copy display to clipboard"));
  m_actCopyToClipboard->setShortcut(QKeySequence(tr("Ctrl+C")));
  connect(m_actCopyToClipboard, &QAction::triggered, this, &RenderWindow::CopyToClipboard);

  // Without a colour the view asks for one.
  m_actSetBackgroundColor = NewAction(tr("Set Background Color..."));
  connect(m_actSetBackgroundColor, &QAction::triggered, this, [this] { SetBackgroundColor(QColor()); });

  m_actSaveScreenShot = NewAction(tr("&Save Screenshot..."), tr("Save screenshot to file"));
  m_actSaveScreenShot->setShortcut(QKeySequence(tr("Ctrl+Shift+S")));
  // triggered carries a bool. The lambda drops it and passes 1; handed on to a numeric parameter,
  // the bool would arrive as 0.
  connect(m_actSaveScreenShot, &QAction::triggered, this, [this] { SaveScreenShot(1); });
  m_actSaveScreenShot2 = NewAction(tr("&Save Screenshot x 2..."), tr("Save screenshot to file"));
  connect(m_actSaveScreenShot2, &QAction::triggered, this, &TrackView::SaveScreenShot2);
  m_actSaveScreenShot3 = NewAction(tr("&Save Screenshot x 3..."), tr("Save screenshot to file"));
  connect(m_actSaveScreenShot3, &QAction::triggered, this, &TrackView::SaveScreenShot3);

  m_actSliceInterpolate = NewAction(tr("Smooth"));
  m_actSliceInterpolate->setIcon(QIcon(":/image_interpolate.png"));
  m_actSliceInterpolate->setCheckable(true);
  // Set before toggled is connected, so taking over the view's state does not call back into the
  // view. Any value above 0 counts as on.
  m_actSliceInterpolate->setChecked(GetSliceInterpolate() > 0);
  // Action and view are tied both ways. A click calls the view, whose signal sets the mark again;
  // setChecked emits nothing when the mark is already right, so the round ends there.
  connect(m_actSliceInterpolate, &QAction::toggled, this, qOverload<bool>(&TrackView::SetSliceInterpolate));
  // The check mark follows every change, wherever it comes from.
  connect(this, qOverload<bool>(&TrackView::SliceInterpolateChanged), m_actSliceInterpolate,
          &QAction::setChecked);
}

void TrackWindow::CreateTrackGroupActions()
{
  m_actTrackNew = NewAction(tr("&New Track Group From Slice"), tr("Create a new track group"));
  connect(m_actTrackNew, &QAction::triggered, this, &TrackView::TrackNew);
  m_actTrackNewFromScene =
      NewAction(tr("&New Track Group(s) From Scene..."), tr("Load new track group(s) from a scene file"));
  connect(m_actTrackNewFromScene, &QAction::triggered, this, &TrackView::TrackNewFromScene);
  m_actTrackNewFromROI =
      NewAction(tr("&Create New Track Group"), tr("Create a new track group from the current ROI"));
  connect(m_actTrackNewFromROI, &QAction::triggered, this, &TrackView::TrackNewFromROI);
  m_actTrackNewFromROIFile =
      NewAction(tr("New Track Group From &ROI File..."), tr("Create a new track group from an ROI file"));
  connect(m_actTrackNewFromROIFile, &QAction::triggered, this, &TrackView::TrackNewFromROI2);
  m_actTrackNewFromROIBall =
      NewAction(tr("New Track Group From &Sphere"), tr("Create a new track group from an ROI sphere"));
  connect(m_actTrackNewFromROIBall, &QAction::triggered, this, &TrackView::TrackNewFromROIBall);
  m_actTrackNewFromROIDisk =
      NewAction(tr("New Track Group From &Disk"), tr("Create a new track group from an ROI disk"));
  connect(m_actTrackNewFromROIDisk, &QAction::triggered, this, &TrackView::TrackNewFromROIDisk);
  m_actTrackNewFromTrackGroup = NewAction(
      tr("New Track Group From Track Group From Sphere"),
      tr("Create a new track group from a tiny ROI sphere, then create another track group from it."));
  connect(m_actTrackNewFromTrackGroup, &QAction::triggered, this, &TrackView::TrackNewFromTrackGroup);
  m_actTrackNewFromSegmentation =
      NewAction(tr("New Track Group From &Segmentation"), tr("Create a new track group from a Segmentation"));
  connect(m_actTrackNewFromSegmentation, &QAction::triggered, this, &TrackView::TrackNewFromSegmentation);
  // The main window connects it to its brief dialog; a view without one offers it disabled.
  m_actTrackNewFromBrief =
      NewAction(tr("New Track Group From Brief..."), tr("Create a new track group from a brief string"));
  m_actTrackNewFromBrief->setEnabled(false);
  m_actViewStats = NewAction(tr("Statistics..."), tr("View statistics of track groups and more"));
  connect(m_actViewStats, &QAction::triggered, this, &TrackView::OnViewStats);

  m_actDuplicateTrackGroup = NewAction(tr("Du&plicate"), tr("Duplicate the current track group"));
  // Methods that take an object are called from a lambda with null, which leaves the choice to the
  // view. A direct connection would offer them the signal's bool instead.
  connect(m_actDuplicateTrackGroup, &QAction::triggered, this, [this] { DuplicateTrackGroup(nullptr); });
  m_actDeleteTrackGroup = NewAction(tr("&Delete"), tr("Delete the current track group"));
  connect(m_actDeleteTrackGroup, &QAction::triggered, this, [this] { DeleteTrackGroup(nullptr, true); });
  m_actDeleteAllTrackGroups = NewAction(tr("Delete &All"), tr("Delete all the track groups"));
  // Leads to the slot of this class, which asks first and calls the view's method only after a
  // Yes.
  connect(m_actDeleteAllTrackGroups, &QAction::triggered, this, &TrackWindow::OnDeleteAllTrackGroups);

  m_actShowTrackGroup = NewAction(tr("Show"));
  // qOverload<>() names the form without parameters, so the signal's bool is dropped.
  connect(m_actShowTrackGroup, &QAction::triggered, this, qOverload<>(&TrackView::ShowTrackGroup));
  m_actShowTrackGroupROIs = NewAction(tr("Show All Associated ROIs"));
  connect(m_actShowTrackGroupROIs, &QAction::triggered, this, qOverload<>(&TrackView::ShowTrackGroupROIs));
  m_actHideTrackGroup = NewAction(tr("Hide"));
  connect(m_actHideTrackGroup, &QAction::triggered, this, &TrackView::HideTrackGroup);
  m_actHideTrackGroupROIs = NewAction(tr("Hide All Associated ROIs"));
  connect(m_actHideTrackGroupROIs, &QAction::triggered, this, &TrackView::HideTrackGroupROIs);
  m_actShowAllTrackGroups = NewAction(tr("Show All"));
  connect(m_actShowAllTrackGroups, &QAction::triggered, this, &TrackView::ShowAllTrackGroups);
  m_actSaveAllTrackGroups = NewAction(tr("Save All"));
  connect(m_actSaveAllTrackGroups, &QAction::triggered, this, qOverload<>(&TrackView::SaveAllTrackGroups));
  m_actHideAllTrackGroups = NewAction(tr("Hide All"));
  connect(m_actHideAllTrackGroups, &QAction::triggered, this, &TrackView::HideAllTrackGroups);
  m_actTrackLoadFromScene = NewAction(tr("Load From Scene..."));
  connect(m_actTrackLoadFromScene, &QAction::triggered, this, &TrackView::TrackLoadFromScene);

  // The save slots and the mean track act on the current group.
  m_actSaveTrackGroupAs = NewAction(tr("Save As..."));
  connect(m_actSaveTrackGroupAs, &QAction::triggered, this, [this] { SaveTrackGroupAs(nullptr); });
  m_actSaveTrackGroupEndPointsAs = NewAction(tr("Save End Points As..."));
  connect(m_actSaveTrackGroupEndPointsAs, &QAction::triggered, this,
          [this] { SaveTrackGroupEndPointsAs(nullptr); });
  m_actCreateMeanTrack = NewAction(tr("Create Mean Track"));
  connect(m_actCreateMeanTrack, &QAction::triggered, this, [this] { CreateMeanTrack(nullptr); });
  m_actSaveTrackGroupAsVectorField = NewAction(tr("Save Vector Field As..."));
  connect(m_actSaveTrackGroupAsVectorField, &QAction::triggered, this,
          [this] { SaveTrackGroupAsVectorField(nullptr); });
  m_actSaveTrackGroupAsBrief = NewAction(tr("Save Brief..."));
  connect(m_actSaveTrackGroupAsBrief, &QAction::triggered, this, [this] { SaveTrackGroupAsBrief(nullptr); });
  m_actSaveTrackGroupAsComplexVolume = NewAction(tr("Save As Complex Volume..."));
  connect(m_actSaveTrackGroupAsComplexVolume, &QAction::triggered, this,
          [this] { SaveTrackGroupAsComplexVolume(nullptr); });

  m_actShowAllTrackGroupAnnotations = NewAction(tr("Show All Annotations"));
  // The true has to be spelled out: for an action that is not checkable, triggered carries false,
  // and a direct connection would pass that to the method, the opposite of what the entry says.
  connect(m_actShowAllTrackGroupAnnotations, &QAction::triggered, this,
          [this] { ShowAllTrackGroupAnnotations(true); });
  m_actHideAllTrackGroupAnnotations = NewAction(tr("Hide All Annotations"));
  connect(m_actHideAllTrackGroupAnnotations, &QAction::triggered, this,
          &TrackView::HideAllTrackGroupAnnotations);

  // The main window connects the surface and convolution entries to its tool windows and enables them;
  // a view without one offers them disabled. It connects "Save Scatter Plot Data..." as well, which
  // starts enabled.
  m_actShowTrackFrame = NewAction(tr("Show Surface"));
  // The mark belongs to no group in particular. AddTrackGroupEntries sets it anew for the group
  // each menu is built for.
  m_actShowTrackFrame->setCheckable(true);
  m_actShowTrackFrame->setEnabled(false);
  m_actShowConvMap = NewAction(tr("Show Convolution Map"));
  m_actShowConvMap->setEnabled(false);
  m_actSaveScatterPlot = NewAction(tr("Save Scatter Plot Data..."));
}

void TrackWindow::CreateImageAndSegmentationActions()
{
  m_actDeleteImage = NewAction(tr("&Delete"), tr("Delete the current image"));
  m_actDeleteImage->setIcon(QIcon(":/image_delete.png"));
  connect(m_actDeleteImage, &QAction::triggered, this, &TrackView::DeleteImage);
  m_actDeleteAllImages = NewAction(tr("Delete &All"), tr("Delete all the images"));
  m_actDeleteAllImages->setIcon(QIcon(":/image_delete_all.png"));
  connect(m_actDeleteAllImages, &QAction::triggered, this, &TrackView::DeleteAllImages);

  m_actDeleteSegmentation = NewAction(tr("&Delete"), tr("Delete the current segmentation"));
  connect(m_actDeleteSegmentation, &QAction::triggered, this, [this] { DeleteSegmentation(nullptr, true); });
  m_actDeleteAllSegmentations = NewAction(tr("Delete &All"), tr("Delete all the segmentations"));
  connect(m_actDeleteAllSegmentations, &QAction::triggered, this, &TrackWindow::OnDeleteAllSegmentations);
  m_actShowSegmentation = NewAction(tr("Show"));
  connect(m_actShowSegmentation, &QAction::triggered, this, qOverload<>(&TrackView::ShowSegmentation));
  m_actHideSegmentation = NewAction(tr("Hide"));
  connect(m_actHideSegmentation, &QAction::triggered, this, &TrackView::HideSegmentation);
  m_actShowAllSegmentations = NewAction(tr("Show All"));
  connect(m_actShowAllSegmentations, &QAction::triggered, this, &TrackView::ShowAllSegmentations);
  m_actHideAllSegmentations = NewAction(tr("Hide All"));
  connect(m_actHideAllSegmentations, &QAction::triggered, this, &TrackView::HideAllSegmentations);
  // No enabling group of the main window holds these: the view's current segmentation enables them,
  // and there is none yet.
  for (QAction* action : {m_actDeleteSegmentation, m_actDeleteAllSegmentations, m_actShowAllSegmentations,
                          m_actHideAllSegmentations})
  {
    action->setEnabled(GetCurrentSegmentation() != nullptr);
    // The signal's bool tells whether there is a current segmentation, so it can serve as the
    // enabled state without a slot in between.
    connect(this, qOverload<bool>(&TrackView::CurrentSegmentationChanged), action, &QAction::setEnabled);
  }
}

void TrackWindow::CreateROIActions()
{
  m_actROINew = NewAction(tr("New"));
  m_actROINew->setIcon(QIcon(":/roi_new.png"));
  m_actLoadROI =
      NewAction(tr("&New ROI From Nifti/Analyze Image..."), tr("Load ROI from nifti/analyze image file"));
  connect(m_actLoadROI, &QAction::triggered, this, [this] { LoadROI(); });
  m_actROINewFromScene = NewAction(tr("&New ROI(s) From Scene..."), tr("Load ROI(s) from scene file"));
  connect(m_actROINewFromScene, &QAction::triggered, this, &TrackView::ROINewFromScene);
  m_actDuplicateROI = NewAction(tr("Du&plicate"), tr("Duplicate ROI"));
  connect(m_actDuplicateROI, &QAction::triggered, this, [this] { DuplicateROI(nullptr, true); });
  m_actDeleteROI = NewAction(tr("&Delete"), tr("Delete ROI"));
  connect(m_actDeleteROI, &QAction::triggered, this, [this] { DeleteROI(nullptr, true); });
  m_actROINewBall = NewAction(tr("New &Sphere"), tr("Create a new ROI sphere"));
  // Called without arguments on purpose of the lambda: the signal's bool cannot slip into an
  // optional parameter.
  connect(m_actROINewBall, &QAction::triggered, this, [this] { ROINewBall(); });
  m_actROINewDisk = NewAction(tr("New &Disk"), tr("Create a new ROI disk"));
  connect(m_actROINewDisk, &QAction::triggered, this, [this] { ROINewDisk(); });
  m_actROINewHandDraw = NewAction(tr("New &Hand-draw"), tr("Start to draw a new ROI"));
  connect(m_actROINewHandDraw, &QAction::triggered, this, [this] { ROINewHandDraw(); });
  m_actROINewSegmentation =
      NewAction(tr("New ROI From &Segmentation"), tr("Create an ROI from segmentation"));
  connect(m_actROINewSegmentation, &QAction::triggered, this, [this] { ROINewSegmentation(nullptr); });

  m_actShowROI = NewAction(tr("Show"));
  connect(m_actShowROI, &QAction::triggered, this, qOverload<>(&TrackView::ShowROI));
  m_actHideROI = NewAction(tr("Hide"));
  connect(m_actHideROI, &QAction::triggered, this, &TrackView::HideROI);
  m_actShowAllROIs = NewAction(tr("Show All"));
  connect(m_actShowAllROIs, &QAction::triggered, this, &TrackView::ShowAllROIs);
  m_actHideAllROIs = NewAction(tr("Hide All"));
  connect(m_actHideAllROIs, &QAction::triggered, this, &TrackView::HideAllROIs);
  m_actDeleteAllROIs = NewAction(tr("Delete All"));
  connect(m_actDeleteAllROIs, &QAction::triggered, this, &TrackWindow::OnDeleteAllROIs);

  // The slots with an optional ROI act on the current one.
  m_actSaveROI = NewAction(tr("&Save"));
  connect(m_actSaveROI, &QAction::triggered, this, [this] { SaveROI(nullptr); });
  m_actSaveROIAs = NewAction(tr("Save As..."));
  connect(m_actSaveROIAs, &QAction::triggered, this, [this] { SaveROIAs(nullptr); });
  m_actSaveAllROIs = NewAction(tr("Save All..."));
  connect(m_actSaveAllROIs, &QAction::triggered, this, &TrackView::SaveAllROIWithNewNames);

  m_actAutoAlignROIDisk = NewAction(tr("&Auto-align Orientation"));
  m_actAutoAlignROIDisk->setShortcut(QKeySequence(tr("Ctrl+G")));
  // AutoAlignROIDisk also has a form that starts with a track group, used by OnAutoAlignROIDisk.
  // The typed null picks the ROI form, which a bare nullptr would leave open.
  connect(m_actAutoAlignROIDisk, &QAction::triggered, this,
          [this] { AutoAlignROIDisk(static_cast<ROI*>(nullptr)); });
  m_actAutoCenterROI = NewAction(tr("&Auto-set Center On Track Group"));
  m_actAutoCenterROI->setShortcut(QKeySequence(tr("Ctrl+J")));
  connect(m_actAutoCenterROI, &QAction::triggered, this, [this] { AutoCenterROI(nullptr); });
  m_actAutoCenterROIDisk = NewAction(tr("&Auto-set Center On Disk"));
  m_actAutoCenterROIDisk->setShortcut(QKeySequence(tr("Ctrl+M")));
  connect(m_actAutoCenterROIDisk, &QAction::triggered, this, [this] { AutoCenterROIDisk(nullptr); });
  m_actAutoThresholdROIDisk = NewAction(tr("&Auto-set Angle Threshold (experimental)"));
  m_actAutoThresholdROIDisk->setShortcut(QKeySequence(tr("Ctrl+K")));
  connect(m_actAutoThresholdROIDisk, &QAction::triggered, this, [this] { AutoThresholdROIDisk(nullptr); });
  m_actAutoRadiusROIDisk = NewAction(tr("&Auto-set Radius (experimental)"));
  m_actAutoRadiusROIDisk->setShortcut(QKeySequence(tr("Ctrl+L")));
  connect(m_actAutoRadiusROIDisk, &QAction::triggered, this, [this] { AutoRadiusROIDisk(nullptr); });
  m_actDilateROI = NewAction(tr("Dilate"));
  connect(m_actDilateROI, &QAction::triggered, this, [this] { DilateROI(nullptr); });
  m_actROIFromGrid = NewAction(tr("ROI From Grid"));
  m_actCreateROIDiskTriplet = NewAction(tr("Create Disk Triplet"));
  connect(m_actCreateROIDiskTriplet, &QAction::triggered, this, [this] { CreateROIDiskTriplet(nullptr); });
  // Moves the slices once; the lasting sync is the checkable entry below.
  m_actMoveSliceToCenter = NewAction(tr("Move Slice To Center"));
  // The typed null chooses the ROI form over the bool form, which the next action uses to switch
  // the lasting sync on and off.
  connect(m_actMoveSliceToCenter, &QAction::triggered, this,
          [this] { SyncSliceToROI(static_cast<ROI*>(nullptr)); });
  m_actSyncSliceToROI = NewAction(tr("Sync Slice To ROI Center"));
  m_actSyncSliceToROI->setIcon(QIcon(":/image_sync_roi.png"));
  m_actSyncSliceToROI->setCheckable(true);
  // As with smoothing, the mark is set before the connections, and the view's signal keeps it
  // right when the sync is changed elsewhere.
  m_actSyncSliceToROI->setChecked(GetSyncSliceToROI());
  connect(m_actSyncSliceToROI, &QAction::toggled, this, qOverload<bool>(&TrackView::SyncSliceToROI));
  connect(this, &TrackView::SliceToROISynced, m_actSyncSliceToROI, &QAction::setChecked);
  m_actShowAllROIAnnotations = NewAction(tr("Show All Annotations"));
  connect(m_actShowAllROIAnnotations, &QAction::triggered, this, [this] { ShowAllROIAnnotations(true); });
  m_actHideAllROIAnnotations = NewAction(tr("Hide All Annotations"));
  connect(m_actHideAllROIAnnotations, &QAction::triggered, this, &TrackView::HideAllROIAnnotations);
}

void TrackWindow::CreateStereoActions()
{
  m_actStereoOff = NewAction(tr("Off"));
  connect(m_actStereoOff, &QAction::triggered, this, &RenderWindow::StereoRenderOff);
  m_actStereoAnaglyph = NewAction(tr("Anaglyph"));
  connect(m_actStereoAnaglyph, &QAction::triggered, this, &RenderWindow::SetStereoTypeToAnaglyph);
  m_actStereoInterlaced = NewAction(tr("Interlaced"));
  connect(m_actStereoInterlaced, &QAction::triggered, this, &RenderWindow::SetStereoTypeToInterlaced);
  m_actStereoDresden = NewAction(tr("Dresden"));
  connect(m_actStereoDresden, &QAction::triggered, this, &RenderWindow::SetStereoTypeToDresden);
  m_actStereoCrystalEyes = NewAction(tr("Crystal Eyes"));
  connect(m_actStereoCrystalEyes, &QAction::triggered, this, &RenderWindow::SetStereoTypeToCrystalEyes);
  // Toggled, not triggered: choosing another mode of the main window's exclusive group unchecks it,
  // which ends the side-by-side view before the new mode starts.
  m_actStereoLeftRight = NewAction(tr("Left/Right"));
  connect(m_actStereoLeftRight, &QAction::toggled, this, &RenderWindow::SetStereoTypeToLeftRight);
  // Made checkable but not checked, so toggled is not emitted here and no stereo mode starts
  // during construction.
  for (QAction* action : {m_actStereoOff, m_actStereoAnaglyph, m_actStereoInterlaced, m_actStereoDresden,
                          m_actStereoCrystalEyes, m_actStereoLeftRight})
    action->setCheckable(true);
}

// ---------------------------------------------------------------- Mouse

void TrackWindow::ProcessMouseClick(QMouseEvent* e)
{
  // A left click counts only without modifier keys, so Ctrl and click does nothing here. A right
  // click opens the menu whatever keys are held.
  if (!m_bMouseEnabled || !e)
    return;
  if (e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier)
  {
    void* object = nullptr;
    // Neither the result nor the object is used: the call is made for what the view itself does on
    // a pick. BuildContextMenu passes false instead and uses both.
    PickObject(e->pos(), object, true);
  }
  else if (e->button() == Qt::RightButton)
    CreateContextMenu(e->pos(), e->globalPos());
}

void TrackWindow::EnableMouse(bool bEnable)
{
  // Two switches that change together: the flag stops the clicks handled in ProcessMouseClick,
  // while EnableInteractor deals with the interactor, which does not look at the flag here.
  m_bMouseEnabled = bEnable;
  EnableInteractor(bEnable);
}

// ---------------------------------------------------------------- Delete all

namespace
{
bool AskDeleteAll(QWidget* parent, const QString& question)
{
  // Only an explicit Yes counts; whatever else the prompt returns means no, and No is the default
  // button. tr is qualified because a free function has none, which also keeps the title in this
  // class's translation context.
  return Prompt::Get()->Question(parent, TrackWindow::tr("Delete All"), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
} // namespace

void TrackWindow::OnDeleteAllTrackGroups()
{
  if (AskDeleteAll(this, tr("Do you want to delete all the track groups?")))
    DeleteAllTrackGroups();
}

void TrackWindow::OnDeleteAllROIs()
{
  if (AskDeleteAll(this, tr("Do you want to delete all the unused ROIs?")))
    DeleteAllROIs();
}

void TrackWindow::OnDeleteAllSegmentations()
{
  if (AskDeleteAll(this, tr("Do you want to delete all the segmentations?")))
    DeleteAllSegmentations();
}

// ---------------------------------------------------------------- Entries that carry an object

QVariant TrackWindow::Reference(const void* object)
{
  // A plain number can be compared but not followed by mistake. quintptr is as wide as a pointer
  // and fits into 64 bits, so Address gets the same address back.
  return QVariant::fromValue<qulonglong>(quintptr(object));
}

const void* TrackWindow::Address(const QVariant& reference)
{
  bool ok = false;
  // An action that never got data holds an invalid QVariant. The conversion then sets ok to false,
  // and the caller gets null rather than an address made from a default value.
  const qulonglong value = reference.toULongLong(&ok);
  return ok ? reinterpret_cast<const void*>(quintptr(value)) : nullptr;
}

// The address is compared with the listed objects before anything is read through it: an entry
// may outlive its object (a menu of the overview tree, a queued call).
TrackGroup* TrackWindow::SenderTrackGroup() const
{
  // sender() is null when the slot is called directly, and the cast gives null for a sender that
  // is not an action. Both end as "not found".
  auto* action = qobject_cast<QAction*>(sender());
  const void* p = action ? Address(action->data()) : nullptr;
  // Reference and this comparison both convert a TrackGroup* to const void*, so the addresses
  // agree. Storing a pointer to a base class instead could shift the address and break the match.
  // The list's own typed pointer is returned, so the number is never cast back to an object.
  for (TrackGroup* tg : m_listTrackGroups)
    if (p && tg == p)
      return tg;
  return nullptr;
}

ROI* TrackWindow::SenderROI() const
{
  auto* action = qobject_cast<QAction*>(sender());
  // Same lookup as for track groups, but against the ROI list: an address of a group stored by
  // mistake finds nothing here.
  const void* p = action ? Address(action->data()) : nullptr;
  for (ROI* roi : m_listROIs)
    if (p && roi == p)
      return roi;
  return nullptr;
}

void TrackWindow::OnToggleLinkedROI(bool link)
{
  ROI* other = SenderROI();
  ROI* current = GetCurrentROI();
  // The current ROI can change between building the menu and choosing the entry, so it may have
  // become the very ROI the entry stands for; an ROI is not linked to itself.
  if (!other || !current || other == current)
    return;
  // link is the entry's new check state as passed by toggled, so one slot serves both checking and
  // unchecking.
  current->Link(other, link);
}

void TrackWindow::OnAutoAlignROIDisk()
{
  // If the group has left the list since the menu was built, the lookup gives null and the entry
  // does nothing.
  if (TrackGroup* tg = SenderTrackGroup())
    AutoAlignROIDisk(tg, 2, nullptr);
}

// ---------------------------------------------------------------- Stereo and anti-aliasing

void TrackWindow::StereoRenderOffWorkAround()
{
  // The methods from here to SetAntialiasingWorkAround share one rule: the overlay renderer is
  // shown only while stereo and antialiasing are both off. With antialiasing on, leaving stereo
  // must therefore not bring it back.
  if (!GetAntialiasing())
    ShowOverlayRenderer(true);
  SetStereoRender(false);
}

void TrackWindow::SetStereoTypeToAnaglyphWorkAround()
{
  // With antialiasing on, the overlay is hidden already under the shared rule, so there is nothing
  // to do. With it off, stereo is now the reason to hide it.
  if (!GetAntialiasing())
    ShowOverlayRenderer(false);
  SetStereoTypeToAnaglyph();
}

void TrackWindow::SetStereoTypeToInterlacedWorkAround()
{
  // Going straight from one stereo mode to another hides the overlay once more, which changes
  // nothing; the previous mode need not be known.
  if (!GetAntialiasing())
    ShowOverlayRenderer(false);
  SetStereoTypeToInterlaced();
}

void TrackWindow::SetStereoTypeToDresdenWorkAround()
{
  if (!GetAntialiasing())
    ShowOverlayRenderer(false);
  SetStereoTypeToDresden();
}

void TrackWindow::SetStereoTypeToCrystalEyesWorkAround()
{
  if (!GetAntialiasing())
    ShowOverlayRenderer(false);
  SetStereoTypeToCrystalEyes();
}

void TrackWindow::SetAntialiasingWorkAround(int value)
{
  // In stereo the overlay is hidden either way, so it is left alone. Example: antialiasing is
  // switched off during anaglyph and the overlay stays hidden; StereoRenderOffWorkAround then
  // finds antialiasing off and shows it.
  if (GetStereoRender())
    SetAntialiasing(value, true);
  else if (value != 0)
  {
    // Hidden before antialiasing starts; the branch below shows it only after antialiasing has
    // ended. In this order the two are not on together at any step.
    ShowOverlayRenderer(false);
    SetAntialiasing(value, true);
  }
  else
  {
    SetAntialiasing(0, true);
    ShowOverlayRenderer(true);
  }
}

// ---------------------------------------------------------------- Context menu

void TrackWindow::CreateContextMenu(const QPoint& pos, const QPoint& globalPos)
{
  // Held weakly while it runs: should the window go meanwhile, the menu goes with it.
  QPointer<QMenu> menu(BuildContextMenu(pos).release());
  // exec runs an event loop of its own, in which even this window, the menu's parent, can be
  // deleted. A unique_ptr would then delete the menu a second time; the QPointer has become null,
  // and deleting null does nothing. For the same reason no member may be used after exec.
  menu->exec(globalPos);
  delete menu.data();
}

std::unique_ptr<QMenu> TrackWindow::BuildContextMenu(const QPoint& pos)
{
  // Returns before PickObject: without a document only the background colour is offered.
  if (!GetDocument())
  {
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(m_actSetBackgroundColor);
    return menu;
  }
  void* object = nullptr;
  // pos is the position within the widget, as the mouse event gives it; the global position serves
  // only to place the menu.
  const int result = PickObject(pos, object, false);
  return BuildContextMenuFor(result, object);
}

std::unique_ptr<QMenu> TrackWindow::BuildContextMenuFor(int pickResult, void* object)
{
  // The menu has two owners, the window as its parent and the returned pointer. Deleting it
  // through the pointer takes it off the window's child list, but a caller that keeps the pointer
  // must let go of it before the window is destroyed.
  auto menu = std::make_unique<QMenu>(this);
  // Tested here as well, because this method can be called with a pick result of its own and not
  // only through BuildContextMenu.
  if (!GetDocument())
  {
    menu->addAction(m_actSetBackgroundColor);
    return menu;
  }
  // Without an object the pick result is ignored. A result of 1 with a null object becomes -1 and
  // gives the general menu, so the methods below can read through their pointer without a test.
  switch (object ? pickResult : -1)
  {
  case 0:
    // A void pointer carries no type, so the number alone decides the cast: 0 is a track group, 1
    // an ROI, 2 a segmentation. A new kind needs its own case; until then it gets the general
    // menu.
    AddTrackGroupEntries(menu.get(), static_cast<TrackGroup*>(object));
    break;
  case 1:
    AddROIEntries(menu.get(), static_cast<ROI*>(object));
    break;
  case 2:
    AddSegmentationEntries(menu.get(), static_cast<Segmentation*>(object));
    break;
  default:
    menu->addAction(m_actViewReset);
    menu->addAction(m_actViewSnapCamera);
    menu->addAction(m_actSetBackgroundColor);
    menu->addSeparator();
    menu->addAction(m_actSaveScreenShot);
    if (m_actSaveScene)
      menu->addAction(m_actSaveScene);
    break;
  }
  return menu;
}

namespace
{
// A name as a menu text: an ampersand in it is shown, not taken for a mnemonic.
QString MenuText(const QString& name)
{
  // replace changes the string it is called on, hence the copy. "A&B" becomes "A&&B", which a menu
  // shows as "A&B".
  QString text = name;
  return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}
} // namespace

void TrackWindow::AddTitle(QMenu* menu, const QString& name)
{
  // Chosen, it does nothing: it names the object that the entries below act on.
  auto* title = new QAction(MenuText(name), menu);
  // The menu is the title's parent and deletes it. The shared actions added after it belong to the
  // window and outlive the menu.
  menu->addAction(title);
  menu->setDefaultAction(title);
  menu->addSeparator();
}

void TrackWindow::AddTrackGroupEntries(QMenu* menu, TrackGroup* tg)
{
  // tg supplies the title, the filter test and the check mark. The entries themselves are shared
  // actions and hold no reference to it.
  AddTitle(menu, tg->GetName());
  menu->addAction(m_actHideTrackGroup);
  menu->addAction(m_actDeleteTrackGroup);
  menu->addAction(m_actDuplicateTrackGroup);
  menu->addSeparator();
  menu->addAction(m_actShowTrackGroupROIs);
  menu->addAction(m_actHideTrackGroupROIs);
  // A group without filters gets neither the surface nor the scatter plot entry, and no separator
  // for them.
  if (!tg->GetTrackGroupFilters().isEmpty())
  {
    menu->addSeparator();
    // The mark may still be that of another group from an earlier menu. setChecked emits toggled
    // on a change but not triggered, so a slot that must react only to the user belongs on
    // triggered.
    m_actShowTrackFrame->setChecked(tg->IsFrameShown());
    menu->addAction(m_actShowTrackFrame);
    menu->addAction(m_actSaveScatterPlot);
  }
  menu->addAction(m_actShowConvMap);
  menu->addSeparator();
  menu->addAction(m_actSaveTrackGroupAs);
  menu->addAction(m_actSaveTrackGroupEndPointsAs);
  menu->addSeparator();
  menu->addAction(m_actCreateMeanTrack);
  menu->addAction(m_actSaveTrackGroupAsVectorField);
  menu->addAction(m_actSaveTrackGroupAsBrief);
  menu->addAction(m_actSaveTrackGroupAsComplexVolume);
}

void TrackWindow::AddSegmentationEntries(QMenu* menu, Segmentation* seg)
{
  // As with track groups, seg is read for the title only; the entries below do not carry it.
  AddTitle(menu, seg->GetName());
  menu->addAction(m_actHideSegmentation);
  menu->addSeparator();
  menu->addAction(m_actROINewSegmentation);
  menu->addAction(m_actTrackNewFromSegmentation);
}

bool TrackWindow::IsMaskROI(int type)
{
  // Spheres and disks are shapes; their voxels follow the centre and radius, so a dilation would not last.
  return type == ROITypeFromImage || type == ROITypeHandDraw || type == ROITypeFromSegmentation;
}

void TrackWindow::AddROIEntries(QMenu* menu, ROI* roi)
{
  AddTitle(menu, roi->GetName());
  menu->addAction(m_actTrackNewFromROI);
  menu->addAction(m_actHideROI);
  // Delete is left out, not greyed, while the view does not report the ROI as free.
  if (IsROIFree(roi, nullptr))
    menu->addAction(m_actDeleteROI);
  menu->addAction(m_actDuplicateROI);

  const int type = roi->GetType();
  if (IsMaskROI(type))
    menu->addAction(m_actDilateROI);
  // From here each type takes its own way out. A hand-drawn ROI gets Dilate, Save and Save As and
  // stops; one from an image or a segmentation stops after Dilate; a sphere goes on to the slice,
  // triplet and link entries; a disk gets the align entries before those.
  if (type == ROITypeHandDraw)
  {
    menu->addAction(m_actSaveROI);
    menu->addAction(m_actSaveROIAs);
    return;
  }
  if (type == ROITypeFromImage || type == ROITypeFromSegmentation)
    return;
  if (type == ROITypeDisk)
  {
    menu->addSeparator();
    // This entry names no group, so it appears only if the view finds one for the disk. The
    // submenu after it lets the user choose a group and does not depend on that.
    if (GetTrackGroup(roi))
      menu->addAction(m_actAutoAlignROIDisk);
    AddAlignToTrackGroupMenu(menu);
  }
  menu->addSeparator();
  menu->addAction(m_actMoveSliceToCenter);
  menu->addAction(m_actCreateROIDiskTriplet);
  // A type that is none of those handled above also gets this far, and it gets no link submenu.
  if (type == ROITypeSphere || type == ROITypeDisk)
    AddLinkROIMenu(menu, roi);
}

void TrackWindow::AddAlignToTrackGroupMenu(QMenu* menu)
{
  // Without this test the menu would show a submenu with nothing in it.
  if (m_listTrackGroups.isEmpty())
    return;
  QMenu* sub = menu->addMenu(tr("Auto-align to TrackGroup"));
  for (TrackGroup* tg : m_listTrackGroups)
  {
    QAction* entry = sub->addAction(MenuText(tg->GetName()));
    // The address and not the name identifies the group, so two groups with the same name still
    // lead to different entries. OnAutoAlignROIDisk reads it back through the sender.
    entry->setData(Reference(tg));
    connect(entry, &QAction::triggered, this, &TrackWindow::OnAutoAlignROIDisk);
  }
}

void TrackWindow::AddLinkROIMenu(QMenu* menu, ROI* roi)
{
  // Made only when the first candidate turns up. If roi is the only sphere or disk, the loop skips
  // everything and the menu gets neither a separator nor an empty submenu.
  QMenu* sub = nullptr;
  for (ROI* other : m_listROIs)
  {
    // Leaves out the ROI itself and whatever is not a sphere or disk. For a list of roi, a
    // hand-drawn ROI and a disk, the submenu has one entry, the disk.
    if (other == roi || (other->GetType() != ROITypeSphere && other->GetType() != ROITypeDisk))
      continue;
    if (!sub)
    {
      menu->addSeparator();
      sub = menu->addMenu(tr("Link ROI"));
    }
    QAction* entry = sub->addAction(other->CreateIcon(), MenuText(other->GetName()));
    entry->setCheckable(true);
    entry->setData(Reference(other));
    // Checked before the connection: building the menu links nothing.
    entry->setChecked(roi->m_listLinkedROIs.contains(other));
    // toggled rather than a plain trigger, as its bool is the link flag that the slot passes on;
    // the other ROI comes from the entry's data.
    connect(entry, &QAction::toggled, this, &TrackWindow::OnToggleLinkedROI);
  }
}
