#pragma once

#include "TrackView.h"

#include <QPoint>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QMouseEvent;

// The 3-D view of a main window: the track view with the window's scene commands. The actions are
// made once, here, and are the one set that the main window's menus and tool bar, the overview
// tree's menus, the image panel's tool buttons and this view's context menu all show, so that an
// enabled or checked state set in one place shows everywhere. They act on the view's current
// objects; the context menu first makes the picked object current.
//
// Actions whose receiver is the main window (brief, statistics, surface, convolution map, scatter
// plot, ROI from grid) are connected by the main window; those without a receiver yet are made
// disabled.
class TrackWindow : public TrackView
{
  Q_OBJECT

public:
  explicit TrackWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~TrackWindow() override;

  // The context menu for the object at a widget point: without a document the background entry only;
  // else the object under the point is picked (made current, its label left in place) and the menu
  // of its kind is built. The menu's own entries are its children; it runs once and is dropped.
  std::unique_ptr<QMenu> BuildContextMenu(const QPoint& pos);
  // The menu for a pick result (0 track group, 1 ROI, 2 segmentation, else nothing hit) and object.
  std::unique_ptr<QMenu> BuildContextMenuFor(int pickResult, void* object);

  // The main window's "Save Scene" entry, offered by the menu of empty space.
  void SetSaveSceneAction(QAction* action);
  // ROI kinds whose region is a voxel mask ("Dilate" grows it): from an image, hand-drawn, from a
  // segmentation.
  static bool IsMaskROI(int type);

  bool IsMouseEnabled() const { return m_bMouseEnabled; }

  // ---- View and picture
  QAction* m_actViewReset;
  QAction* m_actViewSnapCamera;
  QAction* m_actCopyToClipboard;
  QAction* m_actSetBackgroundColor;
  QAction* m_actSaveScreenShot;
  QAction* m_actSaveScreenShot2;
  QAction* m_actSaveScreenShot3;
  QAction* m_actSliceInterpolate;

  // ---- Track groups
  QAction* m_actTrackNew;
  QAction* m_actTrackNewFromScene;
  QAction* m_actTrackNewFromROI;
  QAction* m_actTrackNewFromROIFile;
  QAction* m_actTrackNewFromROIBall;
  QAction* m_actTrackNewFromROIDisk;
  QAction* m_actTrackNewFromTrackGroup;
  QAction* m_actTrackNewFromSegmentation;
  QAction* m_actTrackNewFromBrief; // main window: OnTrackNewFromBrief()
  QAction* m_actViewStats;
  QAction* m_actDuplicateTrackGroup;
  QAction* m_actDeleteTrackGroup;
  QAction* m_actDeleteAllTrackGroups;
  QAction* m_actShowTrackGroup;
  QAction* m_actShowTrackGroupROIs;
  QAction* m_actHideTrackGroup;
  QAction* m_actHideTrackGroupROIs;
  QAction* m_actShowAllTrackGroups;
  QAction* m_actSaveAllTrackGroups;
  QAction* m_actHideAllTrackGroups;
  QAction* m_actTrackLoadFromScene;
  QAction* m_actSaveTrackGroupAs;
  QAction* m_actSaveTrackGroupEndPointsAs;
  QAction* m_actCreateMeanTrack;
  QAction* m_actSaveTrackGroupAsVectorField;
  QAction* m_actSaveTrackGroupAsBrief;
  QAction* m_actSaveTrackGroupAsComplexVolume;
  QAction* m_actShowAllTrackGroupAnnotations;
  QAction* m_actHideAllTrackGroupAnnotations;
  QAction* m_actShowTrackFrame;  // checkable; main window: ShowTrackFrameWindow(bool)
  QAction* m_actShowConvMap;     // main window: ShowConvMapWindow()
  QAction* m_actSaveScatterPlot; // main window: ShowTrackScatterPlot()

  // ---- Images
  QAction* m_actDeleteImage;
  QAction* m_actDeleteAllImages;

  // ---- ROIs
  QAction* m_actROINew; // no slot: the image panel gives it a menu of ROI kinds
  QAction* m_actLoadROI;
  QAction* m_actROINewFromScene;
  QAction* m_actDuplicateROI;
  QAction* m_actDeleteROI;
  QAction* m_actROINewBall;
  QAction* m_actROINewDisk;
  QAction* m_actROINewHandDraw;
  QAction* m_actROINewSegmentation;
  QAction* m_actShowROI;
  QAction* m_actHideROI;
  QAction* m_actShowAllROIs;
  QAction* m_actHideAllROIs;
  QAction* m_actDeleteAllROIs;
  QAction* m_actSaveROI;
  QAction* m_actSaveROIAs;
  QAction* m_actSaveAllROIs;
  QAction* m_actAutoAlignROIDisk;
  QAction* m_actAutoCenterROI;
  QAction* m_actAutoCenterROIDisk;
  QAction* m_actAutoThresholdROIDisk;
  QAction* m_actAutoRadiusROIDisk;
  QAction* m_actDilateROI;
  QAction* m_actROIFromGrid; // main window: OnROIFromGrid()
  QAction* m_actCreateROIDiskTriplet;
  QAction* m_actMoveSliceToCenter;
  QAction* m_actSyncSliceToROI;
  QAction* m_actShowAllROIAnnotations;
  QAction* m_actHideAllROIAnnotations;

  // ---- Segmentations
  QAction* m_actDeleteSegmentation;
  QAction* m_actDeleteAllSegmentations;
  QAction* m_actShowSegmentation;
  QAction* m_actHideSegmentation;
  QAction* m_actShowAllSegmentations;
  QAction* m_actHideAllSegmentations;

  // ---- Stereo: each checkable; the main window puts them in one exclusive group
  QAction* m_actStereoOff;
  QAction* m_actStereoAnaglyph;
  QAction* m_actStereoInterlaced;
  QAction* m_actStereoDresden;
  QAction* m_actStereoCrystalEyes;
  QAction* m_actStereoLeftRight;

public slots:
  // A click (press and release at one point): left without modifiers picks and moves the object's
  // label there, right (with or without modifiers) opens the context menu. Nothing while the mouse
  // is switched off.
  void ProcessMouseClick(QMouseEvent* e);
  // The mouse switch, passed on to the camera interaction as well.
  void EnableMouse(bool bEnable);
  // Each asks Yes/No first.
  void OnDeleteAllTrackGroups();
  void OnDeleteAllROIs();
  void OnDeleteAllSegmentations();
  // Entries of the "Link ROI" menu: (un)links the current ROI and the ROI the sending action carries.
  void OnToggleLinkedROI(bool link);
  // Entries of the "Auto-align to TrackGroup" menu: aligns the current disk to the carried group.
  void OnAutoAlignROIDisk();
  // The orientation marker's overlay is hidden while anti-aliasing or stereo is on.
  void StereoRenderOffWorkAround();
  void SetStereoTypeToAnaglyphWorkAround();
  void SetStereoTypeToInterlacedWorkAround();
  void SetStereoTypeToDresdenWorkAround();
  void SetStereoTypeToCrystalEyesWorkAround();
  void SetAntialiasingWorkAround(int value);

  // Builds the menu for the widget point and runs it at the global point.
  void CreateContextMenu(const QPoint& pos, const QPoint& globalPos);
  // Adds, when another sphere or disk exists, the "Link ROI" sub-menu of a sphere or disk: one checkable
  // entry per candidate, checked when linked, toggling the link with the current ROI. Shared with the
  // overview tree's ROI rows.
  void AddLinkROIMenu(QMenu* menu, ROI* roi);

private:
  void CreateActions();
  void CreateViewActions();
  void CreateTrackGroupActions();
  void CreateImageAndSegmentationActions();
  void CreateROIActions();
  void CreateStereoActions();
  // A child action with its text and status tip (none when empty).
  QAction* NewAction(const QString& text, const QString& statusTip = QString());
  // An action given by this view's menus that carries a scene object.
  static QVariant Reference(const void* object);
  static const void* Address(const QVariant& reference);
  // The object that the sending action carries, when it is still one of the view's.
  TrackGroup* SenderTrackGroup() const;
  ROI* SenderROI() const;

  void AddTitle(QMenu* menu, const QString& name);
  void AddTrackGroupEntries(QMenu* menu, TrackGroup* tg);
  void AddSegmentationEntries(QMenu* menu, Segmentation* seg);
  void AddROIEntries(QMenu* menu, ROI* roi);
  void AddAlignToTrackGroupMenu(QMenu* menu);

  bool m_bMouseEnabled = true;
  QPointer<QAction> m_actSaveScene;
};
