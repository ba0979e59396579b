/*
 * Checks how six direction cosines, three for the image row and three for the column, become a
 * plane type, orientation letters, a voxel order and a gradient transform, and how they are read
 * from a text file. A table of typical orientations drives the description functions, and a loop
 * over the axis-aligned ones checks that voxel order and slice order invert each other. The
 * remaining tests pin ties, zero, non-finite and singular input, where the result depends on the
 * order of comparisons or on a fixed fallback.
 */
#include "ImageOrientation.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct OrientationCase
{
  float o[6];
  // Negative for the inverted form. In this table the sign follows the normal, row x column: +z,
  // +y and -x give 1, 2 and 3, and the opposite normals give -1, -2 and -3.
  int type;
  const char* typeName;
  const char* shortString;
  const char* longString;
  // The third letter is the direction of the normal. Row +y and column +x have the normal -z, so
  // slice order +1 gives "PLI" and -1 gives "PLS".
  const char* orderPlus;  // voxel order for slice order +1
  const char* orderMinus; // and -1
};

const OrientationCase CASES[] = {
    {{1, 0, 0, 0, 1, 0}, 1, "Axial", "LP", "L\\P", "LPS", "LPI"},
    {{0, 1, 0, 1, 0, 0}, -1, "Axial invert", "PL", "P\\L", "PLI", "PLS"},
    {{-1, 0, 0, 0, -1, 0}, 1, "Axial", "RA", "R\\A", "RAS", "RAI"},
    {{1, 0, 0, 0, 0, -1}, 2, "Coronal", "LI", "L\\I", "LIP", "LIA"},
    {{0, 0, -1, 1, 0, 0}, -2, "Coronal invert", "IL", "I\\L", "ILA", "ILP"},
    {{0, 1, 0, 0, 0, -1}, 3, "Sagital", "PI", "P\\I", "PIR", "PIL"},
    {{0, 0, 1, 0, -1, 0}, -3, "Sagital invert", "SA", "S\\A", "SAL", "SAR"},
    // Oblique: the nearest plane by the normal, letters by decreasing component.
    {{0.9f, 0.3f, 0.1f, -0.3f, 0.95f, 0.05f}, 1, "Axial", "LP", "LPS\\PRS", "LPS", "LPI"},
};
} // namespace

TEST(ImageOrientationTest, DescribesTypicalOrientations)
{
  for (const OrientationCase& c : CASES)
  {
    SCOPED_TRACE(c.longString);
    EXPECT_EQ(ImageOrientation::GetOrientationType(c.o), c.type);
    EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(c.o), c.typeName);
    EXPECT_EQ(ImageOrientation::GetOrientationStringShort(c.o), c.shortString);
    EXPECT_EQ(ImageOrientation::GetOrientationString(c.o), c.longString);
    EXPECT_EQ(ImageOrientation::GetVoxelOrder(c.o, 1), c.orderPlus);
    EXPECT_EQ(ImageOrientation::GetVoxelOrder(c.o, -1), c.orderMinus);
    // The way back: the third letter is compared with the normal, so "LPS" gives 1 and "LPI" gives
    // -1 for the plain axial case.
    EXPECT_EQ(ImageOrientation::GetSliceOrder(c.o, c.orderPlus), 1);
    EXPECT_EQ(ImageOrientation::GetSliceOrder(c.o, c.orderMinus), -1);
  }
}

TEST(ImageOrientationTest, SliceOrderInvertsVoxelOrderForEveryAxisOrientation)
{
  int count = 0;
  for (int a = 0; a < 6; a++)
    for (int b = 0; b < 6; b++)
    {
      // Row and column on the same axis span no plane, whatever their signs.
      if (a % 3 == b % 3)
        continue;
      float o[6] = {};
      // The index holds axis and sign together: a = 4 is axis 4 % 3 = 1 with a minus sign, so the
      // row is -y.
      o[a % 3] = a < 3 ? 1.0f : -1.0f;
      o[3 + b % 3] = b < 3 ? 1.0f : -1.0f;
      for (int s : {1, -1})
      {
        std::string order = ImageOrientation::GetVoxelOrder(o, s);
        ASSERT_EQ(order.size(), 3u);
        EXPECT_EQ(ImageOrientation::GetSliceOrder(o, order.c_str()), s) << order;
        count++;
      }
    }
  // 6 x 6 pairs less the 12 on a shared axis leave 24, each with two slice orders. The count shows
  // that the loop did not skip cases.
  EXPECT_EQ(count, 48);
}

TEST(ImageOrientationTest, TypeNamesFollowTheTable)
{
  EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(0), "Not Applicable");
  EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(3), "Sagital");
  EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(6), "Heart Sagital");
  EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(-2), "Coronal invert");
  EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(-6), "Heart Sagital invert");
  // Outside the table: no read past it.
  EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(-7), "Not Applicable");
  EXPECT_STREQ(ImageOrientation::GetOrientationTypeString(13), "Not Applicable");
}

TEST(ImageOrientationTest, EdgeOrientations)
{
  // A zero orientation compares equally with every plane: axial wins.
  float zero[6] = {};
  // The later planes are no closer, and only a strictly smaller distance replaces the best one so
  // far; VectorHelpers checks that rule by itself.
  EXPECT_EQ(ImageOrientation::GetOrientationType(zero), 1);
  // Non-finite input compares with nothing.
  float nan[6] = {NAN, 0, 0, 0, 1, 0};
  EXPECT_EQ(ImageOrientation::GetOrientationType(nan), 0);
  // The order still ends in a letter, 'I' even for slice order +1, so a third letter does not
  // prove that the input was finite.
  EXPECT_EQ(ImageOrientation::GetVoxelOrder(nan, 1).back(), 'I');

  // A component this small adds no letter, while the 0.05 in the oblique row of CASES does.
  float tiny[3] = {0.00005f, 1, 0};
  EXPECT_EQ(ImageOrientation::GetSingleOrientation(tiny), "P");
  // Letters are taken from the largest component down, and two equal ones end the string. Here the
  // tie comes at the first letter, so nothing is left; in the last case below it comes after "L".
  float diagonal[3] = {0.7071f, 0.7071f, 0};
  EXPECT_EQ(ImageOrientation::GetSingleOrientation(diagonal), "");
  // By size: 0.9 on -y gives A, 0.5 on -z gives I, 0.2 on -x gives R.
  float negative[3] = {-0.2f, -0.9f, -0.5f};
  EXPECT_EQ(ImageOrientation::GetSingleOrientation(negative), "AIR");
  float tie[3] = {0.9f, 0.3f, 0.3f};
  EXPECT_EQ(ImageOrientation::GetSingleOrientation(tie), "L");

  // An empty letter string gives a NUL character in the short string.
  float o[6] = {0.7071f, 0.7071f, 0, 0, 0, -1};
  std::string s = ImageOrientation::GetOrientationStringShort(o);
  // Checked by size and character, because a comparison with a C string literal would stop at the
  // NUL.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], '\0');
  EXPECT_EQ(s[1], 'I');

  // A voxel order without a third letter never matches it.
  float axial[6] = {1, 0, 0, 0, 1, 0};
  // -1 is also the answer when nothing can be compared, so it does not by itself mean a reversed
  // slice order.
  EXPECT_EQ(ImageOrientation::GetSliceOrder(axial, "LP"), -1);
  EXPECT_EQ(ImageOrientation::GetSliceOrder(axial, nullptr), -1);
}

TEST(ImageOrientationTest, VectorHelpers)
{
  vector3D x{1, 0, 0}, y{0, 1, 0};
  vector3D z = ImageOrientation::ProductVectorial(x, y);
  EXPECT_EQ(z.z, 1);
  // Swapping the two vectors turns their normal from +z to -z, and the tips of those are 2 apart;
  // equal pairs are 0 apart.
  EXPECT_DOUBLE_EQ(ImageOrientation::CalculLikelyhood2Vec(x, y, y, x), 2);
  EXPECT_DOUBLE_EQ(ImageOrientation::CalculLikelyhood2Vec(x, y, x, y), 0);
  // The candidate's distance 0.5 beats the 0.7 held so far, so its type -2 replaces type 1.
  auto best = ImageOrientation::VerfCriterion(-2, 0.5, {1, 0.7});
  EXPECT_EQ(best.first, -2);
  EXPECT_EQ(best.second, 0.5);
  best = ImageOrientation::VerfCriterion(3, 0.5, best);
  EXPECT_EQ(best.first, -2) << "equal distance keeps the earlier";
  float m[4][4] = {};
  // A matrix of zeros has no axis directions, so the voxel order is empty.
  EXPECT_EQ(ImageOrientation::GetVoxelOrder(m), "");
}

namespace
{
// The expected values are listed row by row, so element (r, c) is at r * 3 + c and nine values are
// needed. The tight default tolerance suits axis-aligned input; angles rounded to float need a
// wider one.
void ExpectMatrix(const double m[3][3], const std::vector<double>& expected, double tolerance = 1e-12)
{
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      EXPECT_NEAR(m[r][c], expected[r * 3 + c], tolerance) << r << "," << c;
}
} // namespace

TEST(ImageOrientationTest, GradientTransformOfAxisOrientations)
{
  double m[3][3];
  float axial[6] = {1, 0, 0, 0, 1, 0};
  ImageOrientation::GetImageOrientationTransformationMatrix(axial, m, false);
  ExpectMatrix(m, {1, 0, 0, 0, -1, 0, 0, 0, -1});

  // The rows of A are (1,0,0), (0,0,-1) and the normal (0,1,0). A is its own inverse transpose,
  // and negating columns 2 and 3 gives the matrix below.
  float coronal[6] = {1, 0, 0, 0, 0, -1};
  ImageOrientation::GetImageOrientationTransformationMatrix(coronal, m, false);
  ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, -1, 0});

  float sagittal[6] = {0, 1, 0, 0, 0, -1};
  ImageOrientation::GetImageOrientationTransformationMatrix(sagittal, m, true);
  // rows (0,1,0), (0,0,-1), (-1,0,0): the inverse of the transpose is the matrix itself
  ExpectMatrix(m, {0, -1, 0, 0, 0, 1, -1, 0, 0});
}

TEST(ImageOrientationTest, GradientTransformSnapsObliqueOrientationsUnlessKept)
{
  // A turn of 0.2 radians within the axial plane: the cosine 0.98 outweighs the sine 0.20, so
  // snapping gives the same matrix as the plain axial case.
  const double a = 0.2;
  float o[6] = {float(std::cos(a)), float(std::sin(a)), 0, float(-std::sin(a)), float(std::cos(a)), 0};
  double snapped[3][3], kept[3][3];
  ImageOrientation::GetImageOrientationTransformationMatrix(o, snapped, false);
  ExpectMatrix(snapped, {1, 0, 0, 0, -1, 0, 0, 0, -1});
  ImageOrientation::GetImageOrientationTransformationMatrix(o, kept, true);
  // A is a rotation, so (A^T)^-1 = A; then columns 2 and 3 negated.
  ExpectMatrix(kept, {std::cos(a), -std::sin(a), 0, -std::sin(a), -std::cos(a), 0, 0, 0, -1}, 1e-6);

  // Row and column snapping to the same axis: singular, a zero matrix rather than stale values.
  float parallel[6] = {1, 0.1f, 0, 1, -0.1f, 0};
  // Filled with 5 so that an output left untouched would fail the check.
  double singular[3][3] = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
  ImageOrientation::GetImageOrientationTransformationMatrix(parallel, singular, false);
  ExpectMatrix(singular, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Ties go to the earlier axis: the row (-1, -1, -1) snaps to -x, its normal (-1, 1, 0) to +y (before -x).
  float negative[6] = {-1, -1, -1, 0, 0, 1};
  double m[3][3];
  // The snapped rows are (-1,0,0), (0,0,1) and (0,1,0); negating columns 2 and 3 then gives the
  // expected matrix.
  ImageOrientation::GetImageOrientationTransformationMatrix(negative, m, false);
  ExpectMatrix(m, {-1, 0, 0, 0, 0, -1, 0, -1, 0});
}

TEST(ImageOrientationTest, LoadImageOrientationAcceptsTheTextLayouts)
{
  TempDir dir;
  // Blanks around a line and blank lines add no field, but an empty place beside a comma counts as
  // a zero. A line that contains "#" is dropped whole, numbers included, as the case with a
  // comment in the number line shows.
  struct Case
  {
    const char* name;
    const char* text;
    bool ok;
    std::vector<float> expected;
  } cases[] = {
      {"two lines", "1 0 0\n0 1 0\n", true, {1, 0, 0, 0, 1, 0}},
      {"one line", "1,0,0,0,1,0", true, {1, 0, 0, 0, 1, 0}},
      {"one per line with comments",
       "# row\n0.5\n-0.25\n0\n# column\n0\n\n1\n0\n",
       true,
       {0.5f, -0.25f, 0, 0, 1, 0}},
      {"semicolon lines, tabs, CRLF", "; header\r\n 1\t0\t0 \r\n0\t1 0\r\n", true, {1, 0, 0, 0, 1, 0}},
      {"a blank before a comma leaves an empty field", "1 , 2 , 3 , 4", true, {1, 0, 2, 0, 3, 0}},
      {"more than six", "1 2 3 4 5 6 7 8", true, {1, 2, 3, 4, 5, 6}},
      {"words are zero", "x 1 y 1 z 1", true, {0, 1, 0, 1, 0, 1}},
      {"empty fields are zero", "1,,2,3,4,5", true, {1, 0, 2, 3, 4, 5}},
      {"comment in the number line", "1 0 0 # row\n0 1 0\n1 0 0 0 1 0", true, {0, 1, 0, 1, 0, 0}},
      {"too few", "1 0 0\n0 1\n", false, {1, 0, 0, 0, 1, 9}},
  };
  int k = 0;
  for (const Case& c : cases)
  {
    std::string path = dir.File("o" + std::to_string(k++) + ".txt");
    ASSERT_TRUE(WriteWholeFile(path, c.text));
    // The 9s mark entries that were not written. With too few numbers the call returns false, yet
    // the five it found are already in the array, so a caller must not use the array after a
    // failure.
    float out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ImageOrientation::LoadImageOrientation(path.c_str(), out), c.ok) << c.name;
    EXPECT_EQ(std::vector<float>(out, out + 6), c.expected) << c.name;
  }
  float out[6];
  EXPECT_FALSE(ImageOrientation::LoadImageOrientation(dir.File("missing.txt").c_str(), out));

  // A line longer than the reading buffer ends the reading.
  std::string longLine = "1 0 0\n" + std::string(998, ' ') + "\n0 1 0\n";
  // The six numbers are split around the long blank line, so success shows that reading went on
  // past it.
  ASSERT_TRUE(WriteWholeFile(dir.File("long.txt"), longLine));
  EXPECT_TRUE(ImageOrientation::LoadImageOrientation(dir.File("long.txt").c_str(), out))
      << "998 characters fit";
  longLine = "1 0 0\n" + std::string(999, ' ') + "\n0 1 0\n";
  ASSERT_TRUE(WriteWholeFile(dir.File("toolong.txt"), longLine));
  // One blank more and reading stops after the first three numbers, which are too few.
  EXPECT_FALSE(ImageOrientation::LoadImageOrientation(dir.File("toolong.txt").c_str(), out));
}
