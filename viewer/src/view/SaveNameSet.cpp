/*
 * Turns names into file paths for one batch of saves. A name is flattened to one path component,
 * joined to the absolute folder and numbered until none of its suffixes meets a path in the used
 * set, which then takes in the result. Results therefore depend on call order, and only the
 * free-path variant also looks at the disk.
 */
#include "SaveNameSet.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

QString SaveNameSet::ToFileName(const QString& name)
{
  QString s = name;
  s.replace(QLatin1Char('/'), QLatin1Char('_'));
  s.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return s;
}

QString SaveNameSet::MakePath(const QString& folder, const QString& name, const QString& suffix)
{
  return MakePath(folder, name, QStringList{suffix});
}

QString SaveNameSet::MakePath(const QString& folder, const QString& name, const QStringList& suffixes)
{
  const QString base = QDir(folder).absolutePath() + QLatin1Char('/') + ToFileName(name);
  auto taken = [&](const QString& stem)
  {
    for (const QString& suffix : suffixes)
      if (m_setUsed.contains(stem + suffix))
        return true;
    return false;
  };
  QString stem = base;
  // With ".hdr" and ".img", a used "a.img" alone moves both files to "a_2".
  for (int n = 2; taken(stem); ++n)
    stem = base + QLatin1Char('_') + QString::number(n);
  for (const QString& suffix : suffixes)
    m_setUsed.insert(stem + suffix);
  return stem + suffixes.value(0);
}

void SaveNameSet::Reserve(const QString& path)
{
  m_setUsed.insert(QDir::cleanPath(QDir(path).absolutePath()));
}

QString SaveNameSet::MakeFreePath(const QString& folder, const QString& name, const QStringList& suffixes)
{
  for (;;)
  {
    const QString path = MakePath(folder, name, suffixes);
    const QString stem = path.left(path.size() - suffixes.value(0).size());
    bool taken = false;
    for (const QString& suffix : suffixes)
      taken = taken || Occupied(stem + suffix);
    if (!taken)
      return path;
  }
}

bool SaveNameSet::Occupied(const QString& path)
{
  // lstat examines a link itself, where stat would follow it.
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
