#pragma once

// Command-line pieces that the reconstruction and tracking tools share: the switch table handed to the
// parser, and the image-orientation options (-iop, -info or a default image-information file, and the
// plane switches -sag/-cor/-axial). The messages stay each tool's own: the orientation steps report
// through a callback of the tool.

#include "MyCmdParser.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class ImageInfoParser;
class NiftiIO;

// The result of a tool's step after which the run goes on (any other value is the exit status).
const int kToolContinue = -1;

// One switch of a tool's table: its short and long name, and how many of the tokens after it it takes away
// from the positional arguments.
struct ToolSwitch
{
  const char* shortName;
  const char* longName;
  int max;
};

namespace tool_command_line_detail
{
template <size_t N, size_t... I>
std::string Extract(const CMyCmdParser& parser, const ToolSwitch (&table)[N], std::vector<std::string>* out,
                    std::index_sequence<I...>)
{
  auto triples = std::tuple_cat(std::make_tuple(table[I].shortName, table[I].longName, table[I].max)...);
  return std::apply([&](auto... values)
                    { return parser.ExtractPureArguments(out, static_cast<int>(N), values...); },
                    triples);
}
} // namespace tool_command_line_detail

// CMyCmdParser::ExtractPureArguments with every switch of the table, in table order: the positional
// arguments into out; returns the first switch the table does not name, or "".
template <size_t N>
std::string ExtractPureArguments(const CMyCmdParser& parser, const ToolSwitch (&table)[N],
                                 std::vector<std::string>* out)
{
  return tool_command_line_detail::Extract(parser, table, out, std::make_index_sequence<N>());
}

// Which usage lines of the image-orientation options a tool prints.
enum OrientationUsage
{
  OrientationUsageReconstruction, // the lead-in, -info, -iop, the plane switches and the closing line
  OrientationUsageInfoAndIop,     // -info and -iop only
};

// Writes those usage lines, one a line, as the tools' help texts hold them.
void ShowOrientationUsage(std::ostream& out, OrientationUsage which);

// A tool's help text: its head lines, the orientation options' lines, its tail lines; then flushed.
template <size_t H, size_t T>
void ShowUsage(std::ostream& out, const char* const (&head)[H], OrientationUsage which,
               const char* const (&tail)[T])
{
  for (const char* line : head)
    out << line << "\n";
  ShowOrientationUsage(out, which);
  for (const char* line : tail)
    out << line << "\n";
  out.flush();
}

// What the orientation options may have to say; each tool words and routes these its own way.
enum OrientationMessage
{
  OrientationIopMissingArgument,  // -iop given with an empty first argument
  OrientationInfoMissingArgument, // -info given with an empty argument
  OrientationNoInfoFile,          // the default image-information file does not exist (a notice)
  OrientationCannotReadInfo,      // the image-information file gives no orientation
  OrientationCannotLoadIop,       // the orientation file named by -iop cannot be read
};

// Prints the message (the value is the file name concerned, or empty) and returns the exit status, or
// kToolContinue when the run goes on after it.
using OrientationReport = std::function<int(OrientationMessage message, const std::string& value)>;

// The image-information file: the -info argument, else defaultFile when it exists (an empty defaultFile:
// none). A chosen file is opened into info and gives the orientation (row then column cosines) and the
// slice order. First of all, -iop when given must have a first argument. Returns kToolContinue or the
// status the report gave.
int ReadOrientationInfoFile(const CMyCmdParser& parser, const std::string& defaultFile, ImageInfoParser& info,
                            float orientation[6], int& sliceOrder, const OrientationReport& report);

// -sag, else -cor, sets the sagittal or coronal orientation; with axialSwitch, -axial then sets the axial
// one.
void ApplyPlaneSwitches(const CMyCmdParser& parser, bool axialSwitch, float orientation[6]);

// -iop: six or more arguments replace the six values (an empty argument keeps its value when emptyKeeps,
// else reads as 0); fewer name an orientation file, read with ImageOrientation::LoadImageOrientation.
// Returns kToolContinue or the status the report gave.
int ApplyIopOption(const CMyCmdParser& parser, bool emptyKeeps, float orientation[6],
                   const OrientationReport& report);

// How a tool takes the image-orientation options.
struct OrientationOptions
{
  std::string defaultInfoFile; // read when -info is not given and it exists; empty: none
  bool planeSwitches = false;  // -sag and -cor
  bool axialSwitch = false;    // with planeSwitches, -axial too
  bool sliceOrderSwitch =
      false;                  // -sorder: a negative value reverses the slice order, any other keeps it normal
  bool emptyIopKeeps = false; // an empty -iop value keeps the value in its place (else it reads as 0)
};

// The image-orientation options, in this order: the image-information file (ReadOrientationInfoFile, the
// document read stays in info), the plane switches, -sorder and -iop (ApplyIopOption). orientation and
// sliceOrder start as the tool found them (the image header's or the defaults). Returns kToolContinue or
// the status the report gave.
int ReadOrientation(const CMyCmdParser& parser, const OrientationOptions& options, ImageInfoParser& info,
                    float orientation[6], int& sliceOrder, const OrientationReport& report);

// The orientation of a reconstruction tool's raw data: the header's when raw has one, else the default
// image-information file infoPrefix + ".info" when it exists; then -info, the plane switches (-axial too
// with axialSwitch) and -iop, whose empty values keep their place (ReadOrientation).
int ReadRawOrientation(const CMyCmdParser& parser, NiftiIO& raw, const std::string& infoPrefix,
                       bool axialSwitch, ImageInfoParser& info, float orientation[6], int& sliceOrder,
                       const OrientationReport& report);
