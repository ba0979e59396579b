// Every writer of the common library replaces a file only with a complete one: a write that fails
// part-way, or a writer that is stopped, leaves the file it would have replaced as it was and no cut
// file under its name.

#include "FileReplacement.h"

#include "CutWrite.h"
#include "NiftiIO.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "TrackIO.h"
#include "XMLNode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// Writes past this many bytes fail; every writer below writes several times as much.
const rlim_t kLimit = 4096;

// Noise does not shrink under gzip, so a compressed volume is as long as a plain one.
std::vector<float> NoiseVolume()
{
  std::vector<float> voxels(16 * 16 * 16);
  std::mt19937 rng(7);
  for (float& v : voxels)
    v = float(rng()) / 4096.0f;
  return voxels;
}

nifti_1_header VolumeHeader(int kind)
{
  nifti_1_header h;
  NiftiIO::InitializeNiftiHeader(&h, kind);
  h.dim[0] = 3;
  for (int k = 1; k <= 3; ++k)
  {
    h.dim[k] = 16;
    h.pixdim[k] = 1.0f;
  }
  h.datatype = DT_FLOAT32;
  h.bitpix = 32;
  return h;
}

bool WriteVolume(const std::string& path, int kind)
{
  nifti_1_header h = VolumeHeader(kind);
  const std::vector<float> voxels = NoiseVolume();
  return NiftiIO::WriteData(path.c_str(), &h, voxels.data());
}

struct Writer
{
  const char* name;
  std::vector<std::string> files; // what it writes, in the folder given to write
  std::function<bool(const std::string& folder)> write;
};

const std::vector<Writer>& Writers()
{
  static const std::vector<Writer> writers = {
      {"track file",
       {"t.trk"},
       [](const std::string& folder)
       {
         return WriteSyntheticTrackFile(folder + "/t.trk", MakeTrackHeader(20, 20, 20, 1, 1, 1, 1, 1), 600, 5,
                                        30, 11);
       }},
      {"NIfTI file", {"v.nii"}, [](const std::string& folder) { return WriteVolume(folder + "/v.nii", 1); }},
      {"gzip NIfTI file",
       {"v.nii.gz"},
       [](const std::string& folder) { return WriteVolume(folder + "/v.nii.gz", 1); }},
      {"NIfTI pair",
       {"p.hdr", "p.img"},
       [](const std::string& folder) { return WriteVolume(folder + "/p.hdr", 2); }},
      {"Analyze pair",
       {"a.hdr", "a.img"},
       [](const std::string& folder) { return WriteVolume(folder + "/a.hdr", 0); }},
      {"NIfTI file in blocks",
       {"b.nii"},
       [](const std::string& folder)
       {
         nifti_1_header h = VolumeHeader(1);
         const std::vector<float> voxels = NoiseVolume();
         NiftiIO io;
         if (!io.Open((folder + "/b.nii").c_str(), &h, 1))
           return false;
         bool ok = true;
         for (size_t slice = 0; slice < 16 && ok; ++slice)
           ok = io.WriteDataBlock(voxels.data() + slice * 256, 256 * sizeof(float));
         return io.Close() && ok;
       }},
      {"XML document",
       {"x.info"},
       [](const std::string& folder)
       {
         XMLNode root = XMLNode::createRoot("ImageInfo");
         return root.addChild("Manufacturer").updateText(std::string(20000, 'm').c_str()) &&
                root.writeToFile((folder + "/x.info").c_str());
       }},
      {"whole file",
       {"w.txt"},
       [](const std::string& folder)
       {
         const std::string text(20000, 'x');
         return FileReplacement::WriteFile(folder + "/w.txt", text.data(), text.size());
       }},
  };
  return writers;
}

TEST(FileReplacement, AWriteCutPartWayLeavesWhatWasThereAndNothingElse)
{
  struct Cut
  {
    const char* name;
    bool overOldFiles;
    bool killed; // the limit's signal stops the writer instead of failing its write
  };
  const Cut cuts[] = {
      {"failed over old files", true, false},
      {"failed onto new names", false, false},
      {"stopped over old files", true, true},
  };
  for (const Cut& cut : cuts)
    for (const Writer& w : Writers())
    {
      SCOPED_TRACE(std::string(cut.name) + ", " + w.name);
      TempDir dir;
      const OldFiles old(dir.Path(), cut.overOldFiles ? w.files : std::vector<std::string>());
      ASSERT_TRUE(old.AreWritten());
      ASSERT_EQ(cut.killed ? CutWriteResult::Killed : CutWriteResult::ReportedFailure,
                WriteInChildUnderLimit(kLimit, cut.killed, [&] { return w.write(dir.Path()); }));
      // A stopped program cannot clean up after itself: then only the files themselves must be whole.
      EXPECT_EQ("", old.Changes(cut.killed));
    }
}

TEST(FileReplacement, ACompleteWriteReplacesTheFilesAndKeepsTheirPermissions)
{
  for (const Writer& w : Writers())
  {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const OldFiles old(dir.Path(), w.files);
    for (const std::string& f : w.files)
      ASSERT_EQ(0, ::chmod(dir.File(f).c_str(), 0604));
    ASSERT_TRUE(w.write(dir.Path()));
    for (const std::string& f : w.files)
    {
      // The smallest new file is an Analyze header.
      EXPECT_GE(ReadWholeFile(dir.File(f)).size(), 348u) << f;
      struct stat st;
      ASSERT_EQ(0, ::stat(dir.File(f).c_str(), &st));
      EXPECT_EQ(0604u, st.st_mode & 07777) << f;
    }
    std::vector<std::string> expected = w.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, FolderEntries(dir.Path()));
  }
}

TEST(FileReplacement, ALinkedFileIsReplacedWhereTheLinkLeads)
{
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("real.txt"), "old"));
  ASSERT_EQ(0, ::symlink("real.txt", dir.File("link.txt").c_str()));
  ASSERT_TRUE(FileReplacement::WriteFile(dir.File("link.txt"), "new", 3));
  EXPECT_EQ("new", ReadWholeFile(dir.File("real.txt")));
  struct stat st;
  ASSERT_EQ(0, ::lstat(dir.File("link.txt").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
}

TEST(FileReplacement, AFolderThatCannotBeWrittenFailsAtTheStart)
{
  TempDir dir;
  FileReplacement file;
  EXPECT_FALSE(file.Begin(dir.File("no/such/folder.txt")));
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(FileReplacement::WriteFile(dir.File("no/such/folder.txt"), "x", 1));
}
} // namespace
