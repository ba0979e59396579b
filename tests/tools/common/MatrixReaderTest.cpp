/*
 * Checks CMatrixReader::Read, which fills an array of row pointers from a file of raw values
 * stored row after row. Each test writes the values with Bytes, gets marked buffers from Rows and
 * compares them after the read, so it shows which rows were filled, zeroed or left alone.
 */
#include "MatrixReader.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Gives the values as they lie in memory, so the file has the host's byte order and no header.
template <typename T> std::string Bytes(const std::vector<T>& values)
{
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// rowCount row buffers of columns values each, filled with a marker.
template <typename T> struct Rows
{
  Rows(int rowCount, int columns, T marker) : data(size_t(rowCount), std::vector<T>(size_t(columns), marker))
  {
    for (auto& r : data)
      pointers.push_back(r.data());
  }
  // Owns the storage that pointers refers to. Resizing a row would leave its pointer dangling, and
  // a copy of Rows would still point into the original.
  std::vector<std::vector<T>> data;
  std::vector<T*> pointers;
};

template <typename T> void ExpectReadsRowAfterRow()
{
  TempDir dir;
  const std::string path = dir.File("m.dat");
  const std::vector<T> stored = {T(1), T(2), T(3), T(-4), T(5), T(6)};
  ASSERT_TRUE(WriteWholeFile(path, Bytes(stored)));
  Rows<T> rows(2, 3, T(9));
  // Read takes the column count before the row count, the reverse of the Rows constructor.
  ASSERT_TRUE(CMatrixReader::Read(path.c_str(), rows.pointers.data(), 3, 2));
  EXPECT_EQ(rows.data[0], (std::vector<T>{T(1), T(2), T(3)}));
  EXPECT_EQ(rows.data[1], (std::vector<T>{T(-4), T(5), T(6)}));

  // Three columns of two rows read the same values as two of three.
  Rows<T> narrow(3, 2, T(9));
  ASSERT_TRUE(CMatrixReader::Read(path.c_str(), narrow.pointers.data(), 2, 3));
  EXPECT_EQ(narrow.data[2], (std::vector<T>{T(5), T(6)}));
}

TEST(MatrixReaderTest, ReadsEveryElementTypeRowAfterRow)
{
  ExpectReadsRowAfterRow<double>();
  ExpectReadsRowAfterRow<float>();
  ExpectReadsRowAfterRow<short>();
  ExpectReadsRowAfterRow<int>();
}

// Four floats fill two of the four rows. Row 2 finds no data, so the read fails, but the rows
// already read keep their values and the markers in rows 2 and 3 become 0.
TEST(MatrixReaderTest, FailsOnTheFirstRowWithoutDataAndZerosTheRowsNotRead)
{
  TempDir dir;
  const std::string path = dir.File("m.dat");
  ASSERT_TRUE(WriteWholeFile(path, Bytes(std::vector<float>{1, 2, 3, 4})));
  Rows<float> rows(4, 2, 9.0f);
  EXPECT_FALSE(CMatrixReader::Read(path.c_str(), rows.pointers.data(), 2, 4));
  EXPECT_EQ(rows.data[1], (std::vector<float>{3, 4}));
  EXPECT_EQ(rows.data[2], (std::vector<float>{0, 0}));
  EXPECT_EQ(rows.data[3], (std::vector<float>{0, 0}));
}

// Four shorts leave one value for the second row of three. A row that got at least one value
// counts as read, so the result is true and only a message on standard error tells of the gap.
TEST(MatrixReaderTest, ShortLastRowCountsAsReadWithItsMissingValuesZero)
{
  TempDir dir;
  const std::string path = dir.File("m.dat");
  ASSERT_TRUE(WriteWholeFile(path, Bytes(std::vector<short>{1, 2, 3, 4})));
  Rows<short> rows(2, 3, 9);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(CMatrixReader::Read(path.c_str(), rows.pointers.data(), 3, 2));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Short file"), std::string::npos);
  EXPECT_EQ(rows.data[1], (std::vector<short>{4, 0, 0}));
}

TEST(MatrixReaderTest, MissingFileOrNegativeSizeFails)
{
  TempDir dir;
  Rows<int> rows(1, 1, 9);
  EXPECT_FALSE(CMatrixReader::Read(dir.File("missing").c_str(), rows.pointers.data(), 1, 1));
  const std::string path = dir.File("m.dat");
  ASSERT_TRUE(WriteWholeFile(path, Bytes(std::vector<int>{1})));
  EXPECT_FALSE(CMatrixReader::Read(path.c_str(), rows.pointers.data(), -1, 1));
  // The file itself is fine, so the column count of -1 causes the failure, and it must come before
  // the buffer is touched.
  EXPECT_EQ(rows.data[0][0], 9);
}
} // namespace
