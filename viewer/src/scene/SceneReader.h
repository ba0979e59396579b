#pragma once

// Reads a ".scene" file back for one 3-D view: first ReadScene, then the pieces the caller needs. Plain
// values come back through arguments; segmentations, ROIs and track groups are built and handed over
// (the caller owns them and adds them to the view); the colour look-up and the landmarks go straight to
// the view's setters, the camera to the camera given.
//
// Names are matched without regard to case. Scenes older than "2.0" hold their coordinates in the track
// file's original voxel order and are converted to LPS. The text is UTF-8 when it is valid UTF-8, else
// Latin-1.
//
// Scene files come from other people and other programs: a grid outside 1..32767 voxels or a voxel size
// that is not a positive number fails ReadScene; codes, indices and numbers out of their range (and
// "inf", "nan") read as if the element were absent; a camera that cannot look anywhere is not applied;
// an embedded mask must say its true size before it is inflated. Object-building calls clean up after
// themselves on every failure, out-of-memory included.
//
// The restricted mode is for scenes received from peers: every data file must be a relative path that
// stays inside the folder of the view's first track file (the scene's folder when there is none);
// anything else resolves to an empty path, which no loader opens. So does a file that is not in that
// folder: the scene's own name for it points elsewhere. Each such file is listed (GetDeclinedFiles).
//
// Matching the track files is for scenes applied to a view that keeps its own track data (a peer's
// scene, a replaced scene, groups taken from another scene): the scene's file indexes are taken against
// the document's track files, which may lie at other paths or in another order (GetTrackGroups).

#include "CoordinateMapper.h"
#include "XMLNode.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class ROI;
class Segmentation;
class TrackGroup;
class TrackView;
class vtkCamera;
struct Track;

class SceneReader
{
public:
  explicit SceneReader(TrackView* view);
  ~SceneReader();
  SceneReader(const SceneReader&) = delete;
  SceneReader& operator=(const SceneReader&) = delete;

  void SetRestrictedPaths(bool restricted) { m_bRestricted = restricted; }
  bool IsRestrictedPaths() const { return m_bRestricted; }
  void SetMatchTrackFiles(bool match) { m_bMatchTrackFiles = match; }

  // A data file that a restricted read did not take: as the scene names it, and whether that name lies
  // outside the folder (else the file is simply not there).
  struct DeclinedFile
  {
    QString file;
    bool outside;
  };
  const QList<DeclinedFile>& GetDeclinedFiles() const { return m_listDeclined; }

  // Parses the file and reads its version and grid. False when it cannot be read or parsed, has no
  // top-level "Scene", or lacks a valid "Dimension" or "VoxelSize".
  bool ReadScene(const QString& scenePath);
  // The same over text already in memory; scenePath gives the folder for relative paths.
  bool ReadSceneText(const QByteArray& text, const QString& scenePath);

  const QString& GetVersion() const { return m_strVersion; }
  // Prepares the mapper from the document's original voxel order to LPS over the scene's grid.
  void UpdateCoordinateMapper();
  // The scene's grid in LPS order; always true.
  bool GetVolumeInfo(int* dims, float* voxelSize);

  QStringList GetTrackFileNames();
  QString GetTrackFileName();
  // Two candidates: "path" as stored, the scene folder joined with "rpath", the file name of "path" in
  // the scene folder.
  QString PickCorrectPath(const QString& path, const QString& rpath);
  // Three candidates: the two above, their ".gz" forms for ".nii", the first track file's folder joined
  // with "rpath2".
  QString PickCorrectPath(const QString& path, const QString& rpath, const QString& rpath2);

  // windowLevel receives window and level per file; current is "CurrentIndex" as stored (0 when absent),
  // which may name no file. The outputs are untouched without "Image".
  bool GetImageInfo(QStringList& files, QList<double>& windowLevel, int& current, int* slices, bool* visible,
                    int& interpolate, double& opacity);
  bool GetSegmentations(QList<Segmentation*>& out);
  // pairs: two entries per "ROIPair".
  bool GetROIs(const QList<Segmentation*>& segmentations, QList<ROI*>& out, QList<ROI*>& pairs);
  // A group's "FileIDs" index the scene's track files. Matching those to the document's files, a scene
  // whose files cannot be matched builds no group and returns false. A group without "Length" gets no
  // length filter: the view gives it one over every track when it takes the group.
  bool GetTrackGroups(Track* tracks, long count, const QList<ROI*>& rois, const QList<ROI*>& pairs,
                      QList<TrackGroup*>& out);

  bool GetLookUpTable(TrackView* view);
  bool GetCoordinate(TrackView* view);
  bool GetCamera(vtkCamera*& camera);
  QColor GetBackgroundColor();
  bool GetLengthInMM();
  bool GetAnnotationVisibility();

private:
  bool IsOlderThan(const char* version) const { return m_strVersion.compare(QLatin1String(version)) < 0; }
  QString SceneFolder() const;
  // Two-candidate rule without the restriction.
  QString PickPath2(const QString& path, const QString& rpath) const;
  // The folder that restricted paths must stay in.
  QString RestrictedBase();
  // A relative path joined to the restricted base; empty when it would leave it.
  QString Confined(const QString& relative);
  // Restricted three-candidate rule: an existing file inside the base, else empty (and listed).
  QString PickConfinedPath(const QString& path, const QString& rpath, const QString& rpath2);
  bool GetROIsImpl(const QList<Segmentation*>& segmentations, QList<ROI*>& out, QList<ROI*>& pairs);
  bool GetTrackGroupsImpl(Track* tracks, long count, const QList<ROI*>& rois, const QList<ROI*>& pairs,
                          QList<TrackGroup*>& out);
  // For each of the scene's track files the index of the document's file (of `own`) with its tracks.
  // A scene that lists as many files as the document: each is the same file by path, else the only
  // free file of its name, else the next free file in order. Fewer or more files: each must be found
  // by path, else they cannot be matched (false).
  bool MatchTrackFiles(const QStringList& own, QList<int>& index);
  // Grids whose masks could not be held; object-building calls refuse them.
  bool IsGridTooLarge() const;

  TrackView* m_pView; // not owned
  XMLNode m_root;
  QString m_strPath;
  QString m_strVersion;
  int m_nDim[3];
  float m_fVoxelSize[3];
  CoordinateMapper m_mapper;
  bool m_bRestricted = false;
  bool m_bMatchTrackFiles = false;
  QList<DeclinedFile> m_listDeclined;
};
