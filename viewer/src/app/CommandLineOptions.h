#pragma once

#include <QString>
#include <QVariantMap>

// Result codes of reading the viewer's command line; CommandLineErrorMessage gives their texts.
enum CommandLineError
{
  CMDLINE_OK = 0,
  CMDLINE_NO_FILE,  // "-sc", "-op" or "-os" without a file: the run would have nothing to do
  CMDLINE_NO_VALUE, // "-sc", "-op" or "-os" without its value: strOption names it
};

// What the viewer's command line asks for. Read without a QApplication, so that "-h" and the
// refusals work without a display.
struct CommandLineOptions
{
  bool bHelp = false;
  // The file argument, absolute; empty when there is none.
  QString strFileName;
  // "-new", or a batch option that must run in this process ("-sc", "-op", "-os").
  bool bNewInstance = false;
  // Above 0, or 0 when absent or not a usable factor.
  double dZoom = 0;
  QString strViewPoint;
  // "ScreenShotFile" (always), "SaveTrackGroupPath" and "SaveSceneFile" (when not blank).
  QVariantMap mapArgs;
  int nError = CMDLINE_OK;
  // The option an error is about, as given.
  QString strOption;
};

CommandLineOptions ExtractCommandLineOptions(int argc, char** argv);

// A run that nobody watches: a capture ("ScreenShotFile" not empty) or a save ("SaveTrackGroupPath",
// "SaveSceneFile"). Such a run shows no box and asks nothing of the network.
bool IsUnattendedRun(const QVariantMap& args);

// The text of an error code, filled with the option it is about where it names one; a usage error
// ends with the usage line.
QString CommandLineErrorMessage(const CommandLineOptions& options);

// Writes the usage text to standard output.
void ShowHelp();
