#pragma once

#include <iosfwd>
#include <string>

// strandwarp: carries every track of a track file from the space of the volume the tracks were
// computed on (source) into the space of another volume (reference), through a registration matrix
// from source to reference given as an FSL matrix, a tkregister register file or an LTA file.
//
// Matrices are 4x4 float, row-major, acting on column vectors (x, y, z, 1).

// The FSL matrix equivalent to the tkregister matrix R; out may be R.
void tkreg2fsl(float out[4][4], const float R[4][4], const int* nS, const float* sS, const float MS[4][4],
               const int* nR, const float* sR, const float MR[4][4]);
// The FSL matrix equivalent to the LTA matrix L of the given type (0 voxel to voxel, else RAS to RAS);
// out may be L.
void lta2fsl(float out[4][4], const float L[4][4], int type, const int* nS, const float* sS,
             const float MS[4][4], const int* nR, const float* sR, const float MR[4][4]);
// The tkregister voxel-to-RAS matrix of a volume of dimensions n and voxel sizes s.
void get_tkreg(float out[4][4], const int* n, const float* s);
// diag(sR, 1) * L * diag(1 / sS, 1); the other arguments are not used.
void lta2fsl_test(float out[4][4], const float L[4][4], int type, const int* nS, const float* sS,
                  const float MS[4][4], const int* nR, const float* sR, const float MR[4][4]);
void copy_matrix(float dst[4][4], const float src[4][4]);
// The label, ": ", then the rows, each value followed by two blanks, and an empty line. A null label
// puts the stream into its failed state instead.
void print_mat(const float m[4][4], const char* label, std::ostream& out);

class StrandWarp
{
public:
  enum RegistrationKind
  {
    RegistrationFSL,
    RegistrationTkRegister,
    RegistrationLTA
  };

  struct Options
  {
    std::string input;
    std::string output;
    std::string sourceVolume;
    std::string referenceVolume;
    std::string registrationFile;
    std::string registrationType; // "tkregister"/"tkreg", "lta"; anything else is FSL
    bool ras = false;             // carry the result on into the reference volume's world coordinates
    bool invert = false;          // invert the final matrix
  };

  // ParseCommandLine's result when the run should go on; any other value is the exit code.
  static const int kProceed = -1;

  static int ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out, std::ostream& err);
  // The whole pass; returns the exit code.
  static int Run(const Options& options, std::ostream& out, std::ostream& err);
  // ParseCommandLine then Run.
  static int Main(int argc, char** argv, std::ostream& out, std::ostream& err);

  static void ShowHelp(std::ostream& out);
  static RegistrationKind KindOf(const std::string& registrationType);

  // Reads the matrix rows of a registration file into F: a row is a line of at least four tokens that
  // each begin with a digit or '-'; later lines after four rows are not read. The LTA type is the
  // integer after "=" on the first line whose first word is "type" (a "#" comment after it is
  // ignored); without such a line, a line of fewer tokens whose third token is an integer sets
  // ltaType while it is still negative. Returns the number of rows read (0 to 4), or -1 when the file
  // cannot be opened.
  static int ReadRegistrationFile(const char* path, float F[4][4], int* ltaType);

  // The name a volume header is read from: "x.img" is read as "x.hdr".
  static std::string HeaderFileName(const std::string& volume);
};
