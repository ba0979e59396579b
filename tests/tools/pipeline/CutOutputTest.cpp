// Every tool run again over its earlier outputs on a disk that fills up part-way: the run fails with its
// message on standard error, and every earlier output stays as it was, with nothing cut or half-written
// left beside it. The disk is a file-size limit whose writes past it fail (EFBIG) as on a full disk, set
// so that a write fails in the middle of the largest output, and just below the size of each output, so that
// the outputs smaller than it fit and a later, larger one fails only at its last bytes.

#include "FixtureCommands.h"
#include "LobeForge.h"
#include "PathWeave.h"
#include "StrandJoin.h"
#include "StrandSmooth.h"
#include "StrandWarp.h"
#include "TensorForge.h"

#include "CutWrite.h"
#include "PhantomDataSet.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Track outputs are well over the 1 MiB stream buffer of the track writer, so that a write fails while
// records are still being written and not only when the last buffered ones go out.
const size_t kStreamBuffer = size_t(1) << 20;

// Inputs shared by every case, made once. "tiny" is a phantom data set of few voxels whose raw data come
// with an image-information file: the tools' information files then outgrow their small volumes.
struct Inputs
{
  TempDir dir;
  bool ok = false;

  Inputs()
  {
    const TRACK_HEADER header = MakeTrackHeader(20, 20, 20, 1, 1, 1);
    VolumeFixtureSpec spec;
    spec.dims = {20, 20, 20};
    Phantom::Options options;
    options.dims[0] = options.dims[1] = 32;
    options.dims[2] = 12;
    options.gradientCount = 60;
    const Phantom phantom(options);
    ok = WriteSyntheticTrackFile(dir.File("a.trk"), header, 8000, 20, 40, 1) &&
         WriteSyntheticTrackFile(dir.File("b.trk"), header, 8000, 20, 40, 2) &&
         !WriteVolumeFixture(dir.File("grid"), VolumeForm::Nii, spec, std::vector<double>(8000, 0.0)).empty() &&
         WriteWholeFile(dir.File("reg.mat"), "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n") && phantom.IsValid() &&
         WritePhantomDataSet(phantom, dir.File("phantom")).empty();
    Phantom::Options tinyOptions;
    tinyOptions.dims[0] = tinyOptions.dims[1] = 4;
    tinyOptions.dims[2] = 2;
    tinyOptions.gradientCount = 30;
    const Phantom tiny(tinyOptions);
    ok = ok && tiny.IsValid() && WritePhantomDataSet(tiny, dir.File("tiny")).empty() &&
         WriteWholeFile(dir.File("tiny/dwi.info"),
                        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ImageInfo>\n"
                        "\t<ImageOrientation>1, 0, 0, 0, 1, 0</ImageOrientation>\n\t<SliceOrder>1</SliceOrder>\n"
                        "\t<Manufacturer>" +
                            std::string(2000, 'm') + "</Manufacturer>\n</ImageInfo>\n");
    if (ok)
    {
      ScopedEnv env("DSI_PATH", dir.File("phantom/dsi"));
      ok = RunToolMain(LobeForge::Main, "lobeforge",
                       {dir.File("phantom/dwi.nii"), "61", "181", dir.File("recon")})
               .code == 0;
    }
  }
  std::string File(const std::string& name) const { return dir.File(name); }
};

const Inputs& SharedInputs()
{
  static const Inputs* inputs = new Inputs;
  return *inputs;
}

struct ToolCase
{
  const char* name;
  const char* message; // what the failed run says on standard error
  bool trackOutput;
  // Runs the tool with its outputs in `folder`.
  std::function<RunResult(const Inputs& in, const std::string& folder)> run;
  // An output in the folder itself that must be the largest, when the cuts are to fall in it.
  const char* largest = nullptr;
};

const std::vector<ToolCase>& ToolCases()
{
  static const std::vector<ToolCase> cases = {
      {"strandjoin", "Can not write track file ", true,
       [](const Inputs& in, const std::string& folder)
       {
         return RunToolMain(StrandJoin::Main, "strandjoin",
                            {in.File("a.trk"), in.File("b.trk"), folder + "/joined.trk"});
       }},
      {"strandwarp", "Can not write file ", true,
       [](const Inputs& in, const std::string& folder)
       {
         return RunToolMain(StrandWarp::Main, "strandwarp",
                            {in.File("a.trk"), folder + "/warped.trk", "-src", in.File("grid.nii"), "-ref",
                             in.File("grid.nii"), "-reg", in.File("reg.mat")});
       }},
      {"strandsmooth", "Can not write file ", true,
       [](const Inputs& in, const std::string& folder)
       { return RunToolMain(StrandSmooth::Main, "strandsmooth", {in.File("a.trk"), "0.25", folder + "/s.trk"}); }},
      {"pathweave", "Can not write file ", true,
       [](const Inputs& in, const std::string& folder)
       {
         return RunToolMain(PathWeave::Main, "pathweave",
                            {in.File("recon"), folder + "/tracks.trk", "-m", in.File("phantom/mask.nii"), "1",
                             "7"});
       }},
      // The track file and the cross map go in place together or not at all: the larger track file fails
      // here, in its records or at its last bytes, once the cross map is whole.
      {"pathweave with a cross map", "Can not write ", true,
       [](const Inputs& in, const std::string& folder)
       {
         return RunToolMain(PathWeave::Main, "pathweave",
                            {in.File("recon"), folder + "/tracks.trk", "-m", in.File("phantom/mask.nii"), "1",
                             "7", "-cmap", "5", folder + "/cmap.nii"});
       }},
      // Tracks of a few steps from the voxels where two bundles cross: the cross map, of every voxel, is the
      // largest output, so that a cut falls in it while the track file fits.
      {"pathweave with a cross map larger than its few short tracks", "Can not write ", false,
       [](const Inputs& in, const std::string& folder)
       {
         return RunToolMain(PathWeave::Main, "pathweave",
                            {in.File("recon"), folder + "/tracks.trk", "-m", in.File("phantom/mask.nii"), "3",
                             "3.5", "-limit", "2", "-cmap", "0", folder + "/cmap.nii"});
       },
       "cmap.nii"},
      {"lobeforge", "Can not write to file ", false,
       [](const Inputs& in, const std::string& folder)
       {
         ScopedEnv env("DSI_PATH", in.File("phantom/dsi"));
         return RunToolMain(LobeForge::Main, "lobeforge",
                            {in.File("phantom/dwi.nii"), "61", "181", folder + "/recon"});
       }},
      {"lobeforge, with the raw data's information file", "Can not write to file ", false,
       [](const Inputs& in, const std::string& folder)
       {
         ScopedEnv env("DSI_PATH", in.File("tiny/dsi"));
         return RunToolMain(LobeForge::Main, "lobeforge", {in.File("tiny/dwi.nii"), "31", "181", folder + "/recon"});
       }},
      {"tensorforge", "Can not write file ", false,
       [](const Inputs& in, const std::string& folder)
       {
         return RunToolMain(TensorForge::Main, "tensorforge",
                            {in.File("phantom/dwi.nii"), folder + "/dti", "-gm", in.File("phantom/gradients.txt")});
       }},
      {"tensorforge, Analyze maps and their information file", "Can not write file ", false,
       [](const Inputs& in, const std::string& folder)
       {
         return RunToolMain(TensorForge::Main, "tensorforge",
                            {in.File("tiny/dwi.nii"), folder + "/dti", "-gm", in.File("tiny/gradients.txt"), "-ot",
                             "analyze", "-info", in.File("tiny/dwi.info")});
       }},
      {"make_phantom", "Cannot write file", false,
       [](const Inputs&, const std::string& folder)
       {
         return RunToolMain(FixtureCommands::MakePhantomMain, "make_phantom",
                            {folder, "-d", "16", "16", "8", "-g", "30"});
       }},
      // Volumes smaller than the reconstruction matrix, which is written after them.
      {"make_phantom, small volumes", "Cannot write file", false,
       [](const Inputs&, const std::string& folder)
       {
         return RunToolMain(FixtureCommands::MakePhantomMain, "make_phantom",
                            {folder, "-d", "4", "4", "2", "-g", "30"});
       }},
  };
  return cases;
}

// Regular files below a folder, by sub-folder ("" for the folder itself), with their sizes.
std::map<std::string, std::map<std::string, off_t>> FilesBelow(const std::string& folder,
                                                               const std::string& sub = "")
{
  std::map<std::string, std::map<std::string, off_t>> files;
  const std::string path = sub.empty() ? folder : folder + "/" + sub;
  for (const std::string& name : FolderEntries(path))
  {
    struct stat st;
    if (::stat((path + "/" + name).c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
    {
      for (const auto& [inner, names] : FilesBelow(folder, sub.empty() ? name : sub + "/" + name))
        files[inner] = names;
    }
    else
      files[sub][name] = st.st_size;
  }
  return files;
}

TEST(CutOutputTest, AToolThatRunsOutOfSpaceFailsAndLeavesItsEarlierOutputsAsTheyWere)
{
  const Inputs& in = SharedInputs();
  ASSERT_TRUE(in.ok) << "the inputs could not be made";
  for (const ToolCase& tool : ToolCases())
  {
    SCOPED_TRACE(tool.name);
    // A complete run names the outputs and gives the size of the largest.
    TempDir complete;
    const RunResult whole = tool.run(in, complete.Path());
    ASSERT_EQ(whole.code, 0) << whole.out << whole.err;
    const auto outputs = FilesBelow(complete.Path());
    std::set<off_t> sizes;
    for (const auto& [sub, names] : outputs)
      for (const auto& [name, size] : names)
        sizes.insert(size);
    ASSERT_FALSE(sizes.empty());
    const off_t largest = *sizes.rbegin();
    if (tool.trackOutput)
    {
      ASSERT_GT(size_t(largest), 2 * kStreamBuffer) << "the track output must outgrow the stream buffer";
    }
    if (tool.largest)
    {
      const auto top = outputs.find("");
      ASSERT_TRUE(top != outputs.end() && top->second.count(tool.largest) && top->second.at(tool.largest) == largest)
          << tool.largest << " must be the largest output";
    }

    struct Cut
    {
      std::string name;
      rlim_t limit;
    };
    std::vector<Cut> cuts = {{"in the middle of the largest output", rlim_t(largest / 2)}};
    for (off_t size : sizes)
    {
      if (size > 0)
        cuts.push_back({"at the last bytes of outputs of " + std::to_string(size) + " bytes", rlim_t(size - 1)});
    }
    for (const Cut& cut : cuts)
    {
      SCOPED_TRACE(cut.name);
      TempDir out;
      std::vector<std::unique_ptr<OldFiles>> old;
      std::map<std::string, std::vector<std::string>> entries; // what each folder holds
      for (const auto& [sub, names] : outputs)
      {
        const std::string folder = sub.empty() ? out.Path() : out.File(sub);
        ASSERT_TRUE(sub.empty() || ::mkdir(folder.c_str(), 0777) == 0);
        if (!sub.empty())
          entries[out.Path()].push_back(sub);
        std::vector<std::string> list;
        for (const auto& [name, size] : names)
          list.push_back(name);
        entries[folder].insert(entries[folder].end(), list.begin(), list.end());
        old.push_back(std::make_unique<OldFiles>(folder, list));
        ASSERT_TRUE(old.back()->AreWritten());
      }
      RunResult r;
      {
        const FileSizeLimit limit(cut.limit);
        ASSERT_TRUE(limit.IsSet());
        r = tool.run(in, out.Path());
      }
      EXPECT_NE(r.code, 0);
      EXPECT_NE(r.err.find(tool.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find(tool.message), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Wrote "), std::string::npos) << r.out;
      for (const auto& files : old)
        EXPECT_EQ("", files->Changes(true));
      // Nothing else, such as an unfinished file, is left beside them.
      for (auto& [folder, names] : entries)
      {
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, FolderEntries(folder)) << folder;
      }
    }
  }
}
} // namespace
