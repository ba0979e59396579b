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

  // Reads n finite numbers from a list; false when it is shorter or holds something else.
  static bool ReadNumbers(const QVariant& list, double* out, int n);
  // "Name" as an object name: cut at the first NUL character.
  static QString ReadName(const QVariant& value);
};
