#pragma once

#include <QString>

// Sends the program's debug and info lines to a log file, so that standard error carries only
// what a user must read (warnings and the run's own messages). Warnings and worse go to both.
class MessageLog
{
public:
  // Installs the handler for this process; the file is appended to (started afresh once it is
  // larger than kMaxBytes). False when the file cannot be opened: the lines then go to standard
  // error as before.
  static bool Install(const QString& path);
  // Restores Qt's own handler and closes the file.
  static void Uninstall();

  static const qint64 kMaxBytes = 4 * 1024 * 1024;
};
