#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The files of one save-all pass into one folder, named after scene objects. Names come from users,
// scene files, peers and file names, so each becomes exactly one file-name component; and since
// names need not be unique (copies keep their name), a name met again gets "_2", "_3", ... before
// its suffix instead of overwriting the file written a moment before.
class SaveNameSet
{
public:
  // The name as one file-name component: '/' and '\\' become '_'.
  static QString ToFileName(const QString& name);

  // The absolute folder + "/" + the name's component + suffix, made unique within this pass, and
  // remembered.
  QString MakePath(const QString& folder, const QString& name, const QString& suffix);
  // The same for a file that goes with others of its name (an Analyze ".hdr" with its ".img"): the
  // name is made unique for every suffix at once, and all are remembered; the path with the first one.
  QString MakePath(const QString& folder, const QString& name, const QStringList& suffixes);
  // The same, also clear of everything already in the folder, a link that leads nowhere too: for a pass
  // that must not replace a file it did not write.
  QString MakeFreePath(const QString& folder, const QString& name, const QStringList& suffixes);
  // A path written in this pass for another reason (an object's own file): later names avoid it.
  void Reserve(const QString& path);

  // Whether anything is at the path, a link that leads nowhere too.
  static bool Occupied(const QString& path);

private:
  QSet<QString> m_setUsed;
};
