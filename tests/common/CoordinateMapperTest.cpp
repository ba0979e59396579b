/*
 * Checks how volumes are converted between voxel orders, the three-letter strings such as RAS that
 * give the direction of each axis. MakeMapper hands a mapper the input sizes and both orders, and
 * the tests compare the points, vectors, indexes, slices or whole volumes it maps with numbers
 * worked by hand. The first test instead sends data through all pairs of orders and back through
 * the inverse mapper. On a reversed axis a coordinate c becomes extent - c, and an index i becomes
 * dimension - 1 - i.
 */
#include "CoordinateMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// All 48 voxel orders: every permutation of the three pairs, every choice of letter in each.
std::vector<std::string> AllOrders()
{
  const char pairs[3][2] = {{'R', 'L'}, {'A', 'P'}, {'I', 'S'}};
  std::vector<std::string> orders;
  // next_permutation reaches all six arrangements only from the sorted one and returns false after
  // the last, so the loop yields 6 x 8 = 48 orders.
  int perm[3] = {0, 1, 2};
  do
  {
    for (int bits = 0; bits < 8; bits++)
    {
      // Bit i of bits picks the letter at position i: with perm at 0, 1, 2, bits 0 gives RAI, 3
      // gives LPI and 7 gives LPS.
      std::string order;
      for (int i = 0; i < 3; i++)
        order += pairs[perm[i]][(bits >> i) & 1];
      orders.push_back(order);
    }
  } while (std::next_permutation(perm, perm + 3));
  return orders;
}

// dim and voxel describe the input volume; the output sizes follow from the two orders. upper is
// fixed at construction and decides whether lower-case orders are upper-cased.
CoordinateMapper MakeMapper(const int* dim, const float* voxel, const char* in, const char* out,
                            bool upper = true)
{
  CoordinateMapper m(upper);
  m.SetInputVolumeInfo(dim, voxel);
  m.SetInputOrder(in);
  m.SetOutputOrder(out);
  return m;
}
} // namespace

TEST(CoordinateMapperTest, AllOrderPairsRoundTripThroughInverse)
{
  // The three dimensions differ, and so do the voxel sizes, so an axis sent to the wrong place
  // shows up in the numbers.
  const int dim[3] = {3, 4, 5};
  const float voxel[3] = {1.5f, 2.f, 2.5f};
  // Values 100 to 159 are all distinct and cannot be mistaken for the -1 that fills the target
  // volumes below.
  std::vector<int> volume(3 * 4 * 5);
  for (size_t i = 0; i < volume.size(); i++)
    volume[i] = int(i) + 100;

  const auto orders = AllOrders();
  ASSERT_EQ(orders.size(), 48u);
  for (const auto& from : orders)
  {
    for (const auto& to : orders)
    {
      // Names the pair of orders in a failure message; the ASSERT macros leave the test at the
      // first mismatch, so only one of the 2304 pairs is reported.
      SCOPED_TRACE(from + " -> " + to);
      const CoordinateMapper m = MakeMapper(dim, voxel, from.c_str(), to.c_str());
      const CoordinateMapper inv = m.GetInverseMapper();
      ASSERT_EQ(m.NeedMapping(), from != to);

      int outDim[3];
      float outVoxel[3];
      m.GetOutputVolumeInfo(outDim, outVoxel);
      int backDim[3];
      float backVoxel[3];
      inv.GetOutputVolumeInfo(backDim, backVoxel);
      // The inverse takes the mapped volume as its input, so its output sizes must be the original
      // ones, exactly.
      for (int i = 0; i < 3; i++)
      {
        ASSERT_EQ(backDim[i], dim[i]);
        ASSERT_EQ(backVoxel[i], voxel[i]);
      }

      // Points and vectors (dyadic values, so the round trip is exact).
      const double p[3] = {0.25, 3.5, 11.75};
      double q[3], r[3];
      m.MapCoordinate(p, q);
      inv.MapCoordinate(q, r);
      const float pf[3] = {0.25f, 3.5f, 11.75f};
      float qf[3], rf[3];
      m.MapCoordinate(pf, qf);
      inv.MapCoordinate(qf, rf);
      double v[3];
      m.MapVector(p, v);
      // Source and target are the same array here. With permuted axes this works only if all three
      // inputs are read before an output is written.
      inv.MapVector(v, v);
      for (int i = 0; i < 3; i++)
      {
        ASSERT_EQ(r[i], p[i]);
        ASSERT_EQ(rf[i], pf[i]);
        ASSERT_EQ(v[i], p[i]);
      }

      // Every voxel: the index round-trips, lands inside the output grid, and its centre maps
      // to the centre of the mapped voxel.
      for (int z = 0; z < dim[2]; z++)
        for (int y = 0; y < dim[1]; y++)
          for (int x = 0; x < dim[0]; x++)
          {
            const int idx[3] = {x, y, z};
            int o[3], b[3];
            m.MapIndex(idx, o);
            inv.MapIndex(o, b);
            double centre[3] = {(x + 0.5) * voxel[0], (y + 0.5) * voxel[1], (z + 0.5) * voxel[2]};
            // Mapped in place as well. With 3 voxels of 1.5 on a reversed axis, the centre of
            // voxel 0 goes from 0.75 to 4.5 - 0.75 = 3.75, which is the centre of voxel 2: (2 +
            // 0.5) * 1.5.
            m.MapCoordinate(centre, centre);
            for (int i = 0; i < 3; i++)
            {
              ASSERT_EQ(b[i], idx[i]);
              ASSERT_GE(o[i], 0);
              ASSERT_LT(o[i], outDim[i]);
              ASSERT_DOUBLE_EQ(centre[i], (o[i] + 0.5) * outVoxel[i]);
            }
            // The voxel's index doubles as an offset; unlike a mapped index, the result is not
            // held to the grid's bounds.
            int d[3];
            m.MapOffset(idx, d);
            inv.MapOffset(d, d);
            ASSERT_EQ(std::vector<int>(d, d + 3), std::vector<int>(idx, idx + 3));
          }

      // Slices of every input axis come back through the inverse.
      for (int a = 0; a < 3; a++)
      {
        // MapPlaneIndex tells which output axis an input axis has become, so the inverse has to be
        // asked about p2, not a.
        const int p2 = m.MapPlaneIndex(a);
        ASSERT_EQ(inv.MapPlaneIndex(p2), a);
        // A band of 2 slices starting at slice 1 fits all three axes. On the reversed axis of size
        // 3 it starts at 3 - 1 - 2 = 0, and the inverse gives 3 - 0 - 2 = 1 again.
        const int s = m.MapSliceIndex(a, 1, 2);
        ASSERT_EQ(inv.MapSliceIndex(p2, s, 2), 1);
      }

      // Whole volumes: forward agrees with MapIndex, and the inverse restores the input.
      std::vector<int> mapped(volume.size(), -1), back(volume.size(), -1);
      ASSERT_TRUE(m.MapVolume(volume.data(), mapped.data(), sizeof(int)));
      // The probe lies off the middle of each axis, so a missed reversal reads another voxel. Its
      // input element is (3 * 4 + 1) * 3 + 2 = 41, which holds 141.
      const int probe[3] = {2, 1, 3};
      int po[3];
      m.MapIndex(probe, po);
      ASSERT_EQ(mapped[size_t((po[2] * outDim[1] + po[1]) * outDim[0] + po[0])],
                volume[size_t((probe[2] * dim[1] + probe[1]) * dim[0] + probe[0])]);
      ASSERT_TRUE(inv.MapVolume(mapped.data(), back.data(), sizeof(int)));
      ASSERT_EQ(back, volume);
    }
  }
}

TEST(CoordinateMapperTest, RasToLpsWorkedExample)
{
  // The extents are 20, 40 and 60 mm. R to L and A to P reverse the first two axes, so 3 becomes
  // 20 - 3 = 17 and 5 becomes 40 - 5 = 35, while S keeps 7.
  const int dim[3] = {10, 20, 30};
  const float voxel[3] = {2.f, 2.f, 2.f};
  const CoordinateMapper m = MakeMapper(dim, voxel, "RAS", "LPS");
  EXPECT_TRUE(m.NeedMapping());
  EXPECT_EQ(m.GetAxis(0), 0);
  EXPECT_EQ(m.GetAxis(1), 1);
  EXPECT_EQ(m.GetAxis(2), 2);
  EXPECT_EQ(m.GetSign(0), -1);
  EXPECT_EQ(m.GetSign(1), -1);
  EXPECT_EQ(m.GetSign(2), 1);

  float p[3] = {3.f, 5.f, 7.f};
  m.MapCoordinate(p, p); // in place, as the track loader does
  EXPECT_EQ(p[0], 17.f);
  EXPECT_EQ(p[1], 35.f);
  EXPECT_EQ(p[2], 7.f);

  // Indexes reverse about the last voxel, not the extent: 10 - 1 - 0 = 9 and 20 - 1 - 0 = 19.
  int idx[3] = {0, 0, 0};
  m.MapIndex(idx, idx);
  EXPECT_EQ(idx[0], 9);
  EXPECT_EQ(idx[1], 19);
  EXPECT_EQ(idx[2], 0);

  // Millimetre 0 on a reversed axis is the far face of the volume.
  double origin[3] = {0, 0, 0};
  m.MapCoordinate(origin, origin);
  EXPECT_EQ(origin[0], 20.0);
  EXPECT_EQ(origin[1], 40.0);
  EXPECT_EQ(origin[2], 0.0);

  // A vector has no position, so a reversed axis only changes its sign and the extent is not
  // added.
  double vec[3] = {1, 2, 3};
  m.MapVector(vec, vec);
  EXPECT_EQ(vec[0], -1.0);
  EXPECT_EQ(vec[1], -2.0);
  EXPECT_EQ(vec[2], 3.0);
}

TEST(CoordinateMapperTest, PermutingOrdersPermuteAxesAndDimensions)
{
  // axis[i] is the input axis that feeds output axis i, and sign[i] is -1 where it runs the other
  // way. For ASR to LPS, L comes from R at input position 2, P from A at 0 and S from S at 1, so
  // dimensions 4, 5, 6 come out as 6, 4, 5.
  struct Case
  {
    const char* in;
    int axis[3];
    int sign[3];
  } cases[] = {
      {"ASR", {2, 0, 1}, {-1, -1, 1}},
      {"PLS", {1, 0, 2}, {1, 1, 1}},
  };
  const int dim[3] = {4, 5, 6};
  const float voxel[3] = {1.f, 2.f, 3.f};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.in);
    const CoordinateMapper m = MakeMapper(dim, voxel, c.in, "LPS");
    int outDim[3];
    float outVoxel[3];
    m.GetOutputVolumeInfo(outDim, outVoxel);
    for (int i = 0; i < 3; i++)
    {
      EXPECT_EQ(m.GetAxis(i), c.axis[i]);
      EXPECT_EQ(m.GetSign(i), c.sign[i]);
      EXPECT_EQ(outDim[i], dim[c.axis[i]]);
      EXPECT_EQ(outVoxel[i], voxel[c.axis[i]]);
    }
  }
}

TEST(CoordinateMapperTest, SliceIndexCountsBandsFromTheOtherEndOnReversedAxes)
{
  const int dim[3] = {10, 10, 100};
  const float voxel[3] = {1.f, 1.f, 1.f};
  const CoordinateMapper reversed = MakeMapper(dim, voxel, "LPI", "LPS");
  EXPECT_EQ(reversed.MapPlaneIndex(2), 2);
  // The band covers slices 10 to 12, which become 89 down to 87. The result is the lowest of them,
  // 100 - 10 - 3 = 87, so that a band still starts at its first slice.
  EXPECT_EQ(reversed.MapSliceIndex(2, 10, 3), 87);
  EXPECT_EQ(reversed.MapSliceIndex(0, 4, 1), 4);
  const CoordinateMapper same = MakeMapper(dim, voxel, "LPS", "LPS");
  EXPECT_EQ(same.MapSliceIndex(2, 10, 3), 10);
}

TEST(CoordinateMapperTest, NewMapperIsTheIdentity)
{
  CoordinateMapper m;
  EXPECT_STREQ(m.GetInputOrder(), "LPS");
  EXPECT_STREQ(m.GetOutputOrder(), "LPS");
  EXPECT_FALSE(m.NeedMapping());
  const int dim[3] = {7, 8, 9};
  const float voxel[3] = {1.f, 1.f, 1.f};
  m.SetInputVolumeInfo(dim, voxel);
  // Two of these coordinates lie outside the 7 x 8 x 9 volume; they must pass through without
  // being clamped.
  const double p[3] = {1.5, -2.0, 100.0};
  double q[3];
  m.MapCoordinate(p, q);
  const int idx[3] = {6, 0, 3};
  int o[3];
  m.MapIndex(idx, o);
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(q[i], p[i]);
    EXPECT_EQ(o[i], idx[i]);
  }
  EXPECT_FALSE(m.GetInverseMapper().NeedMapping());
}

TEST(CoordinateMapperTest, OrderWithoutLettersOfAPairMapsByPairNumberReversed)
{
  const int dim[3] = {2, 3, 4};
  const float voxel[3] = {1.f, 1.f, 1.f};
  const char none[4] = {0, 0, 0, 0};
  const CoordinateMapper m = MakeMapper(dim, voxel, none, "LPS");
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(m.GetAxis(i), i);
    EXPECT_EQ(m.GetSign(i), -1);
  }
  // With sizes 2, 3 and 4, index 0 lands on the last voxel of each axis: 1, 2 and 3.
  const int idx[3] = {0, 0, 0};
  int o[3];
  m.MapIndex(idx, o);
  EXPECT_EQ(o[0], 1);
  EXPECT_EQ(o[1], 2);
  EXPECT_EQ(o[2], 3);
}

TEST(CoordinateMapperTest, DimensionsAreStoredAsSixteenBits)
{
  const int dim[3] = {40000, 2, 3};
  const float voxel[3] = {1.f, 1.f, 1.f};
  CoordinateMapper m;
  m.SetInputVolumeInfo(dim, voxel);
  int outDim[3];
  float outVoxel[3];
  m.GetOutputVolumeInfo(outDim, outVoxel);
  // A size above 32767 does not survive storage: 40000 comes back as -25536, while the 2 beside it
  // is unchanged.
  EXPECT_EQ(outDim[0], short(40000));
  EXPECT_EQ(outDim[1], 2);
}

TEST(CoordinateMapperTest, SmallVolumeIsMirroredAndPermuted)
{
  // 2 x 3 x 1 volume, input "RAS" -> output "PLS": out (u, v) = (2 - y, 1 - x).
  const int dim[3] = {2, 3, 1};
  const float voxel[3] = {1.f, 1.f, 1.f};
  const CoordinateMapper m = MakeMapper(dim, voxel, "RAS", "PLS");
  const unsigned char in[6] = {1, 2, 3, 4, 5, 6}; // (x, y) = element x + 2y
  unsigned char out[6] = {};
  // Output element 0 is (u, v) = (0, 0), so y = 2 and x = 1: input element 1 + 2 * 2 = 5, which
  // holds 6. Element 3 is (0, 1), so x = 0 and input element 4 supplies 5.
  ASSERT_TRUE(m.MapVolume(in, out, 1));
  // output is 3 wide (u) by 2 high (v)
  const unsigned char expected[6] = {6, 4, 2, 5, 3, 1};
  EXPECT_EQ(std::memcmp(out, expected, 6), 0);

  // An element size the fast paths do not cover.
  struct Rgb
  {
    unsigned char c[3];
  } rgbIn[6], rgbOut[6];
  for (int i = 0; i < 6; i++)
    rgbIn[i] = {{in[i], 0, in[i]}};
  ASSERT_TRUE(m.MapVolume(rgbIn, rgbOut, 3));
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(rgbOut[i].c[0], expected[i]);
}

TEST(CoordinateMapperTest, MapVolumeRefusesWhatWouldWriteOutsideTheOutput)
{
  const float voxel[3] = {1.f, 1.f, 1.f};
  const int dim[3] = {4, 2, 2};
  // Ones in the input and zeros in the output make even a single copied voxel visible in the
  // comparison below.
  std::vector<short> in(16, 1);
  std::vector<short> out(16, 0);

  // Two output letters of one pair: a 4 x 4 x 2 output grid from 16 input voxels.
  EXPECT_FALSE(MakeMapper(dim, voxel, "LPS", "LLS").MapVolume(in.data(), out.data(), 2));
  EXPECT_EQ(out, std::vector<short>(16, 0));

  // An empty axis and an element size of 0 are refused through the return value too, even with
  // orders that are valid.
  const int empty[3] = {4, 0, 2};
  EXPECT_FALSE(MakeMapper(empty, voxel, "RAS", "LPS").MapVolume(in.data(), out.data(), 2));
  EXPECT_FALSE(MakeMapper(dim, voxel, "RAS", "LPS").MapVolume(in.data(), out.data(), 0));
}

TEST(CoordinateMapperTest, ViewerFlavourUpperCasesOrdersToolFlavourKeepsThem)
{
  const int dim[3] = {10, 10, 10};
  const float voxel[3] = {1.f, 1.f, 1.f};

  const CoordinateMapper viewer = MakeMapper(dim, voxel, "ras", "lps", true);
  EXPECT_STREQ(viewer.GetInputOrder(), "RAS");
  EXPECT_STREQ(viewer.GetOutputOrder(), "LPS");
  // Matching S to S gives +1. A letter that belongs to no pair would give -1, so this shows that
  // the axes are worked out from the upper-cased letters.
  EXPECT_EQ(viewer.GetSign(2), 1);

  // Lower-case letters belong to no pair: every axis is taken by its pair number, reversed.
  const CoordinateMapper tool = MakeMapper(dim, voxel, "ras", "LPS", false);
  EXPECT_STREQ(tool.GetInputOrder(), "ras");
  EXPECT_TRUE(tool.NeedMapping());
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(tool.GetAxis(i), i);
    EXPECT_EQ(tool.GetSign(i), -1);
  }
  // NeedMapping compares the stored letters exactly.
  EXPECT_TRUE(MakeMapper(dim, voxel, "lps", "LPS", false).NeedMapping());
  EXPECT_FALSE(MakeMapper(dim, voxel, "lps", "LPS", true).NeedMapping());
  // The inverse keeps the flavour.
  EXPECT_FALSE(tool.GetInverseMapper().GetUpperCaseOrders());
}

TEST(CoordinateMapperTest, OrderSettersCopyAtMostThreeLetters)
{
  for (bool upper : {true, false})
  {
    CoordinateMapper m(upper);
    char text[8] = "RASXYZ";
    m.SetInputOrder(text);
    EXPECT_STREQ(m.GetInputOrder(), "RAS");
    std::strcpy(text, "LPS");
    EXPECT_STREQ(m.GetInputOrder(), "RAS"); // the caller's text is not referenced

    // A field that is not terminated within three characters is not read beyond them.
    char* unterminated = new char[3]{'L', 'A', 'S'};
    m.SetOutputOrder(unterminated);
    // Freed before the order is read back, so the mapper must hold its own copy.
    delete[] unterminated;
    EXPECT_STREQ(m.GetOutputOrder(), "LAS");

    // The shorter order must also clear the old third letter: LP written over LAS without an end
    // would read as LPS.
    m.SetOutputOrder("LP");
    EXPECT_STREQ(m.GetOutputOrder(), "LP");
  }
}

TEST(CoordinateMapperTest, CopyKeepsTheMapping)
{
  const int dim[3] = {10, 20, 30};
  const float voxel[3] = {2.f, 2.f, 2.f};
  const CoordinateMapper m = MakeMapper(dim, voxel, "RAS", "LPS");
  CoordinateMapper copy;
  // The target starts as a default mapper without this volume's sizes. Assignment has to bring
  // these along with the orders, because mapping 3 to 17 needs the extent of 20.
  copy = m;
  const double p[3] = {3, 5, 7};
  double a[3], b[3];
  m.MapCoordinate(p, a);
  copy.MapCoordinate(p, b);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(a[i], b[i]);
  EXPECT_STREQ(copy.GetInputOrder(), "RAS");
}
