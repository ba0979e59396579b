#pragma once

#include "FileReplacement.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole text, as UTF-8, in place of the file at path; a failed write leaves that file as it was.
inline bool WriteTextFile(const QString& path, const QString& text)
{
  const QByteArray bytes = text.toUtf8();
  return FileReplacement::WriteFile(QFile::encodeName(path).toStdString(), bytes.constData(),
                                    size_t(bytes.size()));
}
