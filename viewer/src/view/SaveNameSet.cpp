#include "SaveNameSet.h"

#include <QDir>

QString SaveNameSet::ToFileName(const QString& name)
{
  QString s = name;
  s.replace(QLatin1Char('/'), QLatin1Char('_'));
  s.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return s;
}

QString SaveNameSet::MakePath(const QString& folder, const QString& name, const QString& suffix)
{
  const QString base = QDir(folder).absolutePath() + QLatin1Char('/') + ToFileName(name);
  QString path = base + suffix;
  for (int n = 2; m_setUsed.contains(path); ++n)
    path = base + QLatin1Char('_') + QString::number(n) + suffix;
  m_setUsed.insert(path);
  return path;
}

void SaveNameSet::Reserve(const QString& path)
{
  m_setUsed.insert(QDir::cleanPath(QDir(path).absolutePath()));
}
