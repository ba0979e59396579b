/*
 * Turns text messages, camera views and scene text into variant maps for a peer and back again. A
 * "Type" string tags the maps packed here, and the matching readers test it before they touch
 * their outputs. Camera vectors pass through ReadNumbers into local arrays first, while scene text
 * ends up in a temporary file that the caller owns. The two small readers at the end also serve
 * the ROI and track group code.
 */
#include "NetworkDataPacker.h"

#include <QDir>
#include <QTemporaryFile>

#include <vtkCamera.h>

#include <cmath>

namespace
{
QVariantList Vector(const double* v, int n)
{
  QVariantList list;
  list.reserve(n);
  for (int i = 0; i < n; ++i)
    list << v[i];
  return list;
}

// The user's private folder of the viewer; created (0700) when missing.
QString PrivateFolder()
{
  const QString path = QDir::homePath() + QStringLiteral("/.velumine");
  QDir().mkpath(path);
  // Runs on every call, so a folder that already existed with wider permissions is narrowed too.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}
} // namespace

QVariantMap NetworkDataPacker::PackMessage(const QString& text, int level)
{
  QVariantMap map;
  map["Type"] = QStringLiteral("Message");
  map["Text"] = text;
  map["Level"] = level;
  return map;
}

bool NetworkDataPacker::UnpackMessage(const QVariantMap& data, QString& text, int& level)
{
  if (data.value("Type").toString() != QLatin1String("Message"))
    return false;
  // Only the type is required: a missing text reads as an empty string and a missing level as 0.
  text = data.value("Text").toString();
  level = data.value("Level").toInt();
  return true;
}

QVariantMap NetworkDataPacker::PackCamera(vtkCamera* camera)
{
  QVariantMap map;
  map[QStringLiteral("Type")] = QStringLiteral("Camera");
  map[QStringLiteral("Position")] = Vector(camera->GetPosition(), 3);
  map[QStringLiteral("FocalPoint")] = Vector(camera->GetFocalPoint(), 3);
  map[QStringLiteral("ViewUp")] = Vector(camera->GetViewUp(), 3);
  // The key's spelling is part of the message format; UnpackCamera looks up the same string.
  map[QStringLiteral("ClipingRange")] = Vector(camera->GetClippingRange(), 2);
  return map;
}

bool NetworkDataPacker::UnpackCamera(const QVariantMap& data, vtkCamera* camera)
{
  if (data.value(QStringLiteral("Type")).toString() != QLatin1String("Camera") || !camera)
    return false;
  double position[3], focal[3], up[3], range[2];
  if (!ReadNumbers(data.value(QStringLiteral("Position")), position, 3) ||
      !ReadNumbers(data.value(QStringLiteral("FocalPoint")), focal, 3) ||
      !ReadNumbers(data.value(QStringLiteral("ViewUp")), up, 3) ||
      !ReadNumbers(data.value(QStringLiteral("ClipingRange")), range, 2))
    return false;
  // The setters start only after all four vectors were read, so a bad last one cannot leave a
  // half-moved camera.
  camera->SetPosition(position);
  camera->SetFocalPoint(focal);
  camera->SetViewUp(up);
  camera->SetClippingRange(range);
  return true;
}

QVariantMap NetworkDataPacker::PackScene(const QStringList& lines)
{
  QVariantMap map;
  map["Type"] = QStringLiteral("Scene");
  map["XML"] = lines;
  return map;
}

bool NetworkDataPacker::UnpackScene(const QVariantMap& data, QTemporaryFile& file, QString& path)
{
  if (data.value("Type").toString() != QLatin1String("Scene"))
    return false;
  const QStringList lines = data.value("XML").toStringList();
  if (lines.isEmpty())
    return false;
  // A fixed name in a shared folder could be a planted link; a fresh private file cannot.
  file.setFileTemplate(PrivateFolder() + QStringLiteral("/peer_XXXXXX.scene"));
  if (!file.open())
    return false;
  for (const QString& line : lines)
  {
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    if (file.write(bytes) != bytes.size())
      return false;
  }
  // Pushes buffered bytes to disk, because the reader opens the file by path and not through this
  // object.
  if (!file.flush())
    return false;
  path = file.fileName();
  return true;
}

// On failure out may be partly overwritten: {1, 2, "x"} with n = 3 stores 1 and 2 before returning
// false. Extra items beyond n are ignored.
bool NetworkDataPacker::ReadNumbers(const QVariant& value, double* out, int n)
{
  if (value.userType() != QMetaType::QVariantList)
    return false;
  const QVariantList list = value.toList();
  if (list.size() < n)
    return false;
  for (int i = 0; i < n; ++i)
  {
    bool ok = false;
    out[i] = list[i].toDouble(&ok);
    if (!ok || !std::isfinite(out[i]))
      return false;
  }
  return true;
}

QString NetworkDataPacker::ReadName(const QVariant& value)
{
  QString name = value.toString();
  const int nul = name.indexOf(QChar(0));
  if (nul >= 0)
    name.truncate(nul);
  return name;
}
