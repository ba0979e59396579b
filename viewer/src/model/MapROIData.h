#pragma once

class CoordinateMapper;
class ROI;

// Carries a whole region from the mapper's input voxel order to its output order, onto the output grid:
// a new region that the caller owns; the source is not changed. Identifier, name, file name and kind are
// kept (the rules of ROIData::SetType for a fresh region apply); image sources and hand-drawn masks are
// re-ordered, sphere and disk centres mapped as voxel indices and the disk normal as a vector. Colour,
// opacity, visibility and statistics are those of a fresh region.
//
// The mapping lives beside the region model rather than in the common library, which knows no Qt or VTK.
// Null when roi is null or its grid does not hold as many voxels as the mapper's volume.
ROI* MapROIData(const CoordinateMapper& mapper, const ROI* roi);
