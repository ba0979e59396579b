// Mean tracks and the principal direction of a track group, over CrossingFamilies.

#include "TrackGroup.h"

#include "CrossingFamilies.h"

Track TrackGroup::MakeMeanTrack(const QList<int>& indexes, const float* centre, const double* reference,
                                const int* bounds) const
{
  return CrossingFamilies::MakeMeanTrack(m_pTracks, indexes, centre, reference, bounds, m_nDim, m_fVoxelSize);
}

Track TrackGroup::MakeMeanTrack(const QList<int>& indexes, const short* centreVoxel, const double* reference,
                                const int* bounds) const
{
  // The centre of voxel v lies at (v + 0.5) x voxel size on each axis: voxel 10 with 2 mm voxels
  // gives 21 mm. The sum is formed in double and narrowed at the end, then the overload that takes
  // a centre in length units does the work.
  float centre[3];
  for (int k = 0; k < 3; ++k)
    centre[k] = float((centreVoxel[k] + 0.5) * m_fVoxelSize[k]);
  return MakeMeanTrack(indexes, centre, reference, bounds);
}

bool TrackGroup::CalculateMeanVector(int x, int y, int z, double* out) const
{
  return CrossingFamilies::CalculateMeanVector(m_pTracks, m_nNumberOfTracks, x, y, z, m_fVoxelSize, out);
}
