#pragma once

// Run log: appends one numbered, time-stamped entry per run, preceded by an "In folder" line
// whenever the working folder differs from the one the last entries were made in.
class MyLog
{
public:
  MyLog() = default;
  virtual ~MyLog() = default;

  // tag may be null: the entry is then numbered, continuing from the last entry in the file.
  static void WriteLog(const char* message, const char* logPath, const char* tag);
};
