#pragma once

#include <nifti1_io.h>

#include <ctime>
#include <iosfwd>
#include <string>

class FileReplacementSet;
class ImageInfoParser;

// Raw-data naming, layout and progress display shared by the reconstruction tools.

// How the raw volumes lie: one file per volume (a series), or all in one file along dimension 4 or 5.
enum RawLayout
{
  RawSeries,
  RawMultiVolume4,
  RawMultiVolume5
};

// The layout a raw file's header shows: along dimension 4 when it holds more than one volume there, else
// along dimension 5 when the header has a fifth dimension of more than one; otherwise one volume of a series.
RawLayout GetRawLayout(const nifti_1_header& header);

// Resolves a raw data argument to an existing file: the name itself when it carries a NIfTI/Analyze
// extension, else the first existing name of prefix+number (zero-padded to width)+".nii"/".nii.gz"/".hdr",
// then prefix+".nii"/".nii.gz"/".hdr". Empty when none exists.
std::string get_valid_nifti_filename(const std::string& name, int number, int width);

// The name less its ".hdr"/".img"/".nii" (or ".nii.gz") extension; with strip_number also less its last
// width characters (the series number).
std::string get_nifti_prefix(const std::string& name, bool strip_number, int width);

// An output prefix as the reconstruction and tracking tools use it: "_" appended unless it already ends in
// "_" or "-".
std::string OutputPrefix(const std::string& given);

// An output type of the reconstruction tools ("-ot"): its name, the extension of the output names, and the
// NIfTI magic the outputs get (null: the raw header's).
struct ReconOutputType
{
  const char* name;
  const char* extension;
  const char* magic;
};

// The output type of that name: "analyze", "ni1", "nii" or "nii.gz"; null for any other name.
const ReconOutputType* FindOutputType(const std::string& name);

// "Time taken: hh:mm:ss" for the wall-clock time since start, without a line end; the reconstruction and
// tracking tools end with it.
std::string TimeTakenText(time_t start);

// The image-information file that goes with Analyze output: prefix less its last character (the "_" or
// "-" of the output names) + ".info", holding info's document with the orientation and slice order used.
// The file goes in place only when `files` is committed. False when it cannot be written; name receives the
// file name either way.
bool WriteOutputImageInfo(ImageInfoParser& info, const std::string& prefix, const float orientation[6],
                          int sliceOrder, std::string& name, FileReplacementSet& files);

// printf into a string, of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the percentage done/total over the previous one (five backspaces) on out and flushes it.
void progress(long long done, long long total, std::ostream& out);
