#pragma once

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

// Settings of the widget tests live in a folder of their own, emptied at every call.
inline void UseWidgetTestSettings()
{
  static QTemporaryDir folder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
  QSettings settings;
  settings.clear();
  settings.sync();
}
