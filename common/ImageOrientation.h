#pragma once

#include <string>
#include <utility>

struct vector3D
{
  double x = 0, y = 0, z = 0;
};

// Orientation of an image slice stack given as six direction cosines in LPS patient coordinates: the row
// direction (first voxel axis) followed by the column direction (second voxel axis).
//
// Orientation type: +1 axial, +2 coronal, +3 sagittal, 0 when no plane could be compared; the negative value
// is the same plane with the slice normal reversed. A slice order is +1 when the third voxel axis points
// along row x column, else -1.
class ImageOrientation
{
public:
  static int GetOrientationType(const float* orientation);
  // Name of a type; a negative type t uses index 6 - t; types outside the table are "Not Applicable".
  static const char* GetOrientationTypeString(int type);
  static const char* GetOrientationTypeString(const float* orientation);
  // Up to three direction letters of one vector (L/R for x, P/A for y, S/I for z), largest component first.
  static std::string GetSingleOrientation(const float* vector3);
  // First letter of the row direction, then of the column direction (a NUL character when there is none).
  static std::string GetOrientationStringShort(const float* orientation);
  // Letters of the row direction, a backslash, letters of the column direction.
  static std::string GetOrientationString(const float* orientation);
  // Three-letter voxel order, e.g. "LPS" for row +x, column +y and slice order +1.
  static std::string GetVoxelOrder(const float* orientation, int sliceOrder);
  // Slice order (+1 or -1) that gives the voxel order's third letter for this orientation.
  static int GetSliceOrder(const float* orientation, const char* voxelOrder);
  // Transform of gradient directions from the image frame into patient space (g' = out * g): the inverse of
  // the transposed matrix with rows row, column and row x column (each snapped to the nearest signed axis
  // unless keepOblique), with its second and third columns negated. A zero matrix when that matrix is
  // singular.
  static void GetImageOrientationTransformationMatrix(const float* orientation, double out[3][3],
                                                      bool keepOblique);
  // Six numbers from a text file: lines holding '#' or ';' are skipped; numbers are separated by ',', blanks
  // or tabs. False when the file cannot be opened or holds fewer than six numbers (those read stay in out6).
  static bool LoadImageOrientation(const char* path, float* out6);

  // |a x b - c x d|
  static double CalculLikelyhood2Vec(const vector3D& a, const vector3D& b, const vector3D& c,
                                     const vector3D& d);
  static vector3D ProductVectorial(const vector3D& a, const vector3D& b);
  // (type, distance) when distance is below best's distance, else best.
  static std::pair<double, double> VerfCriterion(int type, double distance,
                                                 const std::pair<double, double>& best);
  // Matrix form: always empty.
  static std::string GetVoxelOrder(float m[4][4]);
};
