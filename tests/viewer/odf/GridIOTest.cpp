/*
 * Checks reading and writing of grid files: a 1000-byte header followed by records of 40 bytes
 * plus 4 for each list entry. Specs of records serve both to make the expected bytes and to
 * compare what the reader returns, so writer and reader are each held to the same layout. A writer
 * is initialized, given its records and then closed, and the file gets its name at the close. A
 * reader is opened and then gives the records in order, in native byte order whatever the file
 * has. Damaged files, cut writes and bad records must fail without leaving partial results.
 */
#include "CutWrite.h"
#include "GridDataElement.h"
#include "GridElement.h"
#include "GridFixtures.h"
#include "GridReader.h"
#include "GridWriter.h"
#include "TempDir.h"
#include "TrackFixtures.h"

#include "model/TrackArrayFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
// Derives the plain fields from one number so that each differs from its neighbours and a mix-up
// shows: base 10 gives centre (10, 10.5, -10) and boundary tracks 11 and 12.
GridRecordSpec Record(float base, std::vector<int32_t> l1, std::vector<int32_t> l2, std::vector<int32_t> l3,
                      std::vector<int32_t> l4)
{
  GridRecordSpec r;
  r.centre[0] = base;
  r.centre[1] = base + 0.5f;
  r.centre[2] = -base;
  r.boundary[0] = int32_t(base) + 1;
  r.boundary[1] = int32_t(base) + 2;
  r.lists[0] = std::move(l1);
  r.lists[1] = std::move(l2);
  r.lists[2] = std::move(l3);
  r.lists[3] = std::move(l4);
  return r;
}

// Turns a spec into the type that the writer and ReadElements work with, so one spec gives both
// the input and the expected result.
GridDataElement Element(const GridRecordSpec& r)
{
  GridDataElement e;
  std::memcpy(e.fCenter, r.centre, sizeof(e.fCenter));
  e.nBoundaryTrack[0] = r.boundary[0];
  e.nBoundaryTrack[1] = r.boundary[1];
  for (int l = 0; l < 4; ++l)
    e.listTracks[l] = r.lists[l];
  return e;
}

// Compares floats exactly, because the values are stored and read back without any arithmetic. The
// text names the case in a failure.
void ExpectSame(const GridDataElement& e, const GridRecordSpec& r, const char* where)
{
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(e.fCenter[k], r.centre[k]) << where;
  EXPECT_EQ(e.nBoundaryTrack[0], r.boundary[0]) << where;
  EXPECT_EQ(e.nBoundaryTrack[1], r.boundary[1]) << where;
  for (int l = 0; l < 4; ++l)
    EXPECT_EQ(e.listTracks[l], r.lists[l]) << where << " list " << l;
}

// The lists hold 6, 0 and 5 entries, which makes records of 64, 40 and 60 bytes. The -1 shows that
// plain reading hands indices on without checking them against tracks.
const std::vector<GridRecordSpec> kRecords = {
    Record(1, {3, 4}, {}, {5}, {6, 7, 8}),
    Record(10, {}, {}, {}, {}),
    Record(20, {}, {9, 10, 11, 12}, {}, {-1}),
};

// Copies the bytes because the offset need not be aligned for an int32_t. The result is in native
// order.
int32_t Int(const std::string& bytes, size_t offset)
{
  int32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}
} // namespace

TEST(GridIO, WriterAndReaderRoundTrip)
{
  TempDir dir;
  const std::string path = dir.File("grid.grid");
  GRID_HEADER header;
  GridIO::InitializeHeader(&header);
  header.number_of_grids = 7; // replaced by the count written
  // Initialize doesn't keep this version: the file is expected to hold 1 at offset 992.
  header.version = 5;
  // Four bytes without a terminator. They follow the 5 bytes of "GRID" and its zero, so they are
  // expected at offsets 5 to 8.
  std::memcpy(header.reserved, "kept", 4);
  GridWriter writer;
  ASSERT_TRUE(writer.Initialize(path.c_str(), header));
  for (const auto& r : kRecords)
  {
    const GridDataElement e = Element(r);
    ASSERT_TRUE(writer.WriteNextGrid(&e));
  }
  // Close stores the number of records written, 3, in place of the 7 given.
  ASSERT_TRUE(writer.Close());

  // Byte layout: 1000 + (40 + 4 per list entry) per record, in native order.
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes.size(), 1000u + 40 + 24 + 40 + 40 + 20);
  // Comparing with bytes made without the writer finds errors that a writer and reader sharing the
  // same mistake would hide.
  EXPECT_EQ(bytes, GridFileBytes(GridFileSpec{}, kRecords).replace(5, 4, "kept"));
  EXPECT_EQ(Int(bytes, 988), 3);
  EXPECT_EQ(Int(bytes, 992), 1);
  EXPECT_EQ(Int(bytes, 996), 1000);

  GridReader reader;
  GRID_HEADER read;
  ASSERT_TRUE(reader.Open(path.c_str(), &read));
  EXPECT_EQ(read.number_of_grids, 3);
  EXPECT_EQ(std::memcmp(read.reserved, "kept", 4), 0);
  EXPECT_EQ(reader.GetNumberOfGrids(), 3);
  for (const auto& r : kRecords)
  {
    GridDataElement e;
    ASSERT_TRUE(reader.ReadNextGrid(&e));
    ExpectSame(e, r, "round trip");
  }
  GridDataElement end;
  // Reading past the last record gives the same code as a damaged record; here IsAtEnd is true as
  // well.
  EXPECT_FALSE(reader.ReadNextGrid(&end));
  EXPECT_EQ(reader.GetError(), GridIO::ErrorCannotRead);
  EXPECT_TRUE(reader.IsAtEnd());
}

TEST(GridIO, AWriteCutPartWayOrNotClosedLeavesTheOldFile)
{
  // Records of 400 list entries, written well past the limit.
  const GridDataElement big = Element(Record(1, std::vector<int32_t>(400, 3), {}, {}, {}));
  // Returns false as soon as a step fails. Without close, the writer is destroyed at the return
  // with its records written but the file not finished.
  auto write = [&big](const std::string& path, int records, bool close)
  {
    GRID_HEADER header;
    GridIO::InitializeHeader(&header);
    GridWriter writer;
    if (!writer.Initialize(path.c_str(), header))
      return false;
    for (int i = 0; i < records; ++i)
      if (!writer.WriteNextGrid(&big))
        return false;
    return !close || writer.Close();
  };
  struct Case
  {
    const char* name;
    bool cut;   // under a file-size limit of 4096 bytes
    bool close; // the writer is closed, not just destroyed
  };
  const Case cases[] = {{"cut", true, true}, {"not closed", false, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("old.grid");
    ASSERT_TRUE(WriteWholeFile(path, "old grid"));
    // The limit applies in a child process, so the test itself can go on writing files. The write
    // has to report its failure and not end as if it had worked.
    if (c.cut)
      ASSERT_EQ(CutWriteResult::ReportedFailure,
                WriteInChildUnderLimit(4096, false, [&] { return write(path, 20, c.close); }));
    else
      ASSERT_TRUE(write(path, 20, c.close));
    EXPECT_EQ("old grid", ReadWholeFile(path));
    // The old file must be the only entry, so nothing of the unfinished write may stay behind in
    // the folder.
    EXPECT_EQ(std::vector<std::string>{"old.grid"}, FolderEntries(dir.Path()));
  }
}

TEST(GridIO, EmptyRecordIsFortyBytes)
{
  TempDir dir;
  const std::string path = dir.File("empty.grid");
  GRID_HEADER header;
  GridIO::InitializeHeader(&header);
  GridWriter writer;
  ASSERT_TRUE(writer.Initialize(path.c_str(), header));
  // A new element has four empty lists, so the file is the 1000-byte header and one record of 40.
  GridDataElement e;
  ASSERT_TRUE(writer.WriteNextGrid(&e));
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(ReadWholeFile(path).size(), 1040u);
  EXPECT_EQ(GridRecordBytes(GridRecordSpec{}).size(), 40u);
}

TEST(GridIO, ReadsEveryByteOrderMarking)
{
  TempDir dir;
  struct Case
  {
    const char* name;
    GridFileSpec spec;
  };
  // The plain spec is native and stores the right count. Each of the others changes one thing, so
  // a failure points to that thing.
  GridFileSpec native, swapped, zero, zeroCount;
  swapped.swapped = true;
  zero.headerSize = 0; // native: not a swap marker
  zeroCount.count = 0; // counted by the reader
  const Case cases[] = {
      {"native", native}, {"swapped", swapped}, {"header size 0", zero}, {"uncounted", zeroCount}};
  for (const Case& c : cases)
  {
    const std::string path = dir.File(std::string(c.name) + ".grid");
    ASSERT_TRUE(WriteWholeFile(path, GridFileBytes(c.spec, kRecords)));
    GridReader reader;
    GRID_HEADER header;
    ASSERT_TRUE(reader.Open(path.c_str(), &header)) << c.name;
    // The reader hands out a completed header: 1000 in native order, even when the file stores 0
    // or the swapped value.
    EXPECT_EQ(header.header_size, 1000) << c.name;
    EXPECT_EQ(header.version, 1) << c.name;
    // For the file that stores the count 0, this 3 comes from scanning the records.
    EXPECT_EQ(reader.GetNumberOfGrids(), 3) << c.name;
    for (const auto& r : kRecords)
    {
      GridDataElement e;
      ASSERT_TRUE(reader.ReadNextGrid(&e)) << c.name;
      ExpectSame(e, r, c.name);
    }
  }
}

TEST(GridIO, CountingRecordsKeepsThePositionAndTheCount)
{
  TempDir dir;
  GridFileSpec spec;
  spec.count = 0;
  const std::string path = dir.File("grid.grid");
  ASSERT_TRUE(WriteWholeFile(path, GridFileBytes(spec, kRecords)));
  GridReader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  GridDataElement e;
  // Reading one record first moves the reader on; the count must still be 3 and not the 2 that are
  // left.
  ASSERT_TRUE(reader.ReadNextGrid(&e));
  EXPECT_EQ(reader.GetNumberOfGrids(), 3);
  // The count is kept: a later call does not read the file again.
  ASSERT_TRUE(WriteWholeFile(path, GridFileBytes(spec, {kRecords[0]})));
  GRID_HEADER header;
  ASSERT_TRUE(reader.GetHeader(&header));
  // The file stores 0 here, but the header handed out carries the number found by the scan.
  EXPECT_EQ(header.number_of_grids, 3);
  EXPECT_EQ(reader.GetNumberOfGrids(), 3);
}

TEST(GridIO, DamagedFilesFailWithTheirCodes)
{
  TempDir dir;
  const std::string good = GridFileBytes(GridFileSpec{}, kRecords);
  // The first record takes 40 bytes and 6 list entries, 64 in all, so the second starts at 1064.
  const size_t firstRecord = 1000, secondRecord = 1000 + 64;
  GridFileSpec uncounted;
  uncounted.count = 0;
  // With a stored count of 0 the reader has to scan, and so meets the damage already while
  // counting.
  const std::string goodUncounted = GridFileBytes(uncounted, kRecords);

  struct Case
  {
    const char* name;
    std::string bytes;
    int openError;     // 0: opens
    int goodRecords;   // records read before the failure
    int countedByScan; // with number_of_grids 0
  };
  std::string negative = goodUncounted;
  // The count of list 1 lies 24 bytes into a record. The second record's lists are empty, so this
  // replaces a 0.
  PokeInt32(negative, secondRecord + 24, -1); // list 1 of the second record
  std::string huge = goodUncounted;
  // 2^30 entries would take 4 GiB, far more than the file has left.
  PokeInt32(huge, secondRecord + 24, 1 << 30);
  std::string notGrid = good;
  // Replaces the zero after "GRID", so the letters alone are not enough for a file to be accepted.
  notGrid[4] = 'X';
  // Both the scan and the reading stop at the first bad record: cutting 2 bytes off the end spoils
  // the third record and leaves 2, and a bad count in the second leaves 1.
  const std::vector<Case> cases = {
      {"cut in the last record", goodUncounted.substr(0, goodUncounted.size() - 2), 0, 2, 2},
      {"cut in the first centre", goodUncounted.substr(0, firstRecord + 6), 0, 0, 0},
      {"negative list count", negative, 0, 1, 1},
      {"list count beyond the file", huge, 0, 1, 1},
      {"header only", goodUncounted.substr(0, 1000), 0, 0, 0},
      {"short header", good.substr(0, 999), GridIO::ErrorCannotReadHeader, 0, 0},
      {"not a grid file", notGrid, GridIO::ErrorNotGridFile, 0, 0},
  };
  for (const Case& c : cases)
  {
    const std::string path = dir.File("damaged.grid");
    ASSERT_TRUE(WriteWholeFile(path, c.bytes));
    GridReader reader;
    const bool opened = reader.Open(path.c_str());
    EXPECT_EQ(opened, c.openError == 0) << c.name;
    EXPECT_EQ(reader.GetError(), c.openError) << c.name;
    // A file that fails to open must leave the reader closed, and there are no records to check.
    if (!opened)
    {
      EXPECT_FALSE(reader.IsOpen()) << c.name;
      continue;
    }
    // Counting comes before the reading on purpose: the scan must put the reader back at the first
    // record, even when it stopped at damage.
    EXPECT_EQ(reader.GetNumberOfGrids(), c.countedByScan) << c.name;
    for (int i = 0; i < c.goodRecords; ++i)
    {
      GridDataElement e;
      ASSERT_TRUE(reader.ReadNextGrid(&e)) << c.name << " record " << i;
      ExpectSame(e, kRecords[size_t(i)], c.name);
    }
    GridDataElement e;
    // The read after the good records must fail. With no good records, this is the first read.
    EXPECT_FALSE(reader.ReadNextGrid(&e)) << c.name;
    EXPECT_EQ(reader.GetError(), GridIO::ErrorCannotRead) << c.name;
  }

  GridReader missing;
  EXPECT_FALSE(missing.Open(dir.File("absent.grid").c_str()));
  EXPECT_EQ(missing.GetError(), GridIO::ErrorCannotOpen);
  GridDataElement e;
  EXPECT_FALSE(missing.ReadNextGrid(&e));
  // Reading without an open file replaces the earlier code with its own.
  EXPECT_EQ(missing.GetError(), GridIO::ErrorNoFile);
  // Starts at 5 to show that a failed call sets the count to 0 and doesn't leave it as it was.
  int count = 5;
  EXPECT_FALSE(missing.GetNumberOfGrids(&count));
  EXPECT_EQ(count, 0);
}

TEST(GridIO, ProgressIsTheShareOfTheFileRead)
{
  TempDir dir;
  const std::string path = dir.File("grid.grid");
  std::string bytes = GridFileBytes(GridFileSpec{}, {});
  // Pads the file to 2000 bytes. After Open the reader stands behind the 1000-byte header, which
  // is 50 percent.
  bytes.resize(2000, '\0');
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  GridReader reader;
  EXPECT_EQ(reader.GetProgress(), 0);
  ASSERT_TRUE(reader.Open(path.c_str()));
  EXPECT_EQ(reader.GetProgress(), 50);
}

TEST(GridIO, HeaderUpdatesKeepTheByteOrder)
{
  TempDir dir;
  // A header given with header_size 0 is native: nothing is swapped on the way.
  GRID_HEADER given;
  GridIO::InitializeHeader(&given);
  given.header_size = 0;
  given.number_of_grids = 2;
  given.version = 4;

  const std::string path = dir.File("grid.grid");
  GridWriter writer;
  ASSERT_TRUE(writer.Initialize(path.c_str(), given));
  // Called before Close, while the file doesn't have its name yet. No record is written, so the 2
  // found below comes from this header and not from counting. Version 4 is kept as well, unlike
  // the version given to Initialize.
  ASSERT_TRUE(writer.UpdateHeader(given));
  EXPECT_FALSE(FileExists(path)) << "the file takes its name when it is closed";
  // The updated header is the writer's copy now: Close stores it again.
  ASSERT_TRUE(writer.Close());
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(Int(bytes, 988), 2);
  EXPECT_EQ(Int(bytes, 992), 4);
  // The size is stored as 1000, although the header given has 0.
  EXPECT_EQ(Int(bytes, 996), 1000);

  // Class-level: a native file (stored header_size 0) stays native, a swapped file stays swapped.
  struct Case
  {
    const char* name;
    GridFileSpec spec;
    // Whether the header's numbers are expected in swapped order after the update.
    bool swappedAfter;
  };
  GridFileSpec zero, swapped;
  zero.headerSize = 0;
  swapped.swapped = true;
  for (const Case& c : {Case{"native, size 0", zero, false}, Case{"swapped", swapped, true}})
  {
    const std::string file = dir.File("update.grid");
    ASSERT_TRUE(WriteWholeFile(file, GridFileBytes(c.spec, kRecords)));
    GRID_HEADER h;
    GridIO::InitializeHeader(&h);
    h.number_of_grids = 3;
    h.version = 9;
    // The caller's header is in native order, and the update has to follow the order of the file.
    // Otherwise the header would contradict the records behind it.
    ASSERT_TRUE(GridWriter::UpdateHeader(file.c_str(), h)) << c.name;
    // The whole expected header: "GRID" with its zero, three numbers at the end and zeros between.
    // Comparing all 1000 bytes also finds stray writes.
    std::string expect(1000, '\0');
    PokeBytes(expect, 0, "GRID", 5);
    PokeInt32(expect, 988, 3, c.swappedAfter);
    PokeInt32(expect, 992, 9, c.swappedAfter);
    PokeInt32(expect, 996, 1000, c.swappedAfter);
    EXPECT_EQ(ReadWholeFile(file).substr(0, 1000), expect) << c.name;
    GridReader reader;
    GRID_HEADER back;
    ASSERT_TRUE(reader.Open(file.c_str(), &back));
    EXPECT_EQ(back.version, 9) << c.name;
    GridDataElement e;
    // The first record must still read correctly, so the update has left the data behind the
    // header alone.
    ASSERT_TRUE(reader.ReadNextGrid(&e));
    ExpectSame(e, kRecords[0], c.name);
  }

  GridWriter cannot;
  EXPECT_FALSE(cannot.Initialize(dir.File("no/such/folder/grid.grid").c_str(), given));
  // The folder doesn't exist, so no file can be made and the writer ends up without one.
  EXPECT_EQ(cannot.GetError(), GridIO::ErrorNoFile);
}

TEST(GridIO, LargeFileReadsBackAcrossReadAheadBlocks)
{
  // About 2 MB of records of varying length, so that records and lists straddle the read-ahead blocks.
  TempDir dir;
  std::vector<GridRecordSpec> records;
  uint32_t seed = 12345;
  // A fixed seed gives the same records on each run. The shift leaves 24 bits, so the values are
  // never negative and can be used with % for sizes and indices.
  auto next = [&]()
  {
    seed = seed * 1664525u + 1013904223u;
    return int32_t(seed >> 8);
  };
  for (int i = 0; i < 30000; ++i)
  {
    GridRecordSpec r;
    r.centre[0] = float(i);
    r.boundary[0] = next();
    r.boundary[1] = i;
    // Each list has 0 to 6 entries, so record sizes run from 40 to 136 bytes.
    for (auto& list : r.lists)
      list.resize(size_t(next() % 7), next());
    records.push_back(r);
  }
  GridFileSpec spec;
  spec.count = 0;
  for (bool swapped : {false, true})
  {
    spec.swapped = swapped;
    const std::string path = dir.File("large.grid");
    ASSERT_TRUE(WriteWholeFile(path, GridFileBytes(spec, records)));
    GridReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    GridDataElement e;
    // Moves the reader away from the start, so that the count below has to scan from some way into
    // the file.
    for (int i = 0; i < 1000; ++i)
      ASSERT_TRUE(reader.ReadNextGrid(&e));
    EXPECT_EQ(reader.GetNumberOfGrids(), 30000);
    // Goes on from record 1000: these comparisons fail if the count didn't restore the position,
    // including what was read ahead.
    for (size_t i = 1000; i < records.size(); ++i)
    {
      ASSERT_TRUE(reader.ReadNextGrid(&e)) << i;
      ASSERT_EQ(e.fCenter[0], records[i].centre[0]) << i;
      ASSERT_EQ(e.nBoundaryTrack[0], records[i].boundary[0]) << i;
      for (int l = 0; l < 4; ++l)
        ASSERT_EQ(e.listTracks[l], records[i].lists[l]) << i << " list " << l;
    }
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_EQ(reader.GetProgress(), 100);
    EXPECT_FALSE(reader.ReadNextGrid(&e));
  }
}

TEST(GridIO, ReadElementsGivesEveryRecordUpdatedOrNothing)
{
  // Enough records for the updating to be split over threads, and one list longer than a read-ahead
  // block; every element must come out as updating its record alone gives it.
  TrackArrayFixture tracks(40, 40, 40);
  // Thirty lines along all three axes with different lengths and places, so that elements with
  // different tracks rarely agree by chance.
  for (int i = 0; i < 30; ++i)
    tracks.AddLine(i % 3, 2.5f + float(i % 5), 30.5f - float(i % 7), 5.5f + float(i), 20.5f - float(i) / 2);
  const int trackCount = 30;
  const short dim[3] = {40, 40, 40};

  std::vector<GridRecordSpec> records;
  uint32_t seed = 777;
  auto next = [&]()
  {
    seed = seed * 1664525u + 1013904223u;
    return int32_t(seed >> 8);
  };
  for (int i = 0; i < 40000; ++i)
  {
    GridRecordSpec r;
    r.centre[0] = 3.0f + float(i % 30);
    r.centre[1] = 10.5f;
    r.centre[2] = 12.0f + float(i % 11);
    r.boundary[0] = i % trackCount;
    // The step is 1 to 4, modulo 30, so the two boundary tracks of a record always differ.
    r.boundary[1] = (i + 1 + i % 4) % trackCount;
    // Zero to four entries, each a valid track index from 0 to 29.
    for (auto& list : r.lists)
      for (int k = next() % 5; k > 0; --k)
        list.push_back(next() % trackCount);
    records.push_back(r);
  }
  // 70,000 entries take 280,000 bytes in a single list.
  records[1234].lists[2].assign(70000, 7);

  float expectMax[2] = {0, 0};
  // The reference is made here one element after another, with no reader and no threads involved.
  std::vector<GridElement> expect(records.size());
  for (size_t i = 0; i < records.size(); ++i)
  {
    GridElement& e = expect[i];
    // Assigns just the part of the element that a file stores; Update then derives the rest from
    // it.
    static_cast<GridDataElement&>(e) = Element(records[i]);
    e.Update(tracks.Tracks(), dim, tracks.VoxelSize());
    // Index 0 is the longest length in voxel steps, index 1 the longest in millimetres, the order
    // in which ReadElements returns them.
    expectMax[0] = std::max(expectMax[0], e.fLengthInVoxel);
    expectMax[1] = std::max(expectMax[1], e.fLength);
  }

  TempDir dir;
  const std::string path = dir.File("grid.grid");
  for (bool swapped : {false, true})
  {
    GridFileSpec spec;
    spec.swapped = swapped;
    ASSERT_TRUE(WriteWholeFile(path, GridFileBytes(spec, records)));
    std::vector<std::unique_ptr<GridElement>> out;
    // No length can be -1, so values left unset would show.
    float maxLengths[2] = {-1, -1};
    ASSERT_TRUE(GridReader::ReadElements(path.c_str(), tracks.Tracks(), trackCount, dim, tracks.VoxelSize(),
                                         out, maxLengths));
    ASSERT_EQ(out.size(), records.size());
    EXPECT_EQ(maxLengths[0], expectMax[0]);
    EXPECT_EQ(maxLengths[1], expectMax[1]);
    for (size_t i = 0; i < out.size(); ++i)
    {
      const GridElement& e = *out[i];
      const GridElement& x = expect[i];
      ExpectSame(e, records[i], "element");
      // Exact comparison: the same steps on the same record must give the same bits, whichever
      // thread did them.
      ASSERT_EQ(e.fLengthInVoxel, x.fLengthInVoxel) << i;
      ASSERT_EQ(e.fLength, x.fLength) << i;
      ASSERT_EQ(std::memcmp(e.nVoxelBounds, x.nVoxelBounds, sizeof(e.nVoxelBounds)), 0) << i;
      ASSERT_EQ(std::memcmp(e.nCenterVoxel, x.nCenterVoxel, sizeof(e.nCenterVoxel)), 0) << i;
      ASSERT_EQ(std::memcmp(e.fNormal, x.fNormal, sizeof(e.fNormal)), 0) << i;
    }
  }

  // One bad record anywhere drops every element: an index past the tracks, or a boundary track of one
  // point (checked while the elements are updated, in whichever thread has the record).
  const int onePoint = tracks.Add({1.5f, 1.5f, 1.5f});
  struct Case
  {
    const char* name;
    size_t record;
    std::function<void(GridRecordSpec&)> damage;
  };
  // The first case uses index 31 where 31 tracks are given, the first number out of range. The
  // others use the valid index 30, so they fail for the track's length and not for its number.
  const std::vector<Case> cases = {
      {"index past the tracks, last record", records.size() - 1,
       [&](GridRecordSpec& r) { r.lists[3].push_back(onePoint + 1); }},
      {"one-point boundary, last record", records.size() - 1,
       [&](GridRecordSpec& r) { r.boundary[1] = onePoint; }},
      {"one-point boundary, middle record", records.size() / 2,
       [&](GridRecordSpec& r) { r.boundary[0] = onePoint; }},
  };
  for (const Case& c : cases)
  {
    // A fresh copy, so that each case has exactly one bad record among 40,000.
    std::vector<GridRecordSpec> damaged = records;
    c.damage(damaged[c.record]);
    ASSERT_TRUE(WriteWholeFile(path, GridFileBytes(GridFileSpec{}, damaged)));
    std::vector<std::unique_ptr<GridElement>> out;
    float maxLengths[2] = {-1, -1};
    EXPECT_FALSE(GridReader::ReadElements(path.c_str(), tracks.Tracks(), onePoint + 1, dim,
                                          tracks.VoxelSize(), out, maxLengths))
        << c.name;
    // Even with the bad record at the very end, none of the good elements may be handed out, and
    // both maxima go to 0 and don't stay at -1.
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_EQ(maxLengths[0], 0.f) << c.name;
    EXPECT_EQ(maxLengths[1], 0.f) << c.name;
  }
}
