#pragma once

#include <string>

// Raw-data naming and progress display shared by the reconstruction tools.

// Resolves a raw data argument to an existing file: the name itself when it carries a NIfTI/Analyze
// extension, else the first existing name of prefix+number (zero-padded to width)+".nii"/".nii.gz"/".hdr",
// then prefix+".nii"/".nii.gz"/".hdr". Empty when none exists.
std::string get_valid_nifti_filename(const std::string& name, int number, int width);

// The name less its ".hdr"/".img"/".nii" (or ".nii.gz") extension; with strip_number also less its last
// width characters (the series number).
std::string get_nifti_prefix(const std::string& name, bool strip_number, int width);

// Prints the percentage done/total over the previous one (five backspaces) and flushes standard output.
void progress(long long done, long long total);
