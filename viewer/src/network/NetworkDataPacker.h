#pragma once

// Builds and reads the maps of the collaboration messages. Packing keeps no state; unpacking reads a
// map and returns false when it is not of its kind or (for what a peer sends) when its values are not
// usable: short or non-finite vectors, masks of the wrong size.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

class MainWindow;
class QTemporaryFile;
class ROI;
class TrackGroup;
class TrackView;
class vtkCamera;

class NetworkDataPacker
{
public:
  NetworkDataPacker() = default;
  virtual ~NetworkDataPacker() = default;
  NetworkDataPacker(const NetworkDataPacker&) = delete;
  NetworkDataPacker& operator=(const NetworkDataPacker&) = delete;

  QVariantMap PackMessage(const QString& text, int level);
  bool UnpackMessage(const QVariantMap& data, QString& text, int& level);

  QVariantMap PackCamera(vtkCamera* camera);
  // Position, focal point and view-up need three finite numbers each, the clipping range two; else
  // the camera is left as it is and false comes back.
  bool UnpackCamera(const QVariantMap& data, vtkCamera* camera);

  QVariantMap PackScene(const QStringList& lines);
  // Writes the scene text into the temporary file (created here, in the user's private folder, UTF-8)
  // and gives its path; false when there is no scene text or the file cannot be written.
  bool UnpackScene(const QVariantMap& data, QTemporaryFile& file, QString& path);

  // The whole ROI; the view gives the folder of its first track file for the image file's names.
  QVariantMap PackROI(ROI* roi, TrackView* view);
  // Fills a freshly initialised ROI on the view's grid; an image file is taken in the voxel order of the
  // view's track file, as the viewer's own ROI loader takes it. False for an ROI from an image whose file
  // is not found beside the view's track file or does not load. The values must have been checked.
  bool UnpackROI(const QVariantMap& data, ROI* roi, TrackView* view);
  void PackROIVolumeMask(ROI* roi, QVariantMap& map);
  // False, ROI unchanged, unless the mask holds exactly the ROI's grid and its offsets and count fit.
  bool UnpackROIVolumeMask(const QVariantMap& data, ROI* roi);
  // Whether the five mask keys fit a grid of the dimensions (checked from the size prefix, without
  // inflating anything).
  static bool CheckROIVolumeMask(const QVariantMap& data, const int* dims);

  // Names of a data file for a peer: the bare name, then the path relative to the track file's folder.
  static QStringList GetFileNameList(const QString& path, const QString& trackFile);
  // The first candidate that is a relative name of a regular file inside the track file's folder, as an
  // absolute path; empty when none is.
  static QString FindValidFileName(const QStringList& candidates, const QString& trackFile);

  QVariantMap PackTrackGroup(TrackGroup* tg);
  // Fills a group just made over the view's document; filters on ROIs the view lacks are skipped.
  // The values must have been checked (the connector does).
  bool UnpackTrackGroup(const QVariantMap& data, TrackGroup* tg, TrackView* view);

  // Reads n finite numbers from a list; false when it is shorter or holds something else.
  static bool ReadNumbers(const QVariant& list, double* out, int n);
  // "Name" as an object name: cut at the first NUL character.
  static QString ReadName(const QVariant& value);

private:
  std::vector<float> m_vecMask; // reused between masks; grows only
};
