#include "CommandLineOptions.h"

#include "MyCmdParser.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const char* const kErrorMessages[] = {
    "",
    "velumine: -sc (--screen_capture), -op (--output_path) and -os (--output_scene) need a track or scene "
    "file to load.",
    "velumine: option %1 needs a value.",
};

// Errors in the form of the command line rather than in what it asks for.
bool IsUsageError(int error)
{
  return error == CMDLINE_NO_VALUE;
}

// The batch options, each with one value.
const char* const kValueOptions[][2] = {
    {"-sc", "--screen_capture"},
    {"-op", "--output_path"},
    {"-os", "--output_scene"},
};

const char* const kUsage[] = {
    "",
    "Usage: velumine [TRACK_DATA_FILE/SCENE_FILE] [OPTION(s)]...",
    "",
    "  -new, --new_instance",
    "           force openning a new velumine instance without checking if one exists",
    "  -sc, --screen_capture <filename>",
    "           capture the render window to a graphics file and quit the program",
    "  -h, --help",
    "           display this help",
    "",
};

// The parser's rule for a token that opens a switch group.
bool IsSwitchToken(const std::string& token)
{
  if (token.empty() || token[0] != '-')
    return false;
  const char c = token.size() > 1 ? token[1] : '\0';
  return !((c >= '0' && c <= '9') || c == '.');
}

QString Argument(const CMyCmdParser& parser, const char* shortName, const char* longName,
                 const char* defaultValue)
{
  return QString::fromLocal8Bit(parser.GetArgument(shortName, longName, 1, defaultValue).c_str());
}
} // namespace

CommandLineOptions ExtractCommandLineOptions(int argc, char** argv)
{
  CommandLineOptions options;
  CMyCmdParser parser(argc, argv);
  if (parser.HasSwitch("-h", "--help"))
  {
    options.bHelp = true;
    return options;
  }

  // Without its value a batch option would leave a window waiting for nobody.
  for (const auto& names : kValueOptions)
    if (parser.HasSwitch(names[0], names[1]) && parser.GetNumberOfArguments(names[0], names[1]) == 0)
    {
      options.nError = CMDLINE_NO_VALUE;
      options.strOption = parser.HasSwitch(names[0]) ? names[0] : names[1];
      return options;
    }

  std::vector<std::string> plain;
  parser.ExtractPureArguments(&plain, 7, "-h", "--help", 0, "-zoom", "--zoom", 1, "-viewpoint", "--viewpoint",
                              1, "-sc", "--screen_capture", 1, "-new", "--new_instance", 0, "-op",
                              "--output_path", 1, "-os", "--output_scene", 1);
  // Options this program does not know are ignored rather than taken for a file.
  std::vector<QString> files;
  for (const auto& token : plain)
    if (!IsSwitchToken(token))
      files.push_back(QString::fromLocal8Bit(token.c_str()));
  QString file;
  if (!files.empty())
  {
    file = files[0];
    // A launcher's process token, not a file.
    if (file.contains("-psn_0"))
      file = files.size() > 1 ? files[1] : QString();
  }
  if (!file.isEmpty())
    options.strFileName = QFileInfo(file).absoluteFilePath();

  const QString screenShot = Argument(parser, "-sc", "--screen_capture", "");
  const QString trackGroupPath = Argument(parser, "-op", "--output_path", "");
  const QString sceneFile = Argument(parser, "-os", "--output_scene", "");
  options.mapArgs["ScreenShotFile"] = screenShot;
  if (!trackGroupPath.trimmed().isEmpty())
    options.mapArgs["SaveTrackGroupPath"] = trackGroupPath;
  if (!sceneFile.trimmed().isEmpty())
    options.mapArgs["SaveSceneFile"] = sceneFile;

  // Batch work must run here, not be handed to a viewer that is already running.
  const bool batch = !screenShot.isEmpty() || options.mapArgs.contains("SaveTrackGroupPath") ||
                     options.mapArgs.contains("SaveSceneFile");
  options.bNewInstance = parser.HasSwitch("-new", "--new_instance") || batch;

  bool ok = false;
  const double zoom = Argument(parser, "-zoom", "--zoom", "0").toDouble(&ok);
  options.dZoom = ok && std::isfinite(zoom) && zoom > 0 ? zoom : 0;
  options.strViewPoint = Argument(parser, "-viewpoint", "--viewpoint", "");

  if (batch && options.strFileName.isEmpty())
    options.nError = CMDLINE_NO_FILE;
  return options;
}

QString CommandLineErrorMessage(const CommandLineOptions& options)
{
  const int count = int(sizeof(kErrorMessages) / sizeof(kErrorMessages[0]));
  if (options.nError < 0 || options.nError >= count)
    return QString("velumine: unknown command-line error %1.").arg(options.nError);
  QString text = kErrorMessages[options.nError];
  if (text.contains("%1"))
    text = text.arg(options.strOption);
  if (IsUsageError(options.nError))
    text += '\n' + QString(kUsage[1]);
  return text;
}

void ShowHelp()
{
  for (const char* line : kUsage)
    std::printf("%s\n", line);
  std::fflush(stdout);
}

bool IsUnattendedRun(const QVariantMap& args)
{
  return !args.value("ScreenShotFile").toString().isEmpty() || args.contains("SaveTrackGroupPath") ||
         args.contains("SaveSceneFile");
}
