// The exports of a track group: its displayed geometry (VTK legacy poly data in RAS millimetres, binary
// STL), the fibre-orientation field of its voxels, the complex arc-length phase volume around a disk and
// the scatter data of two crossing track families.

#include "TrackGroup.h"

#include "CoordinateMapper.h"
#include "CrossingFamilies.h"
#include "FileReplacement.h"
#include "MyMath.h"
#include "NiftiIO.h"
#include "ROIData.h"
#include "TextFile.h"
#include "TrackDoc.h"

#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkDataArray.h>
#include <vtkErrorCode.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSTLWriter.h>
#include <vtkScalarsToColors.h>
#include <vtkSmartPointer.h>
#include <vtkTriangleFilter.h>
#include <vtkUnsignedCharArray.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// folder + "/" + base name + tag + "." + suffix, where the base name drops only the last suffix
// (a.nii.gz gives a.nii and gz).
QString SiblingFileName(const QString& fileName, const char* tag)
{
  const QFileInfo info(fileName);
  return info.absolutePath() + "/" + info.completeBaseName() + QLatin1String(tag) + "." + info.suffix();
}

// Voxel index of a coordinate: truncated toward zero, clamped to the grid.
int ClampedVoxel(float coord, float size, int dim)
{
  const float q = coord / size;
  if (dim <= 0 || !(q > 0))
    return 0;
  if (q >= dim)
    return dim - 1;
  return int(q);
}

// Scatter numbers: general format, 6 significant digits, no padding.
QString Number(double value)
{
  return QString::number(value, 'g', 6);
}

double DistanceTo(const float* p, const double* c)
{
  const double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The STL writer does not check its last flush: its file takes the place of the old one only when it holds
// the header and every triangle.
bool WriteSTL(vtkSTLWriter* writer, vtkPolyData* triangles, const char* fileName)
{
  FileReplacement file;
  if (!file.Begin(fileName))
    return false;
  writer->SetFileName(file.Path().c_str());
  const bool written = writer->Write() == 1 && writer->GetErrorCode() == vtkErrorCode::NoError;
  const qint64 expected = 84 + 50 * qint64(triangles->GetNumberOfPolys());
  return written && QFileInfo(QFile::decodeName(file.Path().c_str())).size() == expected && file.Commit();
}

double Distance(const float* a, const float* b)
{
  const double d[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The poly data of every actor's mapper input (exactly what is displayed: lines, or tube surfaces),
// appended in actor order; null when no actor has any.
vtkSmartPointer<vtkPolyData> AppendActorGeometry(const QList<vtkActor*>& actors)
{
  vtkNew<vtkAppendPolyData> append;
  int inputs = 0;
  for (vtkActor* actor : actors)
  {
    vtkMapper* mapper = actor ? actor->GetMapper() : nullptr;
    vtkPolyData* data = mapper ? vtkPolyData::SafeDownCast(mapper->GetInputAsDataSet()) : nullptr;
    if (!data)
      continue;
    append->AddInputData(data);
    ++inputs;
  }
  if (inputs == 0)
    return nullptr;
  append->Update();
  // The output may share arrays with the actors' data: callers replace arrays, they never edit them.
  vtkSmartPointer<vtkPolyData> result = vtkSmartPointer<vtkPolyData>::New();
  result->ShallowCopy(append->GetOutput());
  return result;
}
} // namespace

bool TrackGroup::SaveAsVTK(const char* fileName, const float voxToRas[4][4], const char* voxelOrder) const
{
  if (m_listActors.isEmpty() || !fileName)
    return false;
  vtkSmartPointer<vtkPolyData> data = AppendActorGeometry(GetTrackActors());
  if (!data)
    return false;

  CoordinateMapper mapper(true);
  mapper.SetInputVolumeInfo(m_nDim, m_fVoxelSize);
  mapper.SetInputOrder("LPS");
  mapper.SetOutputOrder(voxelOrder);
  mapper.Update();

  // Millimetres to voxel coordinates, then to RAS millimetres.
  float b[4][4];
  const float scale[4] = {1.0f / m_fVoxelSize[0], 1.0f / m_fVoxelSize[1], 1.0f / m_fVoxelSize[2], 1.0f};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      b[i][j] = voxToRas[i][j] * scale[j];

  if (vtkPoints* in = data->GetPoints())
  {
    vtkNew<vtkPoints> out;
    out->SetDataTypeToFloat();
    const vtkIdType n = in->GetNumberOfPoints();
    out->SetNumberOfPoints(n);
    for (vtkIdType i = 0; i < n; ++i)
    {
      double pd[3];
      in->GetPoint(i, pd);
      float p[3] = {float(pd[0]), float(pd[1]), float(pd[2])};
      mapper.MapCoordinate(p, p);
      float ras[3];
      for (int r = 0; r < 3; ++r)
        ras[r] = b[r][0] * p[0] + b[r][1] * p[1] + b[r][2] * p[2] + b[r][3];
      out->SetPoint(i, ras);
    }
    data->SetPoints(out);
  }

  // Scalar-coded groups carry float values for the lookup table; files get the colours themselves.
  vtkDataArray* scalars = data->GetPointData()->GetScalars();
  vtkMapper* firstMapper = m_listActors.first() ? m_listActors.first()->GetMapper() : nullptr;
  vtkScalarsToColors* table = firstMapper ? firstMapper->GetLookupTable() : nullptr;
  if (scalars && scalars->GetDataType() == VTK_FLOAT && table)
  {
    const vtkIdType n = scalars->GetNumberOfTuples();
    vtkNew<vtkUnsignedCharArray> colors;
    colors->SetName(scalars->GetName());
    colors->SetNumberOfComponents(4);
    colors->SetNumberOfTuples(n);
    for (vtkIdType i = 0; i < n; ++i)
    {
      double rgb[3];
      table->GetColor(scalars->GetComponent(i, 0), rgb);
      const unsigned char rgba[4] = {(unsigned char)int(255 * rgb[0]), (unsigned char)int(255 * rgb[1]),
                                     (unsigned char)int(255 * rgb[2]), 255};
      colors->SetTypedTuple(i, rgba);
    }
    data->GetPointData()->SetScalars(colors);
  }

  // Written to memory first: the writer does not check its last flush to a file.
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(data);
  writer->WriteToOutputStringOn();
  // The 4.2 legacy layout: readers before VTK 9 cannot open the 5.1 layout.
  writer->SetFileVersion(vtkDataWriter::VTK_LEGACY_READER_VERSION_4_2);
  if (writer->Write() != 1 || writer->GetErrorCode() != vtkErrorCode::NoError)
    return false;
  const std::string bytes = writer->GetOutputStdString();
  return FileReplacement::WriteFile(fileName, bytes.data(), bytes.size());
}

bool TrackGroup::SaveAsSTL(const char* fileName) const
{
  if (!fileName)
    return false;
  vtkSmartPointer<vtkPolyData> data = AppendActorGeometry(GetTrackActors());
  if (!data)
    return false;
  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputData(data);
  vtkNew<vtkSTLWriter> writer;
  writer->SetInputConnection(triangles->GetOutputPort());
  writer->SetFileTypeToBinary();
  return WriteSTL(writer, triangles->GetOutput(), fileName);
}

bool TrackGroup::SaveVectorField(const QString& fileName, const TrackDoc* doc) const
{
  if (!doc)
    return false;
  for (int k = 0; k < 3; ++k)
    if (doc->m_nDim[k] != m_nDim[k] || m_nDim[k] <= 0)
      return false;
  const int dx = m_nDim[0], dy = m_nDim[1];
  const int64_t voxels = int64_t(m_nDim[0]) * m_nDim[1] * m_nDim[2];
  if (uint64_t(m_nNumberOfTracks) >= uint64_t(UINT32_MAX) - 2)
  {
    qDebug() << "TrackGroup::SaveVectorField(): too many tracks" << m_nNumberOfTracks;
    return false;
  }

  // The principal direction at a voxel is that of every track through it, shown or not, each counted
  // once. Instead of asking every track about every voxel, one pass over the tracks adds each track's
  // direction to the voxels of its own list: the same sums, in the same (track) order.
  // mark: 0 no shown track visits the voxel, 1 visited, i + 2 track i has added its direction.
  std::vector<uint32_t> mark(size_t(voxels), 0);
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!(m_fWeights[i] > 0))
      continue;
    const Track& t = m_pTracks[i];
    for (int v = 0; v < t.nNumberOfVoxels; ++v)
    {
      const short* p = t.nVoxelList + 3 * v;
      mark[size_t((int64_t(p[2]) * dy + p[1]) * dx + p[0])] = 1;
    }
  }

  // Tensor frames, in the file's order: xx, xy, yy, xz, yz, zz. They hold the direction sums until the
  // eigenvectors replace them.
  std::vector<float> tensor(size_t(voxels) * 6, 0.0f);
  std::vector<float> vectors(size_t(voxels) * 3, 0.0f);
  float* frame[6];
  for (int f = 0; f < 6; ++f)
    frame[f] = tensor.data() + size_t(f) * size_t(voxels);
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    const Track& t = m_pTracks[i];
    const uint32_t stamp = uint32_t(i) + 2;
    for (int v = 0; v < t.nNumberOfVoxels; ++v)
    {
      const short* p = t.nVoxelList + 3 * v;
      const size_t at = size_t((int64_t(p[2]) * dy + p[1]) * dx + p[0]);
      if (mark[at] == 0 || mark[at] == stamp)
        continue;
      mark[at] = stamp;
      float d[3];
      if (t.nNumberOfPoints < 2 || !t.HasVoxel(p[0], p[1], p[2], m_fVoxelSize, d))
        continue;
      frame[0][at] += d[0] * d[0];
      frame[1][at] += d[0] * d[1];
      frame[2][at] += d[1] * d[1];
      frame[3][at] += d[0] * d[2];
      frame[4][at] += d[1] * d[2];
      frame[5][at] += d[2] * d[2];
    }
  }

  float s[3][3], eigenVectors[3][3], eigenValues[3];
  float* rows[3] = {s[0], s[1], s[2]};
  float* vectorRows[3] = {eigenVectors[0], eigenVectors[1], eigenVectors[2]};
  for (size_t at = 0; at < size_t(voxels); ++at)
  {
    // Voxels no shown track visits, and (never the case) those without a direction, stay 0.
    if (mark[at] < 2)
      continue;
    s[0][0] = frame[0][at];
    s[0][1] = s[1][0] = frame[1][at];
    s[1][1] = frame[2][at];
    s[0][2] = s[2][0] = frame[3][at];
    s[1][2] = s[2][1] = frame[4][at];
    s[2][2] = frame[5][at];
    CMyMath::MyJacobi(rows, 3, eigenValues, vectorRows);
    const float d[3] = {eigenVectors[0][0], eigenVectors[1][0], eigenVectors[2][0]};
    frame[0][at] = d[0] * d[0];
    frame[1][at] = d[0] * d[1];
    frame[2][at] = d[1] * d[1];
    frame[3][at] = d[0] * d[2];
    frame[4][at] = d[1] * d[2];
    frame[5][at] = d[2] * d[2];
    for (int c = 0; c < 3; ++c)
      vectors[size_t(c) * size_t(voxels) + at] = d[c];
  }

  const bool tensorWritten =
      doc->SaveVolumeAsNifti(QFile::encodeName(fileName).constData(), tensor.data(), DT_FLOAT32, 6);
  const bool vectorWritten = doc->SaveVolumeAsNifti(
      QFile::encodeName(SiblingFileName(fileName, "_vec")).constData(), vectors.data(), DT_FLOAT32, 3);
  return tensorWritten && vectorWritten;
}

bool TrackGroup::ComputeComplexVolume(float frequency, float* real, float* imaginary)
{
  if (!real || !imaginary)
    return false;
  QList<ROIData*> disks;
  for (ROIData* roi : GetROIs())
    if (roi && roi->GetType() == ROITypeDisk)
      disks << roi;
  if (disks.isEmpty())
    return false;
  if (!m_pDiskROI || !disks.contains(m_pDiskROI.data()))
    m_pDiskROI = disks.first();
  const ROIData* disk = m_pDiskROI.data();

  double normal[3], centre[3];
  for (int k = 0; k < 3; ++k)
  {
    normal[k] = disk->m_dNormal[k];
    centre[k] = (disk->m_nOffset[k] + disk->m_nCenter[k] + 0.5) * disk->m_fVoxelSize[k];
  }

  std::vector<double> arc;
  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    if (!(m_fWeights[i] > 0))
      continue;
    const Track& t = m_pTracks[i];
    const int n = t.nNumberOfPoints;
    double crossing[3];
    int k = -1;
    // A track that never crosses the disk's plane has no place to measure its arc length from.
    if (n < 2 || !t.fPoints || !t.IntersectWithPlane(normal, centre, crossing, &k) || k < 0 || k + 1 >= n)
      continue;
    const float* p = t.fPoints;
    double dPrev = 0, dNext = 0;
    for (int c = 0; c < 3; ++c)
    {
      dPrev += (p[3 * k + c] - crossing[c]) * (p[3 * k + c] - crossing[c]);
      dNext += (p[3 * (k + 1) + c] - crossing[c]) * (p[3 * (k + 1) + c] - crossing[c]);
    }
    dPrev = std::sqrt(dPrev);
    dNext = std::sqrt(dNext);

    // Signed arc length from the crossing: negative behind it (points 0 .. k), positive ahead.
    arc.resize(size_t(n));
    arc[size_t(k)] = -dPrev;
    for (int j = k - 1; j >= 0; --j)
      arc[size_t(j)] = arc[size_t(j + 1)] - Distance(p + 3 * j, p + 3 * (j + 1));
    arc[size_t(k + 1)] = dNext;
    for (int j = k + 2; j < n; ++j)
      arc[size_t(j)] = arc[size_t(j - 1)] + Distance(p + 3 * (j - 1), p + 3 * j);

    for (int j = 0; j < n; ++j)
    {
      const float* q = p + 3 * j;
      const int vx = ClampedVoxel(q[0], m_fVoxelSize[0], m_nDim[0]);
      const int vy = ClampedVoxel(q[1], m_fVoxelSize[1], m_nDim[1]);
      const int vz = ClampedVoxel(q[2], m_fVoxelSize[2], m_nDim[2]);
      const size_t at = size_t((int64_t(vz) * m_nDim[1] + vy) * m_nDim[0] + vx);
      const double phase = double(frequency) * arc[size_t(j)];
      real[at] = float(double(real[at]) + std::cos(phase));
      imaginary[at] = float(double(imaginary[at]) + std::sin(phase));
    }
  }
  return true;
}

bool TrackGroup::SaveScatterPlotData(const QString& fileName)
{
  CrossingFamilies families; // frees the two mean tracks when it goes
  const int bounds[2] = {-5, 5};
  if (families.Run(this, bounds) != CrossingOK)
    return false;

  const double* c = families.centre;
  QString pairs, angles;
  for (int i = 0; i < families.familyA.size(); ++i)
  {
    const Track& a = m_pTracks[families.familyA[i]];
    const double ra = DistanceTo(families.approachA[i].trackPoint, c);
    for (int j = 0; j < families.familyB.size(); ++j)
    {
      const Track& b = m_pTracks[families.familyB[j]];
      const double rb = DistanceTo(families.approachB[j].trackPoint, c);
      int ib = 0, ia = 0;
      float qb[3], qa[3];
      const double d = a.DistanceBetweenTrack(b, &ib, qb, &ia, qa);
      pairs += QString("%1 %2\n").arg(Number(ra * rb), Number(d));
      if (!(d < m_fVoxelSize[0]))
        continue;
      double ub[3], ua[3];
      CrossingFamilies::LocalDirection(b, ib, ub);
      CrossingFamilies::LocalDirection(a, ia, ua);
      double dot = ub[0] * ua[0] + ub[1] * ua[1] + ub[2] * ua[2];
      if (dot < 0)
        dot = -dot; // the same as turning ua around
      dot = std::min(1.0, std::max(-1.0, dot));
      angles +=
          QString("%1 %2\n").arg(Number(DistanceTo(qb, c)), Number(std::acos(dot) / 3.1415926535 * 180));
    }
  }
  return WriteTextFile(fileName, pairs) && WriteTextFile(SiblingFileName(fileName, "_angle"), angles);
}
