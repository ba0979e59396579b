#pragma once

class CoordinateMapper;
class ROI;
class ROIData;

// Carries a whole region from the mapper's input voxel order to its output order, onto the output grid:
// a new region that the caller owns; the source is not changed. Identifier, name, file name and kind are
// kept (the rules of ROIData::SetType for a fresh region apply); image sources and hand-drawn masks are
// re-ordered, sphere and disk centres mapped as voxel indices and the disk normal as a vector. Colour,
// opacity, visibility and statistics are those of a fresh region.
//
// The mapping lives beside the region model rather than in the common library, which knows no Qt or VTK.
// Null when roi is null or its grid does not hold as many voxels as the mapper's volume.
ROI* MapROIData(const CoordinateMapper& mapper, const ROI* roi);

// Fills a region of the track volume's LPS grid from an image file that holds it in `fileOrder`, the voxel
// order of the track file the image was made for: the file is read on its own grid (whose dimensions are
// permuted against the LPS grid's when the order permutes axes) and carried to LPS. The viewer's own ROI
// loader and a peer's ROI from an image both go through here, so that the two sit on the same voxels.
// The region becomes an image region with the file's name, the window [low, high] and its centre of mass.
// False, region unchanged, when the file does not load on its grid or the orders do not map onto each
// other.
bool LoadROIInVoxelOrder(ROIData* roi, const char* path, float low, float high, const char* fileOrder);
