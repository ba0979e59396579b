/*
 * Writes each Qt message with its time to a log file, and passes warnings and worse on to the
 * handler that was there before. Install and Uninstall swap file and handler under the same mutex
 * that guards the writing.
 */
#include "MessageLog.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace
{
// The loading and actor threads write debug lines too.
QMutex g_mutex;
QFile* g_file = nullptr;
QtMessageHandler g_previous = nullptr;

void WriteMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
  {
    QMutexLocker lock(&g_mutex);
    if (g_file)
    {
      const QByteArray line =
          (QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + text + QLatin1Char('\n'))
              .toLocal8Bit();
      g_file->write(line);
      // Flushed per line, so that the last lines before a crash are in the file.
      g_file->flush();
    }
  }
  if (type == QtDebugMsg || type == QtInfoMsg)
    return;
  if (g_previous)
    g_previous(type, context, text);
  else
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
} // namespace

bool MessageLog::Install(const QString& path)
{
  QMutexLocker lock(&g_mutex);
  if (g_file)
    return true;
  auto* file = new QFile(path);
  // A missing file has size 0, so the append creates it; one of 5 MiB exceeds the 4 MiB limit and
  // is emptied.
  const QIODevice::OpenMode mode =
      file->size() > kMaxBytes ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append;
  if (!file->open(mode | QIODevice::Text))
  {
    delete file;
    return false;
  }
  g_file = file;
  g_previous = qInstallMessageHandler(&WriteMessage);
  return true;
}

void MessageLog::Uninstall()
{
  QMutexLocker lock(&g_mutex);
  if (!g_file)
    return;
  qInstallMessageHandler(g_previous);
  g_previous = nullptr;
  delete g_file;
  g_file = nullptr;
}
