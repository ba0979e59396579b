/*
 * Turns a label volume into something that can be shown: it names and colours the labels and draws
 * the active one as a surface. Loading runs in a fixed order, volume, then colour table, then
 * active label, because the last step colours the actor from the table. Colours come from two
 * maps: entries read from a file take precedence, and assigned entries fill the gaps. Changes
 * reach the view through signals sent after the maps or the actor have been updated.
 */
#include "Segmentation.h"

#include "ConnectivityMapData.h"
#include "MyVTKUtils.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <vtkActor.h>
#include <vtkProperty.h>

#include <algorithm>
#include <cstdlib>

namespace
{
// A number field of a table line: a decimal integer; anything else counts as 0 (tables are read as written,
// values are not clamped).
int ParseNumber(const QString& text)
{
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : 0;
}

// The scaling is done in double and then truncated, so the result lies in 0..255, and 255 comes up
// only when rand() returns RAND_MAX itself.
int RandomComponent()
{
  return int(double(std::rand()) * 255.0 / double(RAND_MAX));
}
} // namespace

Segmentation::Segmentation(const int* dims, const float* voxelSize) : SegmentationData(dims, voxelSize)
{
  // The base constructor has run only its own Initialize, so the actor is still missing at this
  // point.
  Segmentation::Initialize();
}

Segmentation::Segmentation(const Segmentation* other) : SegmentationData(other)
{
  Segmentation::Initialize();
}

Segmentation::~Segmentation()
{
  // Gives up the reference taken by vtkActor::New(); a renderer that still holds the actor keeps
  // it alive through its own reference.
  for (vtkActor* actor : m_listActors)
    actor->Delete();
  m_listActors.clear();
  // A computation of the map reads the labels: it stops before they go.
  ConnectivityMapData::Release(m_connectivityMapData);
}

void Segmentation::Initialize()
{
  SegmentationData::Initialize();
  m_nActiveLabel = 0;
  m_listActors.append(vtkActor::New());
}

void Segmentation::SetConnectivityMapData(QObject* data)
{
  // Setting the same map again must not release it, since the pointer would then refer to an
  // object about to be deleted.
  if (data == m_connectivityMapData)
    return;
  ConnectivityMapData::Release(m_connectivityMapData);
  m_connectivityMapData = data;
}

bool Segmentation::Load(const QString& volumeFile, const QString& lutFile)
{
  if (!LoadFromFile(volumeFile))
    return false;
  // An unreadable table only leaves the labels with their default names and colours.
  if (!lutFile.isEmpty())
    LoadLUT(lutFile);
  // The list is ascending, so its first entry is the smallest label. A volume with no labels
  // leaves the active label and the actor as they were.
  if (!m_listLabels.isEmpty())
    SetActiveLabelId(m_listLabels.first());
  return true;
}

bool Segmentation::LoadLUT(const QString& path)
{
  m_mapLUT.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
  {
    qDebug().noquote() << "Segmentation::LoadLUT(): can not open" << path;
    return false;
  }
  static const QRegularExpression separator("\\s+");
  QTextStream in(&file);
  int lineNumber = 0;
  while (!in.atEnd())
  {
    const QString line = in.readLine().trimmed();
    ++lineNumber;
    if (line.isEmpty() || line.startsWith('#'))
      continue;
    const QStringList parts = line.split(separator, Qt::SkipEmptyParts);
    // Fields are split at any white space, so a name must not contain a blank: "7 Left Lobe 10 20
    // 30" would give the name "Left", red 0 (from "Lobe"), green 10 and blue 20.
    if (parts.size() < 5)
    {
      qDebug().noquote() << QString("Segmentation::LoadLUT(): %1 line %2 skipped: fewer than 5 fields: \"%3\"")
                                .arg(path)
                                .arg(lineNumber)
                                .arg(line);
      continue;
    }
    LUT_Item item;
    item.nValue = ParseNumber(parts[0]);
    item.nRed = ParseNumber(parts[2]);
    item.nGreen = ParseNumber(parts[3]);
    item.nBlue = ParseNumber(parts[4]);
    item.strName = parts[1];
    // When a label value occurs twice, the later line replaces the earlier one.
    m_mapLUT.insert(item.nValue, item);
  }
  m_strLUTFileName = path;
  return true;
}

QColor Segmentation::GetLabelColor(int label) const
{
  const auto it = m_mapLUT.constFind(label);
  if (it == m_mapLUT.constEnd())
    return QColor(255, 255, 0);
  return QColor(it->nRed, it->nGreen, it->nBlue);
}

QString Segmentation::GetLabelName(int label) const
{
  const auto it = m_mapLUT.constFind(label);
  if (it == m_mapLUT.constEnd())
    return QString("%1").arg(label);
  return it->strName;
}

Segmentation::LUT_Item& Segmentation::AssignedItem(int label)
{
  auto it = m_mapAssigned.find(label);
  if (it == m_mapAssigned.end())
  {
    // The name stays empty here; GetLabelName supplies the number for such labels.
    LUT_Item item;
    item.nValue = label;
    item.nRed = RandomComponent();
    item.nGreen = RandomComponent();
    item.nBlue = RandomComponent();
    item.nAlpha = 255;
    it = m_mapAssigned.insert(label, item);
  }
  return it.value();
}

Segmentation::LUT_Item Segmentation::GetLUTItem(int label)
{
  const auto it = m_mapLUT.constFind(label);
  if (it != m_mapLUT.constEnd())
    return it.value();
  return AssignedItem(label);
}

QList<Segmentation::LUT_Item> Segmentation::GetLabelList()
{
  // Label 0 can be in the list although zero voxels are skipped when it is collected: a value such
  // as 0.4 is not zero but truncates to 0.
  QList<LUT_Item> list;
  for (int label : m_listLabels)
    if (label != 0)
      list.append(GetLUTItem(label));
  return list;
}

void Segmentation::SetLUTItem(const LUT_Item& item)
{
  if (m_mapLUT.contains(item.nValue))
    return;
  m_mapAssigned.insert(item.nValue, item);
  emit LabelColorChanged(item.nValue, QColor(item.nRed, item.nGreen, item.nBlue, item.nAlpha));
  if (item.nValue == m_nActiveLabel)
  {
    const int rgb[3] = {item.nRed, item.nGreen, item.nBlue};
    UpdateColor(rgb);
  }
}

int Segmentation::GetLabelIndex(int label) const
{
  // The binary search relies on the ascending order of the list. With labels 2, 5, 9, looking for
  // 5 gives index 1, while 6 stops at 9, which differs, and gives -1.
  const auto it = std::lower_bound(m_listLabels.constBegin(), m_listLabels.constEnd(), label);
  if (it == m_listLabels.constEnd() || *it != label)
    return -1;
  return int(it - m_listLabels.constBegin());
}

void Segmentation::SetActiveLabelId(int label)
{
  // Stored before the signal, so that a slot asking for the active label gets the new one; the
  // actor still shows the old surface at that moment.
  m_nActiveLabel = label;
  emit ActiveLabelChanged(label);
  RebuildActors();
}

void Segmentation::RebuildActors()
{
  if (m_listActors.isEmpty())
    return;
  vtkActor* actor = m_listActors.first();
  // The contour is built from raw pointers and the grid size, so a buffer shorter than the grid
  // would be read past its end. The colour below is set either way.
  if (HasValidBuffer())
    MyVTKUtils::BuildContourActor(m_fLabels.data(), m_nDim, m_fVoxelSize, double(m_nActiveLabel), actor);
  else
    qDebug() << "Segmentation::RebuildActors(): the label buffer does not cover the grid";
  const LUT_Item item = GetActiveLabel();
  actor->GetProperty()->SetColor(item.nRed / 255.0, item.nGreen / 255.0, item.nBlue / 255.0);
  emit PropChanged();
}

void Segmentation::UpdateColor(const int* rgb)
{
  if (m_listActors.isEmpty())
    return;
  // VTK takes colour components in 0..1, hence the division by 255.
  m_listActors.first()->GetProperty()->SetColor(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
  emit PropUpdated();
}

void Segmentation::Show(bool show)
{
  for (vtkActor* actor : m_listActors)
    actor->SetVisibility(show ? 1 : 0);
  emit VisibilityChanged(show ? 1 : 0);
  emit PropUpdated();
}

void Segmentation::SetVisibility(int visibility)
{
  Show(visibility > 0);
}

bool Segmentation::IsVisible() const
{
  return !m_listActors.isEmpty() && m_listActors.first()->GetVisibility() != 0;
}

bool Segmentation::HasProp(vtkProp* prop) const
{
  if (!prop)
    return false;
  // Compares addresses only, so a picked prop can be tested without knowing its type.
  for (vtkActor* actor : m_listActors)
    if (actor == prop)
      return true;
  return false;
}
