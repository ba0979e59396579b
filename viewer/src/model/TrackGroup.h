#pragma once

// A track group as the 3-D view shows it: the selection of TrackGroupData plus the display settings
// (render mode, tube radius, colour code and its parameters, opacity), the VTK actors that draw the
// shown tracks (whole tracks, a new actor once one holds more than POINT_COUNT_LIMIT points), the
// helix-axis actor, three ODF axis actors and the frame and sheet actors.
//
// Actors are built on the GUI thread (StartUpdateActors with now) or on the group's own
// BuildActorThread. Either way a build makes its actors into a list of its own; the list replaces the
// group's actors on the GUI thread (at once, or through a queued call when the thread has finished), so
// the view never loses actors it may be rendering. The view's LookUpTable is shared by all groups of
// the view: each build writes the group's colour settings into it and fills its colour table under the
// look-up's one lock.

#include "BuildActorThread.h"
#include "ROIData.h"
#include "TrackGroupData.h"
#include "TrackFrame.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <vtkActor.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class BaseView;
class LookUpTable;
class TrackDoc;
class vtkCellArray;
class vtkDataArray;
class vtkLineSource;
class vtkLookupTable;
class vtkPoints;
class vtkScalarsToColors;
class vtkSurfaceReconstructionFilter;

// Stored in scene files, sent to peers and shown by the track panel.
enum TrackColorCode
{
  TrackColorCodeDirectional = 0,
  TrackColorCodeSolidColor = 1,
  TrackColorCodeHelixAngle = 2,
  TrackColorCodeScalar = 3,
  TrackColorCodeDisk = 4,
  TrackColorCodeDistanceToDisk = 5,
  TrackColorCodeGrid = 6,
  TrackColorCodeOdf = 7
};

enum ShadingMode
{
  ShadingModeLine = 0,
  ShadingModeTube = 1,
  ShadingModeShadedLine = 2,
  ShadingModeEndPointsOnly = 3
};

// Which colour each ODF axis (and colour channel of colour code 7) takes.
enum OdfColorCode
{
  OdfColorCodeRGB = 0,
  OdfColorCodeRBG = 1,
  OdfColorCodeGBR = 2,
  OdfColorCodeGRB = 3,
  OdfColorCodeBRG = 4,
  OdfColorCodeBGR = 5
};

// out = b - a, divided by its length unless the length is 0.
template <typename T> void ptsToVector(const T* a, const T* b, T* out)
{
  T len = 0;
  for (int k = 0; k < 3; ++k)
  {
    out[k] = b[k] - a[k];
    len += out[k] * out[k];
  }
  if (len != 0)
  {
    len = std::sqrt(len);
    for (int k = 0; k < 3; ++k)
      out[k] /= len;
  }
}

class TrackGroup : public TrackGroupData
{
  Q_OBJECT

public:
  // Points after which a new actor is started (an actor takes whole tracks, so it may pass this by the
  // points of its last track).
  static const int POINT_COUNT_LIMIT = 200000;

  // breakerIndex: the per-point scalar that breaks a track's line where it is not 0 (-1 none);
  // numberOfProperties: the document's per-track property count.
  TrackGroup(Track* tracks, long count, int* dim, float* voxelSize, int breakerIndex,
             int numberOfProperties = 0);
  // Same selection and display settings; named "<source> dup", visible, opacity 1, to be rebuilt.
  explicit TrackGroup(TrackGroup* source);
  // Waits for a running build before anything it reads is freed.
  ~TrackGroup() override;

  // Colour distance factor back to 0.1 and new ODF axis, frame, marker and sheet actors.
  void InitializeEx();

  // ---- Display settings (true: the value changed)
  bool SetShadingMode(int mode);
  int GetShadingMode() const { return m_nShadingMode; }
  bool SetScalarIndex(int index);
  int GetScalarIndex() const { return m_nScalarIndex; }
  void GetSolidColor(float* rgb) const;
  void GetSolidColor(int* rgb) const;
  bool SetSolidColor(const int* rgb);
  bool SetSolidColor(const float* rgb);
  void SetBrightness(double brightness) { m_dBrightness = brightness; }
  double GetBrightness() const { return m_dBrightness; }
  // Works on the shaded-line radius in render mode 2, on the tube radius otherwise.
  bool SetRadius(double radius);
  double GetRadius() const
  {
    return m_nShadingMode == ShadingModeShadedLine ? m_dShadedLineRadius : m_dRadius;
  }
  bool SetNumberOfSides(int sides);
  int GetNumberOfSides() const { return m_nNumberOfSides; }
  void SetHelixCenter(const double* centre);
  void SetHelixVector(const double* vector);
  void GetHelixCenter(double* out) const;
  void GetHelixCenter(float* out) const;
  void GetHelixVector(double* out) const;
  void GetHelixVector(float* out) const;
  // The helix centre in millimetres: (centre + 0.5) x voxel size.
  void GetHelixCenterReal(float* out) const;
  void SetHelixAlgorithm(int algorithm);
  void SetHelixScheme(int scheme);
  void SetHelixInvert(int invert);
  bool SetColorDiskWeightingFactor(double factor);
  bool SetColorDistanceFactor(double factor);
  int GetHelixAxisVisibility() const;
  void SetHelixAxisVisibility(int visible);
  // The unit of the first length filter; millimetres when there is none.
  bool GetLengthInMM() const;
  bool SetHideLongSegments(bool hide);
  int GetColorCode() const { return m_nColorCode; }
  bool IsVisible() const { return m_bVisible; }
  double GetOpacity() const { return m_dOpacity; }

  // ---- Frame and sheet display
  bool IsFrameShown() const;
  void SetFrameOpacity(double opacity);
  QColor GetFrameColor() const;
  void SetFrameColor(const QColor& color);
  void SetSurfaceNeighborhoodSize(int size);
  void SetSurfaceSampleSpacing(double factor);

  // ---- Colour coding
  // False, nothing changed, for the current code, and for "Disk" and "Distance to Disk" without a disk
  // ROI among the ROI filters. roi: the reference centre of "Grid" and "ODF".
  bool SetColorCode(int code, ROIData* roi = nullptr);
  // A new colour table from the current settings for every track actor, geometry kept.
  void UpdateActorLut();
  // Quadruples position, red, green, blue.
  void SetScalarSpectrum(const QList<double>& spectrum);
  const QList<double>& GetScalarSpectrum() const { return m_listScalarSpectrum; }
  // The three strongest ODF directions at the centre ROI over the tracks of `group` with weight > 0;
  // out unchanged without a centre ROI.
  void CalculateOdfMaxIndex(TrackGroup* group, short* out) const;
  ROIData* GetDiskROI() const { return m_pDiskROI.data(); }
  ROIData* GetCenterROI() const { return m_pCenterROI.data(); }

  // ---- Actors
  // Remembers the view; with now builds and installs at once on the calling (GUI) thread, otherwise
  // hands the build to the group's thread, whose finish replaces the actors, clears the being-built
  // and needs-rebuild flags and calls the view's UpdateView, on the GUI thread.
  void StartUpdateActors(BaseView* view, bool now);
  // Builds and installs the track actors on the calling (GUI) thread for the remembered view.
  void BuildTrackGroupActors();
  // One batch of geometry into the actor (mapper, tube in render modes 1 to 3, properties); the centre
  // of its bounds becomes the place of the group's name annotation. GUI thread.
  void WrapTracksActor(vtkPoints* points, vtkCellArray* cells, vtkDataArray* data, vtkScalarsToColors* table,
                       vtkActor* actor);
  void ClearActors();
  void Show(bool show);
  // Track actors in build order, the ODF axes under colour code 7, the frame, its markers and the sheet.
  QList<vtkActor*> GetActors() const;
  QList<vtkActor*> GetTrackActors() const;
  // The lookup table of the first track actor's mapper; null without actors.
  vtkScalarsToColors* GetLookupTable() const;
  void UpdateHelixAxisActor();
  vtkActor* GetHelixAxisActor() const { return m_actorHelixAxis; }
  vtkActor* GetOdfAxisActor(int k) const { return m_actorOdfAxes[k]; }
  vtkLineSource* GetOdfAxisLine(int k) const { return m_lineOdfAxes[k]; }
  bool IsBuilding() const { return m_bBuilding; }
  BuildActorThread* GetBuildActorThread() { return &m_threadBuildActor; }

  // ---- The steps of an actor build, on any thread; they read the group and write nothing of it.
  // How the colour of one track is given.
  enum TrackColorKind
  {
    ValuePerTrack, // one value for every point of the track
    ValuePerPoint, // one value per point
    ColorPerTrack  // one RGBA colour for every point of the track
  };
  // Settings and per-build constants, read once per build.
  struct BuildContext
  {
    BuildContext();
    ~BuildContext();
    BuildContext(const BuildContext&) = delete;
    BuildContext& operator=(const BuildContext&) = delete;

    int code = 0;
    int scheme = 0; // the view's direction scheme
    bool perPointPath = false;
    double low = 0, high = 1; // weight window of the shown tracks
    float h = 0;              // half length of an end-point segment
    double voxelX = 1;        // segments at least this long are hidden
    int shadingMode = 0;
    bool hideLongSegments = false;
    vtkSmartPointer<vtkScalarsToColors> table; // the colour table of the actors
    std::unique_ptr<LookUpTable> indexer;      // GetScalar under this build's colour code
    float helixCentre[3] = {0, 0, 0};          // millimetres
    float helixVector[3] = {1, 0, 0};
    bool hasDisk = false;
    double r[3] = {1, 0, 0}; // reference axis in the disk plane
    double N[3] = {1, 0, 0}; // disk normal
    double M[3] = {0, 0, 0}; // disk, grid or ODF centre in millimetres
    float Mf[3] = {0, 0, 0};
    double R = 1.0; // disk radius
    short odfIndexes[3] = {0, 0, 0};
    vtkLookupTable* diskTable = nullptr; // per shown track, filled by ColorOfTrack (disk code)
  };
  // The colour of one track; the vectors are reused from track to track.
  struct TrackColor
  {
    int kind = ValuePerTrack;
    float value = 0;
    unsigned char rgba[4] = {255, 255, 255, 255};
    std::vector<float> values; // per point (ValuePerPoint)
    std::vector<double> arc;   // path lengths along the track (distance to the disk)
  };
  // The context of a build for the view (its look-up gives the direction scheme; none: the defaults).
  std::unique_ptr<BuildContext> MakeBuildContext(BaseView* view) const;
  // The colour of points first .. first + n - 1 of a track, the shown-th track of the build.
  void ColorOfTrack(const BuildContext& ctx, const Track& track, int first, int n, int64_t shown,
                    TrackColor* out) const;
  BaseView* GetView() const { return m_pView; }

  // The listed tracks (more than one point each) as tubes in one actor.
  void MakeActorFromIndexList(QList<int>& indexes, vtkActor* actor);
  void MakeActorFromTrackList(QList<Track>& tracks, vtkActor* actor);
  // The part of `track` between the points nearest to tracks a and b, as a new record (the caller frees
  // it with Track::Delete); all of it when either is empty.
  Track MakeCutTrack(Track& track, Track& a, Track& b);

  // ---- Brief text: one line per group, ancestors (through track-group filters) first.
  QString GetBriefString() const;

  // ---- Exports (TrackGroupExport.cpp)
  // The displayed geometry (lines, or tube surfaces) as VTK legacy poly data in the 4.2 layout, ASCII,
  // points in RAS millimetres through the matrix and the loaded data's voxel order; false without actors.
  bool SaveAsVTK(const char* fileName, const float voxToRas[4][4], const char* voxelOrder) const;
  // The displayed triangles as binary STL, points in LPS millimetres.
  bool SaveAsSTL(const char* fileName) const;
  // Orientation tensor (6 frames: xx, xy, yy, xz, yz, zz) and principal direction (3 frames, written as
  // "<base>_vec.<suffix>") at every voxel of the shown tracks; false when either file is not written.
  bool SaveVectorField(const QString& fileName, const TrackDoc* doc) const;
  // Adds (cos, sin) of frequency x signed arc length from the disk's plane for every point of every shown
  // track to its voxel of the two buffers; false without a disk among the ROI filters.
  bool ComputeComplexVolume(float frequency, float* real, float* imaginary);
  // The crossing-family analysis (mean tracks sampled -5 .. 5): one "<product of the members' distances
  // to the centre> <nearest approach>" line per pair of crossing tracks, and in "<base>_angle.<suffix>"
  // one "<distance to the centre> <angle in degrees>" line per pair that comes within one voxel. False
  // when the analysis stops or a file cannot be written.
  bool SaveScatterPlotData(const QString& fileName);

  // ---- Display state (public as the view, the panels and the scene code read it)
  QList<vtkSmartPointer<vtkActor>> m_listActors; // the actors of the last installed build
  vtkActor* m_actorHelixAxis;                    // owned
  double m_dBrightness;
  float m_fSolidColor[3];
  int m_nColorCode;
  int m_nScalarIndex;
  int m_nShadingMode;
  double m_dRadius;           // multiple of the smallest voxel size
  double m_dShadedLineRadius; // multiple of the smallest voxel size, render mode 2
  int m_nNumberOfSides;
  bool m_bVisible;
  double m_dOpacity;
  QPointer<ROIData> m_pDiskROI; // not owned
  double m_dColorDiskWeightingFactor;
  double m_dHelixCenter[3]; // voxel coordinates
  double m_dHelixVector[3];
  int m_nHelixAlgorithm;
  int m_nHelixScheme;
  bool m_bHelixInvert;
  bool m_bNeedRebuild;
  bool m_bBuilding;  // a build handed to the thread has not been installed yet
  BaseView* m_pView; // not owned
  bool m_bHelixVectorPicked;
  QList<double> m_listScalarSpectrum;
  double m_dColorDistanceFactor;
  QPointer<ROIData> m_pCenterROI;   // not owned
  vtkActor* m_actorOdfAxes[3];      // owned
  vtkLineSource* m_lineOdfAxes[3];  // owned
  vtkActor* m_actorFrame;           // owned
  vtkActor* m_actorFrameMarkers[3]; // owned
  vtkActor* m_actorSheet;           // owned
  int m_nOdfColorCode;
  vtkSurfaceReconstructionFilter* m_surfaceFilter; // owned
  bool m_bHideLongSegments;
  bool m_bMeanTrack = false; // holds the mean track of another group; never written to scenes

  // Frame state (x1, x2, y1, y2 in x voxel sizes; distance threshold in x voxel sizes).
  double m_dFrameRange[4];
  double m_dDistanceThreshold;
  bool m_bCutFrame;
  Track m_trackFrameMeanA; // owned
  Track m_trackFrameMeanB; // owned

  // ---- Track frame, sheet and surface (TrackGroupFrame.cpp); mean track (TrackGroupCrossing.cpp)
  void SetShowTrackFrame(bool show);
  void SetCutFrame(bool cut);
  // CrossingResult: what stopped it, the frame then left as it was.
  int BuildFrameActor();
  // points: x, y, z per point; the markers go to the third frame marker.
  void MakeSurfaceFromPointCloud(const QList<double>& points, vtkActor* actor);
  // New records the caller frees with Track::Delete; see CrossingFamilies.
  Track MakeMeanTrack(const QList<int>& indexes, const float* centre, const double* reference,
                      const int* bounds) const;
  Track MakeMeanTrack(const QList<int>& indexes, const short* centreVoxel, const double* reference,
                      const int* bounds) const;
  bool CalculateMeanVector(int x, int y, int z, double* out) const;
  TrackFrame m_trackFrame; // crossing-pair cache of the frame
public slots:
  void SetDistanceThreshold(double d);
  void SetFrameRange(double x1, double x2, double y1, double y2);
  void RebuildFrameActor();
  void RebuildSheetActor(double phaseThreshold, double magThreshold);

signals:
  void FrameColorChanged(QColor color);

public slots:
  void SetOdfColorCode(int code);
  void SetSheetColor(QColor color);
  void EmitFilterAdded();
  void SetOpacity(double opacity);

private:
  friend class BuildActorThread;
  struct BuiltActors;

  void InitDisplayDefaults();
  void ReleaseAuxiliaryActors();
  // The whole build for `view`, on any thread: reads the group, writes nothing of it.
  std::shared_ptr<BuiltActors> MakeActors(BaseView* view) const;
  // Installs a build on the GUI thread: the actors replace the group's, and what the build computed for
  // the auxiliary actors and the annotation is applied.
  void InstallActors(BuiltActors& built);
  // The build of one run of the group's thread; queues its installation on the group's (GUI) thread.
  // A group over an empty track array only loses its actors (announce false: no view update).
  void BuildOnThread(BaseView* view, uint64_t serial, bool announce);
  void FinishThreadBuild(BuiltActors& built, BaseView* view, uint64_t serial, bool announce);
  // WrapTracksActor without touching the group: the centre of the batch's bounds goes to centre.
  void WrapBatch(vtkPoints* points, vtkCellArray* cells, vtkDataArray* data, vtkScalarsToColors* table,
                 vtkActor* actor, double* centre) const;
  void ColorOdfAxes();
  double SmallestVoxelSize() const;
  double LargestVoxelSize() const;
  void AppendBrief(QString& text, QSet<const TrackGroup*>& visited) const;

  BuildActorThread m_threadBuildActor;
  uint64_t m_nBuildRequest;   // raised by every build request (GUI thread)
  uint64_t m_nBuildInstalled; // request number of the installed actors
};
