// The packed form of an ROI and its voxel mask; the names of its image file.

#include "NetworkDataPacker.h"

#include "MapROIData.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackView.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

namespace
{
// Empty without a view or document; the names sent then shrink to the bare one, and a search for a
// received name finds nothing.
QString TrackFileOf(TrackView* view)
{
  TrackDoc* doc = view ? view->GetDocument() : nullptr;
  return doc ? doc->GetTrackFileName(0) : QString();
}

// The ROI's colour as it travels: each component times 255, truncated.
QColor WireColor(const ROI* roi)
{
  // A component of 0.5 gives 127.5 and travels as 127, so the peer gets about 0.498 and not the
  // exact value.
  return QColor(int(roi->m_dColor[0] * 255), int(roi->m_dColor[1] * 255), int(roi->m_dColor[2] * 255));
}
} // namespace

// For /d/s/roi/a.nii and the track file /d/s/t.trk this gives "a.nii" and "roi/a.nii". The bare
// name comes first, so a peer that keeps the image right beside its track file finds it there
// before trying the subfolder.
QStringList NetworkDataPacker::GetFileNameList(const QString& path, const QString& trackFile)
{
  QStringList names{QFileInfo(path).fileName()};
  if (!trackFile.isEmpty())
    names << QFileInfo(trackFile).absoluteDir().relativeFilePath(QFileInfo(path).absoluteFilePath());
  return names;
}

QString NetworkDataPacker::FindValidFileName(const QStringList& candidates, const QString& trackFile)
{
  if (trackFile.isEmpty())
    return QString();
  const QDir folder = QFileInfo(trackFile).absoluteDir();
  // Canonical paths have links and ".." resolved, so the prefix test below compares real
  // locations. The result is empty when the folder does not exist.
  const QString base = folder.canonicalPath();
  if (base.isEmpty())
    return QString();
  for (const QString& name : candidates)
  {
    // Absolute names and names that climb out could reach any file of the receiving user.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QChar(0)))
      continue;
    const QFileInfo info(folder.filePath(name));
    const QString canonical = info.canonicalFilePath();
    // The added slash matters: without it a base of /d/s would also accept /d/s2/a.nii. A link
    // inside the folder that leads elsewhere fails here as well, since its target is what gets
    // compared.
    if (canonical.isEmpty() || !canonical.startsWith(base + QLatin1Char('/')))
      continue;
    if (QFileInfo(canonical).isFile())
      return canonical;
  }
  return QString();
}

void NetworkDataPacker::PackROIVolumeMask(ROI* roi, QVariantMap& map)
{
  const long long n = roi->GetVoxelCountOfGrid();
  // The buffer may still be larger from an earlier grid, so the size to send comes from n and not
  // from the vector.
  if (m_vecMask.size() < size_t(n))
    m_vecMask.resize(size_t(n));
  int offset[3] = {0, 0, 0}, count = 0;
  roi->GetVolumeMask(m_vecMask.data(), offset, &count);
  // The wire holds the floats little-endian, as this machine does.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "masks travel little-endian");
  // qCompress puts the uncompressed size in front as four big-endian bytes, which
  // CheckROIVolumeMask relies on. A 10 x 10 x 10 grid has 1000 floats and so a prefix of 4000.
  map["VolumeMask"] = qCompress(reinterpret_cast<const uchar*>(m_vecMask.data()), int(n * 4), -1);
  map["OffsetX"] = offset[0];
  map["OffsetY"] = offset[1];
  map["OffsetZ"] = offset[2];
  map["NumberOfVoxels"] = count;
}

bool NetworkDataPacker::CheckROIVolumeMask(const QVariantMap& data, const int* dims)
{
  // The first factor is widened so that the product is formed in 64 bits; the comparison with the
  // prefix then runs in 64 bits too.
  const long long n = (long long)dims[0] * dims[1] * dims[2];
  const QByteArray packed = data.value("VolumeMask").toByteArray();
  // qCompress's prefix: the inflated size; a mask of another grid is refused before inflating.
  if (packed.size() < 4 ||
      qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(packed.constData())) != n * 4)
    return false;
  const char* keys[3] = {"OffsetX", "OffsetY", "OffsetZ"};
  for (int k = 0; k < 3; ++k)
  {
    bool ok = false;
    const int v = data.value(keys[k]).toInt(&ok);
    // An offset may reach one full grid length either way: with a dimension of 100, -100 and 100
    // pass and 101 does not. A missing key fails through ok.
    if (!ok || v < -dims[k] || v > dims[k])
      return false;
  }
  bool ok = false;
  const int count = data.value("NumberOfVoxels").toInt(&ok);
  return ok && count >= 0 && count <= n;
}

bool NetworkDataPacker::UnpackROIVolumeMask(const QVariantMap& data, ROI* roi)
{
  int dims[3];
  for (int k = 0; k < 3; ++k)
    dims[k] = roi->m_nDim[k];
  if (!CheckROIVolumeMask(data, dims))
    return false;
  const long long n = roi->GetVoxelCountOfGrid();
  const QByteArray block = qUncompress(data.value("VolumeMask").toByteArray());
  // The prefix checked earlier is only a claim. Damaged data inflates to an empty array, and
  // SetVolumeMask is given n floats to read, so the real size is compared as well.
  if (block.size() != n * 4)
    return false;
  const int offset[3] = {data.value("OffsetX").toInt(), data.value("OffsetY").toInt(),
                         data.value("OffsetZ").toInt()};
  return roi->SetVolumeMask(reinterpret_cast<const float*>(block.constData()), n, offset,
                            data.value("NumberOfVoxels").toInt());
}

QVariantMap NetworkDataPacker::PackROI(ROI* roi, TrackView* view)
{
  QVariantMap map;
  map["Type"] = QStringLiteral("ROI");
  map["ROIType"] = roi->GetType();
  map["Name"] = roi->GetName();
  map["ID"] = roi->GetID();
  // The kind decides what travels: voxels for a hand-drawn ROI, file names and thresholds for one
  // from an image, and centre and radius for the rest. UnpackROI branches the same way, so a key
  // added here needs its reader there.
  switch (roi->GetType())
  {
  case ROITypeHandDraw:
    PackROIVolumeMask(roi, map);
    break;
  case ROITypeFromImage:
    map["ImageFile"] = GetFileNameList(roi->GetFileName(), TrackFileOf(view));
    map["Low"] = roi->m_dImageThreshold[0];
    map["High"] = roi->m_dImageThreshold[1];
    break;
  default:
    // Only one centre is sent, so the offset is folded in: a centre of 40 with an offset of 3
    // travels as 43.
    map["CenterX"] = roi->m_nCenter[0] + roi->m_nOffset[0];
    map["CenterY"] = roi->m_nCenter[1] + roi->m_nOffset[1];
    map["CenterZ"] = roi->m_nCenter[2] + roi->m_nOffset[2];
    map["Radius"] = roi->m_dRadius;
    if (roi->GetType() == ROITypeDisk)
    {
      map["NormalX"] = roi->m_dNormal[0];
      map["NormalY"] = roi->m_dNormal[1];
      map["NormalZ"] = roi->m_dNormal[2];
      map["AngleLow"] = roi->m_dAngleThreshold[0];
      map["AngleHigh"] = roi->m_dAngleThreshold[1];
    }
    break;
  }
  map["Color"] = WireColor(roi);
  map["Opacity"] = roi->m_dOpacity;
  map["Visibility"] = roi->IsVisible();
  return map;
}

// The ID, type and name are set before the image is looked up, so a false result can leave a
// partly filled ROI that the caller should not use.
bool NetworkDataPacker::UnpackROI(const QVariantMap& data, ROI* roi, TrackView* view)
{
  if (data.value("Type").toString() != QLatin1String("ROI") || !roi)
    return false;
  const int kind = data.value("ROIType").toInt();
  roi->SetID(data.value("ID").toInt());
  roi->SetType(kind, true);
  roi->SetName(ReadName(data.value("Name")));
  switch (kind)
  {
  case ROITypeHandDraw:
    UnpackROIVolumeMask(data, roi);
    break;
  case ROITypeFromImage:
  {
    // The file holds the mask in the voxel order of the track file, as for the viewer's own loader.
    const QString file = FindValidFileName(data.value("ImageFile").toStringList(), TrackFileOf(view));
    TrackDoc* doc = view ? view->GetDocument() : nullptr;
    if (file.isEmpty() || !doc ||
        !LoadROIInVoxelOrder(roi, QFile::encodeName(file).constData(), data.value("Low").toFloat(),
                             data.value("High").toFloat(), doc->m_header.original_voxel_order))
      return false;
    break;
  }
  default:
  {
    const int centre[3] = {data.value("CenterX").toInt(), data.value("CenterY").toInt(),
                           data.value("CenterZ").toInt()};
    roi->SetCenter(centre, false);
    roi->SetRadius(data.value("Radius").toDouble());
    if (kind == ROITypeDisk)
    {
      const double normal[3] = {data.value("NormalX").toDouble(), data.value("NormalY").toDouble(),
                                data.value("NormalZ").toDouble()};
      roi->SetNormal(normal);
      roi->SetAngleThreshold(data.value("AngleLow").toDouble(), data.value("AngleHigh").toDouble());
    }
    break;
  }
  }
  // Without a valid colour the ROI keeps the one it already has.
  const QVariant colour = data.value("Color");
  if (colour.userType() == QMetaType::QColor && colour.value<QColor>().isValid())
  {
    const QColor c = colour.value<QColor>();
    roi->m_dColor[0] = c.redF();
    roi->m_dColor[1] = c.greenF();
    roi->m_dColor[2] = c.blueF();
    // The colour fields were written directly, so the actor is refreshed and the signal sent by
    // hand.
    roi->UpdateActor(nullptr, false);
    emit roi->ColorChanged(roi->GetColor());
  }
  // A missing opacity would read as 0 and a missing visibility as false, giving an ROI that cannot
  // be seen; this is why the values need checking beforehand.
  roi->m_dOpacity = data.value("Opacity").toDouble();
  roi->Show(data.value("Visibility").toBool());
  return true;
}
