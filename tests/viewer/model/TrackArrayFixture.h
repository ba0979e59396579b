#pragma once

// A document-like array of track records built from hand-made polylines, measured on a small grid, for
// the filter and track group tests. Records are allocated as the document allocates them (malloc
// family), so Track::Delete frees them.

#include "Track.h"

#include <cstdlib>
#include <cstring>
#include <vector>

class TrackArrayFixture
{
public:
  // Grid of dim voxels of size voxelSize (millimetres); every track gets `scalars` per-point scalars and
  // `properties` per-track properties.
  TrackArrayFixture(int dx, int dy, int dz, float voxelSize = 1.0f, int scalars = 0, int properties = 0)
    : m_nScalars(scalars), m_nProperties(properties)
  {
    m_nDim[0] = dx;
    m_nDim[1] = dy;
    m_nDim[2] = dz;
    m_sDim[0] = short(dx);
    m_sDim[1] = short(dy);
    m_sDim[2] = short(dz);
    m_fVoxelSize[0] = m_fVoxelSize[1] = m_fVoxelSize[2] = voxelSize;
  }
  ~TrackArrayFixture()
  {
    for (Track& t : m_tracks)
      t.Delete();
  }
  TrackArrayFixture(const TrackArrayFixture&) = delete;
  TrackArrayFixture& operator=(const TrackArrayFixture&) = delete;

  // Appends a track over the points (x, y, z in millimetres); scalars hold `scalars` values per point
  // (point i's at i * scalars), missing ones 0. Returns its index. Add every track before a group
  // points at the array: adding may move it.
  int Add(const std::vector<float>& points, const std::vector<float>& scalars = {},
          const std::vector<float>& properties = {}, short fileIndex = 0)
  {
    Track t;
    t.Reset();
    const int n = int(points.size() / 3);
    t.nNumberOfPoints = n;
    t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * size_t(3 * (n > 0 ? n : 1))));
    if (n > 0)
      std::memcpy(t.fPoints, points.data(), sizeof(float) * size_t(3 * n));
    if (m_nScalars > 0)
    {
      t.fScalars = static_cast<float**>(std::calloc(size_t(m_nScalars), sizeof(float*)));
      t.nNumberOfScalars = m_nScalars;
      for (int s = 0; s < m_nScalars; ++s)
      {
        t.fScalars[s] = static_cast<float*>(std::calloc(size_t(n > 0 ? n : 1), sizeof(float)));
        for (int i = 0; i < n; ++i)
          if (size_t(i * m_nScalars + s) < scalars.size())
            t.fScalars[s][i] = scalars[size_t(i * m_nScalars + s)];
      }
    }
    if (m_nProperties > 0)
    {
      t.fProperties = static_cast<float*>(std::calloc(size_t(m_nProperties), sizeof(float)));
      for (int k = 0; k < m_nProperties && size_t(k) < properties.size(); ++k)
        t.fProperties[k] = properties[size_t(k)];
    }
    t.nFileIndex = fileIndex;
    t.Update(m_sDim, m_fVoxelSize, false);
    m_tracks.push_back(t);
    return int(m_tracks.size()) - 1;
  }

  // A straight track along one axis at the given (other) coordinates, points every `step` millimetres
  // from `from` to `to` inclusive.
  int AddLine(int axis, float from, float to, float a, float b, float step = 1.0f)
  {
    std::vector<float> p;
    const float dir = to >= from ? 1.0f : -1.0f;
    for (float v = from; dir * (to - v) >= -1e-4f; v += dir * step)
    {
      float q[3];
      q[axis] = v;
      q[(axis + 1) % 3] = a;
      q[(axis + 2) % 3] = b;
      p.insert(p.end(), q, q + 3);
    }
    return Add(p);
  }

  Track* Tracks() { return m_tracks.data(); }
  Track& operator[](int i) { return m_tracks[size_t(i)]; }
  int64_t Count() const { return int64_t(m_tracks.size()); }
  const int* Dim() const { return m_nDim; }
  const float* VoxelSize() const { return m_fVoxelSize; }
  int Properties() const { return m_nProperties; }

private:
  int m_nDim[3];
  short m_sDim[3];
  float m_fVoxelSize[3];
  int m_nScalars;
  int m_nProperties;
  std::vector<Track> m_tracks;
};
