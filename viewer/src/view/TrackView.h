#pragma once

// The 3-D view of one document and the owner of its scene objects: track groups, ROIs and
// segmentations (each list in the order the objects were added, with one current object per kind),
// the three slice images of the current volume image with their crossing tubes, the colour look-up
// shared by all track groups, the scalar colour bar and the orientation marker.
//
// Every change of the scene goes through one of the slots here, which changes the model, re-filters
// or renders, and announces the change with one signal naming the object and the new value. The
// panels, the main window and the collaboration link follow those signals.
//
// Track groups may filter by other groups (TrackFilterByTrackGroup); re-filtering follows that
// relation from a group to the groups that filter by it, with a visited set, so that a cycle arriving
// from a scene or a peer cannot recurse. Deleting a group first removes the filters of other groups
// that read it.

#include "BaseView.h"
#include "RenderWindow.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <vtkSmartPointer.h>

#include <memory>

class FileReplacementSet;
class GridGroup;
class ImageData;
class LookUpTable;
class OdfData;
class OdfObject;
class ROI;
class SceneObjectData;
class SceneReader;
class Segmentation;
class TrackDoc;
class TrackFilterBySlice;
class TrackFilterByTrackGroup;
class TrackGroup;
struct Track;
class vtkActor;
class vtkImageActor;
class vtkRenderer;
class vtkScalarBarActor;
class vtkVolume;

class TrackView : public RenderWindow, public BaseView
{
  Q_OBJECT

public:
  enum LengthUnit
  {
    LengthUnitVoxel = 0,
    LengthUnitMillimeter = 1
  };

  struct FileNotOpened
  {
    QString file;
    QString reason;
  };

  explicit TrackView(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // CleanUp (without signals: listeners must not see a half-destroyed view), SaveSettings.
  ~TrackView() override;

  // ---- Document (BaseView)
  // Look-up reset to the document's scalars, landmarks reset, camera reset to the document's bounds.
  void Initialize() override;
  // Destroys every scene object (no signals for them) and clears the current image and slices.
  void CleanUp() override;
  // The attached document; null while none is attached.
  virtual TrackDoc* GetDocument() const;
  LookUpTable* GetLookUpTable() override { return m_lut; }

  // ---- Identifiers: unique within one kind of object
  // preferred when it is >= 0 and free in the list, else rand() values until one is free.
  static int AssignObjectID(const QList<SceneObjectData*>& list, int preferred = -1);
  int AssignTrackGroupID(int preferred);
  int AssignROIID(int preferred);
  int AssignSegmentationID(int preferred);

  // ---- Look-ups (list order; nothing changes)
  TrackGroup* GetTrackGroup(int id) const;
  ROI* GetROI(int id) const;
  // A track group wins over an ROI with the same identifier.
  SceneObjectData* GetSceneObject(int id) const;
  // The first group with an ROI filter on the ROI.
  TrackGroup* GetTrackGroup(ROI* roi) const;
  // -1 when the ROI is not listed (also for null).
  int GetROIIndex(ROI* roi) const;
  // False when a group other than `except` has an ROI filter on the ROI (cutters do not count).
  bool IsROIFree(ROI* roi, TrackGroup* except) const;
  // The visible ROIs whose mask holds the grid voxel.
  QList<ROI*> PickROIByVoxel(int* voxel3) const;
  bool HasUnsavedROI() const;
  // False without a document; origin3 may be null.
  bool GetVolumeInfo(int* dim3, float* voxelSize3, float* origin3 = nullptr) const;
  // Leaves out unchanged without a document or for an index out of range.
  void GetLutScalarRange(int index, double* out2) const;
  QVariantList GetLutScalarList() const;
  bool IsTrackUpdateNeeded() const;
  bool IsTrackBeingBuilt() const;

  const QList<TrackGroup*>& GetTrackGroups() const { return m_listTrackGroups; }
  const QList<ROI*>& GetROIs() const { return m_listROIs; }
  const QList<Segmentation*>& GetSegmentations() const { return m_listSegmentations; }
  TrackGroup* GetCurrentTrackGroup() const { return m_pCurrentTrackGroup; }
  ROI* GetCurrentROI() const { return m_pCurrentROI; }
  Segmentation* GetCurrentSegmentation() const { return m_pCurrentSegmentation; }
  ImageData* GetCurrentImageData() const { return m_pCurrentImage; }

  // ---- New objects, not added
  // An empty ROI on the document's grid (null without a document), or a copy of source; a fresh id.
  ROI* InitializeNewROI(ROI* source = nullptr);
  // A group over all of the document's tracks with the view's defaults (skip, length range, one
  // property filter per track property, unique name); null without a document.
  TrackGroup* InitializeNewTrackGroup(TrackDoc* doc = nullptr, bool enableSkip = true);

  // ---- Slices and camera
  const int* GetSlices() const { return m_nSlice; }
  int GetSlice(int plane) const { return plane >= 0 && plane < 3 ? m_nSlice[plane] : 0; }
  bool IsSliceVisible(int plane) const;
  double GetSliceOpacity() const;
  int GetSliceInterpolate() const;
  void UpdateSliceActor(int plane);
  // A ray-cast volume of the image, added to the main renderer: values as unsigned 16-bit, clear up to
  // 50 and opaque from 51, grey rising to white at 300. Nothing in the program shows it, and the next
  // rebuild of the renderer's props drops it. Null without a volume.
  vtkSmartPointer<vtkVolume> BuildVolumeObject(ImageData* image);
  // Camera on the document's bounds, looking from above with the volume filling a 30 degree view;
  // no render. Nothing without a document.
  void ResetCamera();
  void UpdateCoordinateAnnotationActors(vtkRenderer* renderer = nullptr);

  // ---- Update scheduling
  // Re-filters G and, through the track-group filters, every group that filters by it.
  bool RefreshTrackGroupData(TrackGroup* group);
  void RefreshTrackGroupStats(TrackGroup* group);

  // ---- Settings
  void SaveSettings();
  void RestoreSettings();
  // The threshold window of an image-based ROI, remembered by its file.
  void SaveROISettings(ROI* roi);
  void RestoreROISettings(ROI* roi);

  // ---- View-wide state
  bool GetForceRender() const { return m_bForceRender; }
  int GetLengthUnit() const { return m_nLengthUnit; }
  // Turns a length in one unit into the other: a voxel step counts as the largest voxel edge. 1 for the
  // same unit or without a document.
  float LengthUnitFactor(int fromUnit, int toUnit) const;
  int GetCoordinateAnnotation() const { return m_nCoordinateAnnotation; }
  double GetCutPlaneRatio() const { return m_dCutPlaneRatio; }
  bool GetSyncSliceToROI() const { return m_bSyncSliceToROI; }
  bool IsAnnotationShown() const { return m_bShowAnnotation; }
  bool GetHideLongSegmentsDefault() const { return m_bHideLongSegmentsDefault; }
  bool IsVolumeRemapped() const { return m_bVolumeRemapped; }
  // The data files of the last scene from a peer that were not opened (LoadScene), each with why.
  const QList<FileNotOpened>& GetSceneFilesNotOpened() const { return m_listSceneFilesNotOpened; }
  const QString& GetROILastDir() const { return m_strROILastDir; }
  ROI* GetCoordinateLandmark(int index) const;
  const double* GetCoordinateLandmarkPoint(int index) const;

  // ---- Saving
  // Every given group into the folder under its name: kind 0 track file (".trk"), 1 volume of the
  // voxels its shown tracks pass (".nii"), 2 end-point volume ("_endpoints.nii"). Stops at the first
  // failure with a warning box; false then (and for an unknown kind or without a document). A blank
  // folder is such a failure: nothing is written into whatever the working folder happens to be.
  bool SaveAllTrackGroups(const QList<TrackGroup*>& groups, const QString& folder, int kind);

  // ---- Queries of scene loading and import
  // Builds the scene's segmentations, ROIs and track groups and pushes them; false (nothing added)
  // without a document or when any of them cannot be built.
  bool LoadROIsAndTrackGroups(SceneReader& reader);
  // Adds objects read from a scene (the view owns them from here on): each keeps its identifier unless
  // one of its kind has it, groups are fitted to the document (length range, scalar index, property
  // filters), filtered and built; the first of each kind becomes current.
  void PushROIsAndTrackGroups(const QList<Segmentation*>& segmentations, const QList<ROI*>& rois,
                              const QList<TrackGroup*>& groups);

  // ---- Queries of ODF and grid objects

  int AssignGridGroupID(int preferred);
  // A group over the document's grid elements (pointers and count as they are now), its length range
  // 0 to the longest grid length + 1 in the view's unit, "Grid 1" or the first free "Grid %1"; not
  // added. Null without a document.
  GridGroup* InitializeNewGridGroup(TrackDoc* doc = nullptr);
  const QList<GridGroup*>& GetGridGroups() const { return m_listGridGroups; }
  GridGroup* GetCurrentGridGroup() const { return m_pCurrentGridGroup; }
  // Null until an ODF volume has arrived, and again after CleanUp.
  OdfObject* GetOdfObject() const { return m_pOdfObject.get(); }
  // False when a grid group has an ROI filter on the ROI.
  bool IsROIFreeOfGridGroups(ROI* roi) const;

  // ---- Queries of the setters, ROI editing and visibility
  // Track group shown or hidden with the ROIs of its filters; nothing for null or when unchanged.
  void ShowTrackGroup(TrackGroup* tg, bool bShow, bool bRedraw);
  // The ROIs of the group's filters shown or hidden (the group itself stays as it is).
  void ShowTrackGroupROIs(TrackGroup* tg, bool bShow, bool bRedraw);
  // Nothing for null or when unchanged; with redraw the clipping range is reset and the view renders.
  void ShowROI(ROI* roi, bool bShow, bool bRedraw);
  void ShowSegmentation(Segmentation* seg, bool bShow, bool bRedraw);
  // The object's 3-D name label.
  void ShowObjectAnnotation(SceneObjectData* obj, int nVisibility, bool bRender);
  void SetObjectAnnotationPosition(SceneObjectData* obj, double x, double y, double z, bool bRender);
  // Marks changed every ROI filter and cutter on the ROI; a group coloured by the ROI as its disk
  // (colour code 4) falls back to colour code 0 once the ROI is no longer a disk.
  void MarkChangedROIFilters(ROI* roi);
  // Asks before deleting the first group that filters by the ROI; false when the user declines.
  bool DetachROIFromTrackGroups(ROI* roi);
  vtkProp* GetPickedVectorActor() const { return m_pPickedVectorActor; }

  // ---- Queries of ROI creation, briefs and derived groups

  // ---- Queries of statistics, saving, picking and screenshots
  // The scene object under a widget point, among the visible props: 0 a track group, 1 an ROI, 2 a
  // segmentation (made current and triggered), -1 nothing; object receives it (null for none). In
  // stereo rendering -1 at once, object untouched. With moveLabel the object's name label moves to
  // the picked spot, one voxel towards the camera.
  int PickObject(const QPoint& point, void*& object, bool moveLabel);

  // ---- Mask files
  // Writes the ROI's mask as every mask file of this data set is kept, the saved ROIs and the copies a
  // scene names alike: in the track file's own voxel order, with its orientation, slice order and
  // voxel-to-RAS, the offset baked in. A scene then reads it back where it was drawn, and other programs
  // place it there too. The ROI itself is left as it is. With `files` the mask waits there under a
  // temporary name. False without a document or when the file cannot be written; nothing is shown.
  bool WriteROIMaskFile(const ROI* roi, const QString& path, FileReplacementSet* files = nullptr) const;

  // ---- State read directly by the shell, the panels and the scene code; changed only through the
  // slots above and below.
  QList<TrackGroup*> m_listTrackGroups; // owned
  TrackGroup* m_pCurrentTrackGroup;
  int m_nSlice[3];
  ImageData* m_pCurrentImage; // the document's
  QList<ROI*> m_listROIs;     // owned
  ROI* m_pCurrentROI;
  QString m_strROILastDir;
  QPointer<ROI> m_pLandmarkROI[3];          // origin, x direction, y direction
  double m_dLandmarkPoint[3][3];            // millimetres
  QList<Segmentation*> m_listSegmentations; // owned
  Segmentation* m_pCurrentSegmentation;
  LookUpTable* m_lut; // owned
  bool m_bForceRender;
  bool m_bSyncSliceToROI;
  int m_nLengthUnit;           // LengthUnit
  int m_nCoordinateAnnotation; // 0 none, 1 cube, 2 arrows, 3 both
  bool m_bVolumeRemapped;
  QList<FileNotOpened> m_listSceneFilesNotOpened;
  bool m_bShowAnnotation;
  double m_dCutPlaneRatio;
  bool m_bHideLongSegmentsDefault;

signals:
  // ---- Track groups
  void CurrentTrackGroupChanged(TrackGroup* tg);
  void CurrentTrackGroupChanged(bool bValid);
  void TrackGroupSelected(TrackGroup* tg);
  void TrackGroupAdded(TrackGroup* tg);
  void TrackGroupDeleted(TrackGroup* tg, int id);
  void TrackGroupNameChanged(TrackGroup* tg, const QString& name);
  void TrackGroupStatsChanged(TrackGroup* tg);
  void TrackGroupShown(TrackGroup* tg, bool bShow);
  void TrackGroupVisibilityChanged(TrackGroup* tg, int nVisibility);
  void TrackGroupLengthThresholdChanged(TrackGroup* tg, double low, double high);
  void TrackGroupPropertyThresholdChanged(TrackGroup* tg, double low, double high, int property);
  void TrackGroupShadingModeChanged(TrackGroup* tg, int mode);
  void TrackGroupRadiusChanged(TrackGroup* tg, double radius);
  void TrackGroupNumberOfSidesChanged(TrackGroup* tg, int sides);
  void TrackGroupColorCodeChanged(TrackGroup* tg, int code);
  void TrackGroupSolidColorChanged(TrackGroup* tg, const QColor& color);
  void TrackGroupBrightnessChanged(TrackGroup* tg, double brightness);
  void TrackGroupOpacityChanged(TrackGroup* tg, double opacity);
  void TrackGroupScalarIndexChanged(TrackGroup* tg, int index);
  void TrackGroupScalarSpectrumChanged(TrackGroup* tg, const QVariantMap& spectrum);
  void TrackGroupHelixCenterChanged(TrackGroup* tg);
  void TrackGroupHelixVectorChanged(TrackGroup* tg);
  void TrackGroupHelixAxisShown(TrackGroup* tg, int nShow);
  void TrackGroupHelixAlgorithmChanged(TrackGroup* tg);
  void TrackGroupColorDiskWeightingFactorChanged(TrackGroup* tg, double factor);
  void TrackGroupColorDistanceFactorChanged(TrackGroup* tg, double factor);
  void SkipEnabled(TrackGroup* tg, bool bEnable);
  void SkipChanged(TrackGroup* tg, double percent);
  void TrackGroupTriggered(TrackGroup* tg);

  // ---- Filters
  void SliceFilterSliceChanged(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SliceFilterThicknessChanged(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SliceFilterTestModeChanged(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SliceFilterOperatorChanged(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SliceFilterFrameShown(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SliceFilterAdded(TrackGroup* tg, TrackFilterBySlice* filter);
  // The filter is already destroyed: a key for listeners, never dereferenced.
  void SliceFilterRemoved(TrackGroup* tg, TrackFilterBySlice* filter);
  void SliceFilterEnabled(TrackGroup* tg, TrackFilterBySlice* filter, bool bEnable);
  void ROIFilterAdded(TrackGroup* tg, ROI* roi);
  void ROIFilterRemoved(TrackGroup* tg, ROI* roi);
  void CutFilterAdded(TrackGroup* tg, ROI* roi);
  void CutFilterRemoved(TrackGroup* tg, ROI* roi);
  void ROIFilterTestModeChanged(TrackGroup* tg, ROI* roi, int n);
  void ROIFilterOperatorChanged(TrackGroup* tg, ROI* roi, int n);
  void ROIFilterEnabled(TrackGroup* tg, ROI* roi, bool bEnable);
  void CutFilterEnabled(TrackGroup* tg, ROI* roi, bool bEnable);
  void TrackGroupFilterAdded(TrackGroup* tg, TrackFilterByTrackGroup* filter);
  // The filter is already destroyed: a key for listeners, never dereferenced.
  void TrackGroupFilterRemoved(TrackGroup* tg, TrackFilterByTrackGroup* filter);
  void TrackGroupFilterChanged(TrackGroup* tg, TrackFilterByTrackGroup* filter);
  void TrackGroupFilterEnabled(TrackGroup* tg, TrackFilterByTrackGroup* filter, bool bEnable);

  // ---- Images and slices
  void CurrentImageDataChanged(ImageData* image);
  void CurrentImageDataChanged(bool bValid);
  void SliceNumberChanged(int plane, int slice);
  void SliceInterpolateChanged(int n);
  void SliceInterpolateChanged(bool b);
  void SliceOpacityChanged(double opacity);
  void SliceVisibilityChanged(int plane, bool bShow);
  void SliceWindowLevelChanged(double window, double level);
  void ImageAdded(ImageData* image);
  // The image is already destroyed: a key for listeners, never dereferenced.
  void ImageDeleted(ImageData* image);
  void SliceMapChanged(int n);

  // ---- Grid groups
  void CurrentGridGroupChanged(GridGroup* gg);
  void CurrentGridGroupChanged(bool bValid);
  void GridGroupSelected(GridGroup* gg);
  void GridGroupAdded(GridGroup* gg);
  void GridGroupDeleted(GridGroup* gg, int id);
  void GridGroupTriggered(GridGroup* gg);

  // ---- ROIs
  void CurrentROIChanged(ROI* roi);
  void CurrentROIChanged(bool bValid);
  void ROISelected(ROI* roi);
  void ROIAdded(ROI* roi);
  void ROIDeleted(ROI* roi, int id);
  void ROIColorChanged(ROI* roi, const QColor& color);
  void ROIOpacityChanged(ROI* roi, double opacity);
  void ROINormalChanged(ROI* roi);
  void ROIRadiusChanged(ROI* roi, double radius);
  void ROIAngleThresholdChanged(ROI* roi);
  void ROIThresholdChanged(ROI* roi, double low, double high);
  void ROITypeChanged(ROI* roi, int type);
  void ROIEdited(ROI* roi);
  void ROIMoved(ROI* roi);
  void ROINameChanged(ROI* roi, const QString& name);
  void ROIShown(ROI* roi, bool bShow);
  void ROIVisibilityChanged(ROI* roi, int nVisibility);
  void ROIStatsChanged(ROI* roi);
  void ROITriggered(ROI* roi);

  // ---- Segmentations
  void SegmentationLoaded(Segmentation* seg);
  void CurrentSegmentationChanged(Segmentation* seg);
  void CurrentSegmentationChanged(bool bValid);
  void SegmentationSelected(Segmentation* seg);
  void SegmentationDeleted(Segmentation* seg, int id);
  void SegmentationShown(Segmentation* seg, bool bShow);
  void SegmentationVisibilityChanged(Segmentation* seg, int nVisibility);
  void SegmentationTriggered(Segmentation* seg);
  void SegmentationNameChanged(Segmentation* seg, const QString& name);

  // ---- View-wide
  void SliceToROISynced(bool bSync);
  void LengthUnitChanged(int unit);
  void LutDirectionSchemeChanged(int scheme);
  void LutDirectionVectorChanged(int n);
  void LutScalarThresholdChanged(int scalar, double low, double high);
  void CoordinateLandmarkChanged(int index, ROI* roi);
  void CoordinateAnnotationChanged(int kind);
  void ObjectAnnotationVisibilityChanged(SceneObjectData* obj, int nVisibility);
  void ObjectAnnotationPositionChanged(SceneObjectData* obj, double x, double y, double z);
  void RenderCommitted();
  void OdfObjectAvailable(OdfObject* odf);
  void CurrentOdfObjectChanged(bool bValid);

public slots:
  // ---- Objects and current objects
  void AddTrackGroup(TrackGroup* tg);
  // Null: the current group. Groups that filter by it lose those filters first and are re-filtered.
  void DeleteTrackGroup(TrackGroup* tg = nullptr, bool bRedraw = true);
  void DeleteAllTrackGroups();
  bool SetCurrentTrackGroup(TrackGroup* tg);
  void AddROI(ROI* roi, bool updateview = true);
  bool SetCurrentROI(ROI* roi);
  void DuplicateROI(ROI* roi = nullptr, bool bRedraw = true);
  void DeleteAllROIs();
  ROI* ROINewSegmentation(Segmentation* seg = nullptr, int label = -1, int plane = -1, int slice = -1);
  bool SetCurrentSegmentation(Segmentation* seg);
  void DeleteSegmentation(Segmentation* seg = nullptr, bool bRedraw = true);
  void DeleteAllSegmentations();
  void DeleteImage();
  void DeleteAllImages();
  void SignalCurrentTrackGroupChanged(bool bValue);
  void SignalCurrentImageDataChanged(bool bValue);
  void SignalCurrentROIChanged(bool bValue);

  // ---- Update scheduling and rendering
  void Render() override;
  void UpdateProps() override;
  void UpdateView() override;
  // Re-filters the groups whose filters changed (groups that filter by others after them) and builds
  // the actors that are out of date; true when any work started.
  bool MayUpdate(bool bForce = false);
  // Emits RenderCommitted (the orientation marker follows), then renders.
  void CommitRender();
  void CommitUpdate();
  // Every group takes the document's new track array after a further file was loaded.
  void UpdateTrackData(Track* tracks, long count, int breakerIndex);
  // On (value > 0): actors are built on the GUI thread and the props refreshed at once.
  void SetForceRender(int value);

  // ---- Slices, images and camera
  void ResetCameraClippingRange() override;
  void SetCutPlaneRatio(double ratio);
  bool SetCurrentImageData(ImageData* image);
  void SetSlice(int plane, int slice, bool bRender = true);
  void SetSlice(int* slices);
  void SetSliceInterpolate(int n);
  void SetSliceInterpolate(bool b);
  void SetSliceOpacity(double opacity);
  void ShowSlice(int plane, bool bShow = true);
  // A negative window is raised to 0 and written back into the caller's array.
  void SetSliceWindowLevel(double* windowLevel);
  void SetSliceMap(int n);
  // Adds or removes the orientation marker's layer; the window is drawn in the next turn of the event
  // loop (once for any number of switches), unless another render comes first.
  void ShowOverlayRenderer(bool bShow);
  void RenderOverlay();
  void SetCoordinateAnnotation(int kind);
  void ViewReset();
  void ViewSnapCamera();
  // "r"/"right", "l"/"left", "s"/"superior", "i"/"inferior", "p"/"posterior" (any case) turn the
  // reset camera; other names keep it reset; an empty name does nothing.
  void SetViewPoint(const QString& name);

  // ---- New track groups
  void TrackNew();
  void TrackNewAll();
  void TrackNewFromROI();
  void TrackNewFromSegmentation();
  ROI* ROINewFromGrid();

  // ---- Colour look-up and view-wide settings
  void SetLengthUnit(int unit);
  // Null group: all groups; the view's default for new groups changes in every case.
  void SetHideLongSegments(int v, TrackGroup* tg = nullptr);
  void SetLutDirectionScheme(int scheme);
  void SetLutDirectionVector(int n);
  void SetLutScalarThreshold(int scalar, double low, double high);
  void UpdateLutVector();
  void UpdateScalarSpectrum(TrackGroup* tg = nullptr, bool bForce = false);
  // An invalid colour asks with a colour dialog; cancelling it changes nothing.
  void SetBackgroundColor(QColor color = QColor());
  void SetCoordinateLandmark(int index, ROI* roi);
  void MoveCoordinateLandmark(ROI* roi);
  void DeleteCoordinateLandmark(ROI* roi);

  // ---- ROIs, statistics and saving
  // Null: the ROI carried by the sending action, else the current ROI.
  void SyncSliceToROI(ROI* roi = nullptr);
  void SyncSliceToROI(bool bSync);
  void UpdateROIStats(ROI* roi = nullptr);
  void UpdateTrackGroupScalars();
  // The statistics window over this view, run modally.
  void OnViewStats();
  // Every track group of the view (see the list form).
  bool SaveAllTrackGroups(const QString& folder, int kind);
  // Asks with the save-all dialog (groups, type, folder; the folder starts at the main window's last
  // folder), then saves the ticked groups as the list form does.
  void SaveAllTrackGroups();

  // ---- Scene loading and object import
  // Replaces the scene of the document: images, slices, segmentations, ROIs, track groups, look-up,
  // landmarks, camera and background. The scene's objects are built before the old ones go (on another
  // grid too, before the document is remapped), so a failed load changes nothing.
  // peerPaths: the scene came from a peer, its data files are read in restricted mode (SceneReader);
  // a file that is not opened then asks nobody and is listed in GetSceneFilesNotOpened instead.
  // matchTrackFiles (always so for a peer's scene): the document keeps its own track files, and the
  // scene's groups take their files among them (SceneReader); a scene whose files do not match fails.
  bool LoadScene(const QString& path, bool peerPaths = false, bool matchTrackFiles = false);
  // Whether the segmentations, ROIs and track groups of a scene file can all be made now: they are
  // built as LoadScene builds them and thrown away, and the view is left as it was.
  bool CanBuildScene(const QString& path);
  // Only the camera; false when the file cannot be read.
  bool LoadCameraFromScene(const QString& path);
  // Adds every segmentation, ROI and track group of the scene; false on another grid.
  bool LoadTrackScene(const QString& path);
  void TrackLoadFromScene();
  // Picks ROIs (false) or track groups (true, with the ROIs they use) out of another scene file.
  void LoadNewObjectFromScene(bool trackMode);
  void ROINewFromScene();
  void TrackNewFromScene();

  // ---- ODF and grid objects

  // The first ODF volume makes the view's ODF object (masked by the current image, if any), later
  // ones replace its data. Nothing without a document: the glyphs need the track grid.
  void OnOdfDataLoaded(OdfData* data);
  void AddGridGroup(GridGroup* gg);
  // Null: the current group. The group at the same place (or the last) becomes current.
  void DeleteGridGroup(GridGroup* gg = nullptr, bool bRedraw = true);
  void DeleteAllGridGroups();
  bool SetCurrentGridGroup(GridGroup* gg);
  // A group over all grid elements with slice filters at the middle slices (only the y one enabled).
  void GridNew();
  // The ROI of the group's first ROI filter becomes current unless the current ROI is one of its own.
  void TriggerGridGroup(GridGroup* gg);

  // ---- Track group and filter setters, ROI editing, visibility, labels and activation
  // Group setters: a null group means the current one; without one nothing happens.
  void SetTrackGroupVisibility(int v, TrackGroup* tg = nullptr);
  // In the view's length unit.
  void SetTrackGroupLengthThreshold(double low, double high, TrackGroup* tg = nullptr);
  // In the given length unit, which the range is then held in: a range in voxels set by a brief stays in
  // voxels when it is edited, since no factor turns voxel steps into millimetres for every track.
  void SetTrackGroupLengthThresholdInUnit(double low, double high, int unit, TrackGroup* tg = nullptr);
  void SetTrackGroupPropertyThreshold(double low, double high, int index, TrackGroup* tg = nullptr);
  void SetSkip(double percent, TrackGroup* tg = nullptr);
  void SetSkipEnabled(bool bEnable, TrackGroup* tg = nullptr);
  void SetTrackGroupShadingMode(int mode, TrackGroup* tg = nullptr);
  void SetTrackGroupRadius(double radius, TrackGroup* tg = nullptr);
  void SetTrackGroupNumberOfSides(int sides, TrackGroup* tg = nullptr);
  void SetTrackGroupColorCode(int code, TrackGroup* tg = nullptr);
  void SetTrackGroupScalarIndex(int index, TrackGroup* tg = nullptr);
  // Stops keyed by their position as text, valued by their colour.
  void SetTrackGroupScalarSpectrum(const QVariantMap& spectrum, TrackGroup* tg = nullptr);
  void SetTrackGroupHelixScheme(int scheme, TrackGroup* tg = nullptr);
  void SetTrackGroupHelixAlgorithm(int algorithm, TrackGroup* tg = nullptr);
  void SetTrackGroupHelixInvert(int invert, TrackGroup* tg = nullptr);
  void SetTrackGroupHelixCenter(double* centre3, TrackGroup* tg = nullptr);
  // The zero vector has no direction and is ignored.
  void SetTrackGroupHelixVector(double* vector3, TrackGroup* tg = nullptr);
  void SetTrackGroupHelixAxisVisibility(int visible, TrackGroup* tg = nullptr);
  void SetTrackGroupSolidColor(const QColor& color, TrackGroup* tg = nullptr);
  void SetTrackGroupBrightness(double brightness, TrackGroup* tg = nullptr);
  void SetTrackGroupOpacity(double opacity, TrackGroup* tg = nullptr);
  void SetTrackGroupColorDiskWeightingFactor(double factor, TrackGroup* tg = nullptr);
  void SetTrackGroupColorDistanceFactor(double factor, TrackGroup* tg = nullptr);
  void UpdateTrackGroupFilterThreshold(TrackFilterByTrackGroup* filter, TrackGroup* tg);
  void ShowTrackGroup();
  void HideTrackGroup();
  void ShowAllTrackGroups();
  void HideAllTrackGroups();
  void ShowTrackGroupROIs();
  void HideTrackGroupROIs();
  // A scalar was removed: indexes above it move down, groups on it take the replacement (< 0: none
  // left, groups coloured by a scalar fall back to colour code 0).
  void SwitchTrackGroupScalarIndex(int removed, int replacement);

  // Filter slots name their group explicitly; a null group does nothing.
  void SetSliceFilterSlice(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SetSliceFilterThickness(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SetSliceFilterTestMode(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void SetSliceFilterOperator(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void EnableSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter, bool bEnable);
  void ShowSliceFilterFrame(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  // The group takes the filter (one held by another group is refused and left alone).
  void AddSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter);
  // A new filter at the middle slice of the plane (0 to 2), thickness 1.
  void AddSliceFilter(TrackGroup* tg, int plane);
  void RemoveSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter);
  void RemoveROIFilter(TrackGroup* tg, ROI* roi);
  void ToggleROIFilter(TrackGroup* tg, ROI* roi);
  void SetROIFilterTestMode(TrackGroup* tg, ROI* roi, int n);
  void EnableROIFilter(TrackGroup* tg, ROI* roi, bool bEnable);
  void SetROIFilterOperator(TrackGroup* tg, ROI* roi, int n);
  void ToggleCutFilter(TrackGroup* tg, ROI* roi);
  void EnableCutFilter(TrackGroup* tg, ROI* roi, bool bEnable);
  // A filter that would make a group filter on itself (directly or through others) is not added.
  void ToggleTrackGroupFilter(TrackGroup* tg, TrackGroup* source);
  void EnableTrackGroupFilter(TrackGroup* tg, TrackGroup* source, bool bEnable);

  // ROI setters: a null ROI means the current one; without one nothing happens.
  void SetROIColor(const QColor& color, ROI* roi = nullptr);
  // Changes of less than 0.01 are ignored.
  void SetROIOpacity(double opacity, ROI* roi = nullptr);
  // Only above 0.
  void SetROIRadius(double radius, ROI* roi = nullptr);
  void SetROIThreshold(double low, double high, ROI* roi = nullptr);
  // Degrees.
  void SetROIAngleThreshold(double start, double end, ROI* roi = nullptr);
  // The zero vector is ignored.
  void SetROINormal(double* normal3, ROI* roi = nullptr);
  void SetROIType(int type, ROI* roi = nullptr);
  void SetROIForGrid(int n, ROI* roi = nullptr);
  void SetROICenter(int* voxel3, ROI* roi = nullptr);
  // Millimetres; a point outside the grid is ignored.
  void SetROICenter(double* mm3, ROI* roi = nullptr);
  void UpdateMovedROI(ROI* roi);
  void UpdateEditedROI(ROI* roi);
  // For the ROI whose ROIDataChanged() is being handled.
  void UpdateEditedROI();
  // Disk placement from the tracks of the first group that filters by the disk.
  void AutoAlignROIDisk(ROI* roi = nullptr);
  // From the given group's principal direction nEigen at the ROI.
  void AutoAlignROIDisk(TrackGroup* tg, int nEigen, ROI* roi = nullptr);
  void AutoCenterROI(ROI* roi = nullptr);
  void AutoCenterROIDisk(ROI* roi = nullptr);
  void AutoThresholdROIDisk(ROI* roi = nullptr);
  void AutoRadiusROIDisk(ROI* roi = nullptr);
  // One dilation step; the ROI becomes hand-drawn when it came from an image or a segmentation.
  void DilateROI(ROI* roi = nullptr);

  void SetROIVisibility(int v, ROI* roi = nullptr);
  void ShowROI();
  void HideROI();
  void ShowAllROIs();
  void HideAllROIs();
  void ShowSegmentation();
  void HideSegmentation();
  void ShowAllSegmentations();
  void HideAllSegmentations();
  void ShowAllTrackGroupAnnotations(bool b = true);
  void HideAllTrackGroupAnnotations();
  void ShowAllROIAnnotations(bool b = true);
  void HideAllROIAnnotations();
  // Name labels take part in the scene while v > 0.
  void ShowAnnotation(int v);
  void TriggerTrackGroup(TrackGroup* tg);
  void TriggerROI(ROI* roi);
  void TriggerSegmentation(Segmentation* seg);

  // ---- ROI creation, briefs and derived track groups
  // New ROIs at the crossing of the slices (the volume centre when a slice is 0), named with the
  // first free number, added and made current; null without a document.
  ROI* ROINewHandDraw();
  ROI* ROINewDisk();
  ROI* ROINewBall();
  // One ROI per chosen mask file; stops at the first file that does not load (the ROIs before it
  // stay). True when files were chosen and all of them loaded.
  bool LoadROI();
  // lookUpFile may be null. Reports nothing: false when the label volume does not load.
  bool LoadSegmentation(const char* file, const char* lookUpFile = nullptr);
  // Null: the current ROI. Nothing while a group filters by it; its cutters go first.
  void DeleteROI(ROI* roi = nullptr, bool bRedraw = true);
  void SetROIName(const QString& name, ROI* roi = nullptr);
  // A new disk or sphere, filtering (or, for AddCutFilter, cutting) the given group; kind 2 cuts
  // with a disk, any other kind with a sphere.
  void AddROIFilterDisk(TrackGroup* tg);
  void AddROIFilterBall(TrackGroup* tg);
  void AddCutFilter(TrackGroup* tg, int kind);
  void TrackNewFromROIDisk();
  void TrackNewFromROIBall();
  void TrackNewFromROI2();
  // One new group per line of brief text; false without a document or when a line failed.
  bool TrackNewFromBrief(const QString& brief);
  void TrackNewFromTrackGroup();
  void DuplicateTrackGroup(TrackGroup* tg = nullptr);
  void CreateMeanTrack(TrackGroup* tg = nullptr);
  // Null: the first disk stays where new disks are placed.
  void CreateROIDiskTriplet(ROI* roi = nullptr);
  void SetTrackGroupName(const QString& name, TrackGroup* tg = nullptr);

  // ---- Statistics export, saving, picking, screenshots and movie frames
  // One text block per track group: name, counts and the mean +/- deviation of every measure. False
  // when the file cannot be written.
  bool ExportAllStats(const QString& path);
  // Null group: the current one. format 0 track file, 1 volume, 2 VTK, 3 STL starts the dialog on that
  // filter; any other value on the one remembered. The file's suffix wins over the chosen filter.
  void SaveTrackGroupAs(TrackGroup* tg = nullptr, int format = -1, bool endPointsOnly = false);
  void SaveTrackFile(TrackGroup* tg = nullptr);
  void SaveTrackVolume(TrackGroup* tg = nullptr);
  void SaveTrackScene(TrackGroup* tg = nullptr);
  void SaveTrackVTK(TrackGroup* tg = nullptr);
  void SaveTrackGroupEndPointsAs(TrackGroup* tg = nullptr);
  void SaveTrackGroupAsVectorField(TrackGroup* tg = nullptr);
  // Real part to the chosen file, imaginary part beside it ("_i.nii"); needs a disk among the group's
  // ROI filters.
  void SaveTrackGroupAsComplexVolume(TrackGroup* tg = nullptr);
  void SaveTrackGroupAsBrief(TrackGroup* tg = nullptr);
  // Hand-drawn ROIs only: to the ROI's own file, or one asked for.
  void SaveROI(ROI* roi = nullptr);
  void SaveROIAs(ROI* roi = nullptr);
  // The mask in the loaded data's voxel order and orientation; the ROI takes the path and counts as
  // saved. With `files` the mask waits there under a temporary name and the ROI is left as it is.
  // Failures are reported in a box; false then.
  bool DoSaveROI(ROI* roi, const QString& path, FileReplacementSet* files = nullptr);
  // With newNames every image and hand-drawn ROI into the folder under its name, going on past a
  // failure. Otherwise (a scene's save) the unsaved hand-drawn ROIs to their own files where those still
  // are, and the others into the folder under names no file there has; their masks are replaced together
  // once all are written, or none is. False when any mask could not be written.
  bool SaveAllROIs(const QString& folder, bool newNames = false);
  void SaveAllROIWithNewNames();
  // Asks for an image file (the kind by the chosen filter) and saves the view at the magnification.
  void SaveScreenShot(int magnification = 1);
  void SaveScreenShot2();
  void SaveScreenShot3();

protected:
  // Test and subclass access to the view's own props.
  vtkImageActor* GetSliceActor(int plane) const;
  vtkActor* GetSliceLineActor(int axis) const;
  vtkRenderer* GetMainRenderer() const;
  vtkRenderer* GetOverlayRenderer() const;
  vtkScalarBarActor* GetScalarBar() const;

private:
  template <class T> static QList<SceneObjectData*> AsSceneObjects(const QList<T*>& list)
  {
    QList<SceneObjectData*> objects;
    objects.reserve(list.size());
    for (T* o : list)
      objects.append(o);
    return objects;
  }
  bool RefreshTrackGroupData(TrackGroup* group, QSet<TrackGroup*>& path);
  void StartUpdateActors(TrackGroup* tg, bool now);
  void DeleteTrackGroup(TrackGroup* tg, bool bRedraw, bool bRefilterDependants);
  // Removes every track-group filter of other groups that reads tg; true when any was removed.
  bool DetachTrackGroupFilters(TrackGroup* tg);
  void BuildSliceLine(int axis);
  void UpdateLandmarkPoints();
  QString UniqueTrackGroupName() const;
  QString UniqueGridROIName() const;

  // ---- Helpers and state of scene loading and import
  // Whether the scene's grid differs from the document's (dimensions exactly, voxel sizes by 1e-4).
  bool SceneVolumeDiffers(SceneReader& reader) const;
  // Segmentations, ROIs and groups of the scene; on failure nothing is left and false is returned.
  bool BuildSceneObjects(SceneReader& reader, QList<Segmentation*>& segmentations, QList<ROI*>& rois,
                         QList<TrackGroup*>& groups);
  // The scene's images and slice settings.
  void LoadSceneImages(SceneReader& reader);
  // The body of LoadScene once the file is read.
  bool ApplyScene(SceneReader& reader);

  // ---- Helpers and state of ODF and grid objects

  // Step of MayUpdate: re-filters and rebuilds the grid groups that need it; true when any did.
  bool MayUpdateGridGroups();
  // Steps of UpdateProps: the grid groups' actors; the frames of their shown slice filters (bounds:
  // the document's, less half a voxel on each side).
  void AddGridGroupActors();
  void AddGridSliceFrames(const double* bounds);
  void AddOdfActor();
  // Destroys the ODF object and the grid groups without added or deleted signals.
  void CleanUpOdfAndGrids();
  // Grid groups read the document's track array: they follow it when it moves.
  void UpdateGridTrackData(Track* tracks);
  // Marks modified every grid ROI filter on the ROI.
  void MarkChangedGridROIFilters(ROI* roi);
  QString UniqueGridGroupName() const;

  QList<GridGroup*> m_listGridGroups; // owned
  GridGroup* m_pCurrentGridGroup = nullptr;
  std::unique_ptr<OdfObject> m_pOdfObject;

  // ---- Helpers and state of the setters, ROI editing and visibility
  // The given group (null: the current one) when it is one of ours, else null.
  TrackGroup* ResolveTrackGroup(TrackGroup* tg) const;
  ROI* ResolveROI(ROI* roi) const;
  // Our ROI object of a filter's ROI; null when it is not one of ours.
  ROI* ListedROI(const SceneObjectData* roi) const;
  // Disk of the Auto placements and the group that filters by it; false when either is missing.
  bool AutoPlacementOf(ROI*& roi, TrackGroup*& tg) const;
  // The helix axis or ROI actor under the point, made current; null when none.
  vtkProp* PickVectorActor(const QPoint& pt);
  // The vector turned by the mouse step (dx, dy) as the camera sees it.
  void RotateByMouse(const double* in, double* out, int dx, int dy);

  vtkProp* m_pPickedVectorActor = nullptr; // not owned: the actor being dragged
  QPoint m_ptLastMouse;

protected:
  // The vector drag: a left press without modifiers on a helix axis or an ROI turns it while the
  // mouse moves; each handler ends in the base one.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // After the widget's own handling, a left double click shows or hides the main window's image panel.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  // ---- Helpers and state of ROI creation, briefs and derived groups
  // "<base> 1", or the lowest free number tried upward (names compared without case).
  QString UniqueROIName(const QString& base) const;
  // The slices as a voxel; the volume centre when any slice is 0.
  void GetDefaultROIPosition(int* voxel) const;
  // A new disk (true) or sphere at the default position, named and added.
  ROI* ROINewShape(bool disk);
  // Start folder of the ROI file dialog.
  QString ROIDialogFolder() const;
  // Removes every cutter on the ROI (announced); true when one was removed.
  bool RemoveCutFilters(ROI* roi);
  // Waits for running actor builds, appends the track and hands every group the document's array
  // when it moved; false when nothing was appended.
  bool AppendDocumentTrack(const QList<float>& values);
  // Announces the group's settings one by one: name, length and property ranges, skip, render mode and
  // saturation. Its added announcement carries only some of them, and a brief or a copy sets them up.
  void AnnounceTrackGroupSettings(TrackGroup* tg);

  // ---- Helpers and state of statistics, saving, picking and screenshots
  TrackGroup* SaveTarget(TrackGroup* tg) const;
  ROI* SaveTarget(ROI* roi) const;
  // Start folders of the dialogs: the main window's, or the current folder without one.
  QString DialogFolder() const;
  QString ScreenShotFolder() const;

  vtkSmartPointer<vtkImageActor> m_actorSlice[3];
  vtkSmartPointer<vtkActor> m_actorSliceLine[3];
  vtkSmartPointer<vtkRenderer> m_rendererOverlay;
  vtkSmartPointer<vtkScalarBarActor> m_scalarBar;
  // The overlay layer was switched and the window has not been drawn since: one render is due in the
  // next turn of the event loop, unless some other render draws the new layers first.
  bool m_bOverlayRenderPending = false;
  bool m_bOverlayRenderScheduled = false;
  unsigned long m_tagRenderStarted = 0;
};
