#pragma once

#include "BaseDoc.h"
#include "Track.h"
#include "TrackIO.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class GridElement;
class ImageData;
class LoadingThread;
struct StagedTrackData;
class TrackGroup;
class TrackGroupData;

// One loaded track data set: the track files it came from, a copy of the first file's header, the
// LPS grid, the one array of all tracks, the scalar and property names and ranges, summary figures
// and the attached volume images.
//
// The loading thread (LoadingThread) reads a file into a staging area; the document itself changes
// only when CommitLoadedData moves those data in, on the GUI thread, after the load reported success.
//
// Invariant: every track holds GetNumberOfScalars() scalar arrays, the file scalars followed by one
// array per attached image in attach order.
class TrackDoc : public BaseDoc
{
public:
  TrackDoc();
  // ClearTrackData, ClearImageData, then the views are detached.
  ~TrackDoc() override;

  QString GetTrackFileName(int index) const;
  // Per axis origin and origin + dim * voxel size; the double form as xmin, xmax, ymin, ymax, zmin, zmax.
  void GetBounds(float x[2], float y[2], float z[2]) const;
  void GetBounds(double bounds[6]) const;
  // The header's invert_x, invert_y, invert_z.
  void GetInversionFlags(bool flags[3]) const;
  // File scalar names, then the base name of each attached image's file.
  QStringList GetScalarList() const;
  // Min and max of each file scalar, then the value range of each attached image.
  QList<double> GetScalarRange() const;
  // Scalar arrays per track: file scalars + attached images. The document's count: records of
  // another document may hold another number.
  int GetNumberOfScalars() const { return m_nNumberOfFileScalars + int(m_listImages.size()); }
  int GetNumberOfProperties() const { return m_header.number_of_properties; }

  // Adds one track from consecutive points of 3 + GetNumberOfScalars() floats (x, y, z, scalars),
  // measured on the document's grid; it gets zero-valued properties and file index 0. The array grows
  // when its spare records are used up. False when memory is short.
  bool AppendTrack(const QList<float>& values);
  bool AppendTrack(const float* values, int64_t count);
  // New grid (dimensions 1..32767, positive voxel sizes): every track, and so the longest track, is
  // measured again on it. False, nothing changed, for an invalid grid; false also when a voxel list
  // could not be allocated.
  bool RemapVolume(const int dim[3], const float voxelSize[3]);
  // The header's voxel-to-RAS matrix (version 2 or later, element [3][3] not 0), else that of the first
  // attached image on the same grid; otherwise m is left as it was.
  void GetVoxToRas(float m[4][4]) const;
  // Deletes every track, empties names and ranges, zeroes the figures, frees the grid elements.
  void ClearTrackData();

  // ---- Readers on other threads
  // Work that reads the tracks on another thread (the connectivity map) leaves a way to stop it under a
  // key of its own (a later entry under the same key replaces the earlier one). Every change that frees
  // or moves tracks, the grid or the scalars first stops and forgets them all; each stop returns once
  // its work has let go of the tracks.
  void SetTrackReader(const void* key, std::function<void()> stop);
  void StopTrackReaders();

  // ---- Loading (see LoadingThread)
  bool HasStagedData() const { return m_pStaged != nullptr; }
  // Moves the data of the last successful load in: the records, then the merges of scalars,
  // properties, names, ranges and image scalars. Called on the GUI thread when the load reported
  // success, before anything else changes the document. False, document unchanged, when nothing is
  // staged, when the document changed since the load began, or when the track array cannot grow.
  bool CommitLoadedData();

  // ---- Attached images
  // Attaches a NIfTI/Analyze image (read in the header's original voxel order, brought to LPS,
  // resliced onto the grid when needed) and adds its scalar to every track; a detached image is only
  // loaded. An image of a file already attached is returned as it is, with image error 8. Null on
  // failure with the reason in GetImageError().
  ImageData* LoadImageData(const char* path, double* windowLevel = nullptr, bool detached = false);
  // Detaches and deletes the image and its track scalar; returns the first image left (null when none,
  // or when the image was not attached, which changes nothing).
  ImageData* RemoveImageData(ImageData* image);
  // Saves every image's window and level, deletes the images and their track scalars.
  void ClearImageData();
  // Samples the image (on the document's grid) into a new last scalar of every track and gives every
  // attached view's look-up table a threshold pair from the image's window and level. False, nothing
  // changed, when the image has no data on this grid or memory is short.
  bool AddImageScalars(ImageData* image);
  // Drops the scalar of image k (among the images) from every track and from the views.
  void RemoveImageScalars(int index);
  // Window and level per image file, kept in the setting "Image/WindowLevel".
  static void RestoreImageDataSetting(ImageData* image);
  static void SaveImageDataSetting(ImageData* image);
  // Code of the last failed image load: the image's own code, or 8 for a file already attached.
  int GetImageError() const { return m_nImageError; }

  // ---- Exports (TrackDocExport.cpp). False when a file cannot be created or written.
  // All tracks in LPS order; with the flags each attached image adds a per-point scalar and/or a
  // per-track mean, as many as the header's ten scalar and ten property slots hold.
  bool SaveTrackFile(const QString& path, bool imageScalars, bool imageMeans) const;
  // The shown tracks of the group, cut to their kept ranges, in the loaded data's voxel order.
  bool SaveTrackGroup(const TrackGroupData* group, const char* path) const;
  // A volume of `frames` frames on the LPS grid (x fastest, frame after frame), written in the loaded
  // data's voxel order; ".hdr"/".img" paths as an Analyze pair, others as one NIfTI-1 file.
  bool SaveVolumeAsNifti(const char* path, const void* data, int datatype, int frames = 1) const;
  // Int16 count volumes (saturating at 32767): every voxel-list entry of every track; of the shown
  // tracks of a group (only their first and last entries with endPointsOnly); of the groups' end points.
  bool SaveDensityMap(const char* path) const;
  bool SaveTrackGroupAsVolume(const TrackGroupData* group, const char* path,
                              bool endPointsOnly = false) const;
  bool SaveTrackGroupEndPointsAsVolume(const TrackGroupData* group, const char* path) const;
  // RAS millimetres through the reference image's voxel-to-RAS matrix and voxel order, or the header's.
  bool SaveTrackGroupAsVTK(const TrackGroup* group, const char* path,
                           const char* referenceImage = nullptr) const;
  bool SaveTrackGroupAsSTL(const TrackGroup* group, const char* path) const;

  // The message about a companion grid file that the last load could not take (empty when none);
  // emptied by the call.
  QString TakeGridFileError();

  // Grid elements are defined by the grid code, which says how the document frees them.
  static void SetGridElementDeleter(void (*deleter)(GridElement*));

  // ---- Public state, read directly by the views, panels and scene code
  QStringList m_listTrackFiles; // in load order; a track's nFileIndex indexes it
  TRACK_HEADER m_header;        // the first file's header (file voxel order), counts raised by later files
  short m_nDim[3];              // LPS grid
  float m_fVoxelSize[3];
  float m_fOrigin[3];                      // the header's origin, unchanged
  int m_nNumberOfFileScalars;              // scalars from track files; image scalars follow them
  QStringList m_listScalarNames;           // names of the file scalars
  std::vector<double> m_vecScalarRanges;   // min, max per file scalar
  std::vector<double> m_vecPropertyRanges; // min, max per property
  int64_t m_nNumberOfTracks;
  Track* m_tracks;                          // malloc'd, room for spare records after every load
  int m_nBreakerIndex;                      // first file scalar whose name contains "breaker"; -1 when none
  QVector<GridElement*> m_listGridElements; // owned
  float m_fMaxLengthInVoxel;
  float m_fMaxLength;
  float m_fMaxGridLengthInVoxel;
  float m_fMaxGridLength;
  int64_t m_nTotalPoints;
  int64_t m_nTotalSegments;
  double m_dMeanVector[3];
  QList<ImageData*> m_listImages; // owned, in attach order

  // Spare records left after every load for AppendTrack.
  static const int SPARE_TRACKS = 1000;

private:
  friend class LoadingThread;

  bool ReserveTracks(int64_t capacity);
  void FreeGridElements();
  // Writes image k's values into scalar slot m_nNumberOfFileScalars + k of tracks [first, end).
  void SampleImage(int k, int64_t first, int64_t end);
  void Touch() { ++m_nRevision; }

  int m_nImageError;
  QString m_strGridFileError;
  int64_t m_nTrackCapacity;
  // Raised by every change of the tracks, the grid or the images; a staged load is only taken when
  // the document is still as it was when the load began.
  uint64_t m_nRevision;
  std::unique_ptr<StagedTrackData> m_pStaged;
  std::vector<std::pair<const void*, std::function<void()>>> m_vecTrackReaders;
};

// Documents cross threads in queued calls (loading, unloading).
Q_DECLARE_METATYPE(TrackDoc*)
