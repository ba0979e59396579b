// Ahead of the volume headers, whose DT_ macros clash with its names.
#include <dirent.h>

#include "SceneWriter.h"

#include "ImageData.h"
#include "LookUpTable.h"
#include "ROI.h"
#include "SaveNameSet.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackView.h"
#include "XMLNode.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVariant>

#include <vtkCamera.h>
#include <vtkFollower.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How the text of a tag ends. The two empty endings mean the same to an XML parser, as do the two
// open ones; only the spacing differs. After Open or OpenBlank the caller must add the matching
// CloseTag.
enum class End
{
  Empty,      // " />"
  EmptyTight, // "/>"
  Open,       // ">"
  OpenBlank   // " >"
};

// One attribute of a tag. The name is a bare pointer that must outlive the call, which literals
// do; the value is held unescaped, since Tag escapes it.
struct Attr
{
  const char* name;
  QString value;
};

// Makes any text fit between the double quotes of an attribute. Each character is looked at once,
// so the ampersands that the replacements bring in are not escaped again. Values must come in raw:
// text that was escaped before would be escaped twice.
QString Escape(const QString& text)
{
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
  {
    switch (c.unicode())
    {
    case '&':
      out += QLatin1String("&amp;");
      break;
    case '<':
      out += QLatin1String("&lt;");
      break;
    case '>':
      out += QLatin1String("&gt;");
      break;
    case '"':
      out += QLatin1String("&quot;");
      break;
    case '\'':
      out += QLatin1String("&apos;");
      break;
    // Kept through the parser's attribute normalisation.
    case '\t':
      out += QLatin1String("&#9;");
      break;
    case '\n':
      out += QLatin1String("&#10;");
      break;
    case '\r':
      out += QLatin1String("&#13;");
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The "%g" form with "." whatever the process locale, in the fewest significant digits from six on that
// the reader turns back into the value held: a range that ends at a file's extreme value must still take
// in the tracks there when the scene is opened again.
template <typename T> QString RoundTrip(T v, int mostDigits)
{
  // Six digits are tried first and kept if they read back as v. For example 1234567 first gives
  // 1.23457e+06, which reads back as 1234570, so the loop goes to seven digits and gets 1234567.
  // The comparison is made in T, after the reader's own conversion. An infinite or not-a-number
  // value never equals its text in a useful way and leaves the loop at once.
  QString text = QString::number(double(v), 'g', 6);
  for (int digits = 7;
       digits <= mostDigits && std::isfinite(v) && T(XMLNode::toDouble(text.toStdString())) != v; ++digits)
    text = QString::number(double(v), 'g', digits);
  return text;
}
// Seventeen significant digits are enough to restore any double, so the loop in RoundTrip ends
// with an exact text at the latest there.
QString Real(double v)
{
  return RoundTrip(v, 17);
}
// Nine digits restore any float. The separate overload matters: 0.1f is written as 0.1, whereas
// widened to double first it would need 0.10000000149011612 to read back equal.
QString Real(float v)
{
  return RoundTrip(v, 9);
}
QString Int(long long v)
{
  return QString::number(v);
}
QString Flag(bool b)
{
  return b ? QStringLiteral("1") : QStringLiteral("0");
}
// For a colour component from 0 to 1. The product is cut off, not rounded: 0.5 gives 127.5 and is
// stored as 127, while 1 gives 255.
QString Byte(double v)
{
  return QString::number(int(v * 255));
}

// Builds one whole line, indented by one tab per level, with the attributes in the order given.
// Values pass through Escape, but the element and attribute names go in as they are and must be
// valid XML names.
QString Tag(int level, const char* name, std::initializer_list<Attr> attrs, End end = End::Empty)
{
  QString line(level, QLatin1Char('\t'));
  line += QLatin1Char('<');
  line += QLatin1String(name);
  for (const Attr& a : attrs)
  {
    line += QLatin1Char(' ');
    line += QLatin1String(a.name);
    line += QLatin1String("=\"");
    line += Escape(a.value);
    line += QLatin1Char('"');
  }
  switch (end)
  {
  case End::Empty:
    line += QLatin1String(" />");
    break;
  case End::EmptyTight:
    line += QLatin1String("/>");
    break;
  case End::Open:
    line += QLatin1Char('>');
    break;
  case End::OpenBlank:
    line += QLatin1String(" >");
    break;
  }
  return line;
}

// For elements without attributes. Nothing keeps track of nesting, so whoever opens an element
// must close it with the same name and level, on every path through the function.
QString OpenTag(int level, const char* name)
{
  return QString(level, QLatin1Char('\t')) + QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>');
}

QString CloseTag(int level, const char* name)
{
  return QString(level, QLatin1Char('\t')) + QLatin1String("</") + QLatin1String(name) + QLatin1Char('>');
}

// Relative to the folder from the texts alone; a relative path stays as it is.
QString RelativePath(const QString& path, const QString& folder)
{
  // Neither path has to exist and links are not followed: /data/a/x.nii seen from /data/scenes
  // becomes ../a/x.nii. An empty path counts as relative, so an object without a file gets an
  // empty relative path too.
  QString rel = QDir::isRelativePath(path) ? path : QDir(folder).relativeFilePath(path);
  rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return rel;
}

// A volume held as ".nii" that is gone is looked for compressed.
QString WithGzRule(const QString& path)
{
  // Only the text after the last dot counts as the suffix, so t1.nii.gz is never extended again.
  // The compressed name is returned without looking whether it exists; a caller that needs the
  // file must test for it, as CopyFiles does.
  if (!path.isEmpty() && !QFileInfo::exists(path) && QFileInfo(path).suffix() == QLatin1String("nii"))
    return path + QLatin1String(".gz");
  return path;
}

// The same file under two names: equal paths, or a link or a hard link to it.
bool SameFile(const QString& a, const QString& b)
{
  // This comparison needs no file on disk, so it also holds for two spellings of a path that does
  // not exist. The later tests ask the file system.
  if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath()))
    return true;
  // The canonical path is empty for a missing file. Without the test for that, two different
  // missing files would count as the same.
  const QString canonical = QFileInfo(a).canonicalFilePath();
  if (!canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath())
    return true;
  // Hard links have different canonical paths but share device and inode. Both numbers are
  // compared, since an inode number is unique only within its device.
  struct stat sa, sb;
  return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A data file's name split for renaming: the stem, and the suffixes of the files that go by that stem
// (its own first; an Analyze header or image with the other half of its pair, as it is found beside it).
struct FileName
{
  QString stem;
  // Holds at least one entry. The first is the file's own suffix with its dot, or an empty string
  // when the name has none; CopyFiles cuts its length off the full path to get the stem.
  QStringList suffixes;
};

// Finds the dot where the stem ends, then looks beside the file for the other half of an Analyze
// pair. Only that search touches the disk; the rest works on the name alone.
FileName SplitFileName(const QString& path)
{
  const QString name = QFileInfo(path).fileName();
  const QString lower = name.toLower();
  int dot = name.lastIndexOf(QLatin1Char('.'));
  // All three compound suffixes are 7 characters long. In brain.nii.gz, 12 characters, the split
  // moves from the last dot at 9 to the one at 5, giving the stem brain. A name that is nothing
  // but such a suffix is left to the last dot, so that its stem is not empty.
  for (const char* compound : {".nii.gz", ".hdr.gz", ".img.gz"})
    if (lower.endsWith(QLatin1String(compound)) && lower.size() > 7)
      dot = name.size() - 7;
  FileName out;
  // With no dot, or only a leading one, the whole name is the stem and the suffix is empty. A
  // hidden file thus keeps its name.
  out.stem = dot > 0 ? name.left(dot) : name;
  out.suffixes << (dot > 0 ? name.mid(dot) : QString());
  const QString kind = lower.mid(dot + 1, 3);
  // The suffix must be exactly hdr or img, or one of them followed by .gz: something like .hdrx
  // has the right three letters but fails the length test, and its rest is not .gz.
  if (dot > 0 && (kind == QLatin1String("hdr") || kind == QLatin1String("img")) &&
      (lower.size() == dot + 4 || lower.mid(dot + 4) == QLatin1String(".gz")))
  {
    // The other half in the case of this one: "a.HDR" goes with "a.IMG".
    QString other = kind == QLatin1String("hdr") ? QStringLiteral("img") : QStringLiteral("hdr");
    if (name.mid(dot + 1, 3) == name.mid(dot + 1, 3).toUpper())
      other = other.toUpper();
    const QString folder = QFileInfo(path).path() + QLatin1Char('/') + out.stem;
    const QString plain = QLatin1Char('.') + other;
    // Tries the other half with the same compression first, then plain, then compressed, and takes
    // the first that exists. For a.hdr.gz that is a.img.gz, then a.img. When none exists, the file
    // is copied alone.
    for (const QString& suffix : {plain + name.mid(dot + 4), plain, plain + QLatin1String(".gz")})
      if (QFileInfo::exists(folder + suffix))
      {
        out.suffixes << suffix;
        break;
      }
  }
  return out;
}

// Copies beside the target under a temporary name, then renames it over the target in one step.
bool CopyFileInto(const QString& source, const QString& target)
{
  QFile in(source);
  // The temporary file must be in the target's own folder, because rename cannot move a file from
  // one file system to another.
  QTemporaryFile out(QFileInfo(target).path() + QLatin1String("/.velumine_copy_XXXXXX"));
  if (!in.open(QIODevice::ReadOnly) || !out.open())
    return false;
  bool ok = true;
  QByteArray block;
  // Reads blocks of 1 MiB. An empty block means the end of the file or a read error; the loop
  // cannot tell them apart, so the error state is asked afterwards.
  while (ok && !(block = in.read(1 << 20)).isEmpty())
    ok = out.write(block) == block.size();
  // The flush belongs to the result: written data may still sit in the buffer, and a full disk
  // would show only now.
  ok = ok && in.error() == QFile::NoError && out.flush();
  // A temporary file starts out readable by its owner only; the copy takes over the permissions of
  // the source instead.
  out.setPermissions(in.permissions());
  out.close();
  // On any failure the function returns with automatic removal still on, so the partial copy goes
  // when the temporary file object is destroyed and an existing target stays untouched.
  if (!ok ||
      ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
    return false;
  // After the rename the temporary name no longer exists, so the destructor has nothing to remove.
  out.setAutoRemove(false);
  return true;
}

// Any operator other than "or" and "not" is written as "and".
const char* OperatorWord(int op)
{
  switch (op)
  {
  case TrackFilterOperatorOr:
    return "or";
  case TrackFilterOperatorNot:
    return "not";
  default:
    return "and";
  }
}

// The word stored for an ROI's kind, or null for a kind that scenes cannot hold. WrittenROIs drops
// the null ones, which is why WriteROIs uses the word without a test. A kind added here also needs
// its own case in WriteROIs, or only its common settings are stored.
const char* TypeWord(int type)
{
  switch (type)
  {
  case ROITypeFromImage:
    return "FromImage";
  case ROITypeSphere:
    return "Sphere";
  case ROITypeDisk:
    return "Disk";
  case ROITypeHandDraw:
    return "HandDraw";
  case ROITypeFromSegmentation:
    return "FromSegmentation";
  default:
    return nullptr;
  }
}

// ---- The private folder of unsaved masks

std::string& CleanupPrefix()
{
  static std::string prefix; // folder + "/roi_<pid>_"
  return prefix;
}

// Removes this process's masks at a normal exit; a crash leaves them for the autosave.
void RemoveOwnMasks()
{
  // Runs as an exit handler, possibly after the application object is gone, and so keeps to the
  // standard library and system calls. An empty prefix has no slash and ends it at once.
  const std::string& prefix = CleanupPrefix();
  const size_t slash = prefix.rfind('/');
  if (slash == std::string::npos)
    return;
  const std::string folder = prefix.substr(0, slash);
  const std::string stem = prefix.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return;
  std::vector<std::string> names;
  // The stem ends in an underscore, which keeps process 123 from matching the files of process
  // 1234.
  while (dirent* e = ::readdir(dir))
    if (std::string(e->d_name).compare(0, stem.size(), stem) == 0)
      names.emplace_back(e->d_name);
  ::closedir(dir);
  // The files are removed only after the listing is complete and closed, so the folder does not
  // change while it is being read.
  for (const std::string& n : names)
    ::unlink((folder + "/" + n).c_str());
}

// A folder of this user only: made 0700 when missing; an existing one must be a real folder (not a
// link) owned by the user, and loses any access of others.
bool EnsurePrivateFolder(const QString& path)
{
  // A folder that exists already is no failure yet; the checks below decide whether it may be
  // used. The mode given to mkdir applies only to a folder made by this call.
  const QByteArray p = QFile::encodeName(path);
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st;
  // lstat looks at the entry itself. With stat, a link to a folder would pass as a folder.
  if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  // The mask 077 picks the rights of group and others. A folder with 0755 leaves 055 and is set to
  // 0700; one with 0700 leaves 0 and is not changed.
  if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
    return false;
  return true;
}

// The number of a view among the views that wrote masks in this process.
int WindowNumber(TrackView* view)
{
  // The number is kept as a property on the view, so it stays the same for as long as the view
  // exists and is not given out again in this process. It is part of the mask file names, where it
  // keeps apart ROIs of different views that have the same ID.
  static int next = 1;
  const char* key = "velumineSceneWindow";
  QVariant v = view->property(key);
  if (!v.isValid())
  {
    v = next++;
    view->setProperty(key, v);
  }
  return v.toInt();
}

// Content of the mask last written to each file, so an unchanged mask is not written again.
QHash<QString, QByteArray>& WrittenMaskDigests()
{
  // Keyed by file path and kept for the life of the process. An entry says only what was written
  // last; SaveUnsavedMask also checks that the file is still there.
  static QHash<QString, QByteArray> digests;
  return digests;
}

// Where the unsaved masks live, whether or not the folder is there yet.
QString UnsavedMaskFolderPath()
{
  return QDir::homePath() + QLatin1String("/.velumine/unsaved_rois");
}
} // namespace

SceneWriter::SceneWriter(TrackView* view) : m_pView(view) {}

// ---------------------------------------------------------------- Public operations

bool SceneWriter::WriteWholeScene(const QString& scenePath, bool copyFiles)
{
  // Builds the lines in memory, optionally copies the data files beside the scene, and writes the
  // scene file last. The result tells only whether the scene file was written; data files that
  // could not be copied are in m_listNotCopied and do not turn it to false.
  if (!m_pView)
    return false;
  const QString folder = QFileInfo(scenePath).absolutePath();
  // What an earlier call left must go before building, since Named looks every path up in this
  // map.
  m_mapExported.clear();
  m_listNotCopied.clear();
  const QStringList files = WriteSceneItems(folder, false);
  if (copyFiles)
  {
    // Built again to name the copies: the export shows what was exported wherever it is opened, also
    // where the originals still are and have changed since.
    m_mapExported = CopyFiles(files, scenePath);
    // With nothing copied, the lines of the first build are still right. A second build replaces
    // them entirely, because WriteHeader empties the list. Unsaved masks get the same path in both
    // builds, so they are found in the map under the name that the first build returned.
    if (!m_mapExported.isEmpty())
      WriteSceneItems(folder, false);
    // Emptied again so that later calls name the original files, not the copies of this export.
    m_mapExported.clear();
  }
  return FlushBuffer(scenePath);
}

// The same scene as lines in memory. Nothing is copied, and as there is no scene file, relative
// paths are taken from the current folder. A null view gives an empty list.
void SceneWriter::WriteWholeScene(QStringList& lines, bool embedMasks)
{
  if (!m_pView)
  {
    lines.clear();
    return;
  }
  m_mapExported.clear();
  WriteSceneItems(QDir::currentPath(), embedMasks);
  lines = m_listLines;
}

QString SceneWriter::GetUnsavedMaskFolder()
{
  const QString folder = UnsavedMaskFolderPath();
  const QString base = QFileInfo(folder).path();
  // The parent is made with ordinary permissions; only the last folder is made private, by
  // EnsurePrivateFolder. An empty result means that there is no usable folder, and SaveUnsavedMask
  // then writes nothing.
  if (!QFileInfo(base).isDir() && !QDir().mkpath(base))
    return QString();
  if (!EnsurePrivateFolder(folder))
    return QString();
  return folder;
}

// Compares cleaned path texts only, so the file may be gone already and links are not resolved.
// The file must be directly in the folder; one in a subfolder does not count.
bool SceneWriter::IsUnsavedMaskFile(const QString& path)
{
  if (path.isEmpty())
    return false;
  const QString folder = UnsavedMaskFolderPath();
  return QDir::cleanPath(QFileInfo(path).absolutePath()) == QDir::cleanPath(folder);
}

// Works in two steps: first it picks the masks that no running process owns, then it removes those
// whose names do not occur in any of the given scenes. The caller therefore has to pass every
// scene that may still need its masks.
void SceneWriter::RemoveStaleUnsavedMasks(const QStringList& scenes)
{
  const QDir folder(UnsavedMaskFolderPath());
  const qint64 self = QCoreApplication::applicationPid();
  QStringList stale;
  for (const QString& name :
       folder.entryList({QStringLiteral("roi_*"), QStringLiteral("unrecovered_*")}, QDir::Files))
  {
    // Those of a scene that could not be recovered stay while it names them.
    if (name.startsWith(QLatin1String("unrecovered_")))
    {
      // These names carry no process number, so only the text of the scenes decides about them.
      stale << name;
      continue;
    }
    // "roi_<pid>_<window>_<id>.nii"
    bool ok = false;
    // For roi_4321_1_7.nii the section after the first underscore is 4321.
    const qint64 pid = name.section(QLatin1Char('_'), 1, 1).toLongLong(&ok);
    // Files with an unreadable number are left alone, as are this process's own. Zero and negative
    // numbers must not reach kill, which takes them as groups of processes.
    if (!ok || pid <= 0 || pid == self)
      continue;
    // A running process (also one of another user's, EPERM) still writes and names its own masks.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
      continue;
    stale << name;
  }
  if (stale.isEmpty())
    return;
  QByteArray text;
  for (const QString& scene : scenes)
  {
    QFile file(scene);
    if (file.open(QIODevice::ReadOnly))
      text += file.readAll();
  }
  // The name is searched as plain bytes in the joined text of all scenes, without parsing them. A
  // match anywhere, also by chance, keeps the file.
  for (const QString& name : stale)
    if (!text.contains(name.toUtf8()))
      QFile::remove(folder.filePath(name));
}

// The path relative to the folder of the first track file, the third place that SceneReader looks
// in. During an export that folder is the one of the exported track file, so path must have gone
// through Named already. Without a view or document the path comes back unchanged.
QString SceneWriter::GetRPath2(const QString& path) const
{
  TrackDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  if (!doc)
    return path;
  return RelativePath(path, QFileInfo(Named(doc->GetTrackFileName(0))).absolutePath());
}

// Outside an export the map is empty and each path stands for itself; within one, so does a file
// that was not copied. The keys are the paths as the objects hold them, so WithGzRule must be
// applied after this lookup, not before.
QString SceneWriter::Named(const QString& held) const
{
  return m_mapExported.value(held, held);
}

// ---------------------------------------------------------------- Building

QStringList SceneWriter::WriteSceneItems(const QString& sceneFolder, bool embedMasks)
{
  QStringList files;
  // Must be settled before anything is written: WriteTracks leaves out filters on ROIs that are
  // not in the set, and WriteCoordinate stores positions in the list.
  m_listWrittenROIs = WrittenROIs();
  m_setWrittenROIs.clear();
  for (const ROI* roi : m_listWrittenROIs)
    m_setWrittenROIs.insert(roi);
  const QList<TrackGroup*> groups = OrderedTrackGroups();

  // Has to come first, since it empties the line list.
  WriteHeader();
  files += WriteTrackFiles(sceneFolder);
  files += WriteImages(sceneFolder);
  files += WriteSegmentations(sceneFolder);
  files += WriteROIs(m_listWrittenROIs, sceneFolder, embedMasks);
  WriteTracks(groups);
  WriteLookUpTable();
  WriteCoordinate();
  WriteCamera();
  WriteMisc();
  WriteFooter();
  return files;
}

// Keeps the view's order. The current ROI and the landmarks are stored as positions in this list,
// so they count only the ROIs that are written.
QList<ROI*> SceneWriter::WrittenROIs() const
{
  QList<ROI*> out;
  for (ROI* roi : m_pView->GetROIs())
  {
    if (TypeWord(roi->GetType()))
      out << roi;
    else
      qDebug() << "Scene: ROI" << roi->GetName() << "of kind" << roi->GetType() << "left out";
  }
  return out;
}

// Sorts the groups so that one used by another's filter comes before it, as WriteTracks requires;
// mean-track groups are left out. If A filters on B and B on C, then A B C becomes B A C, then C B
// A. Groups without such filters keep their order unless one is moved ahead of them.
QList<TrackGroup*> SceneWriter::OrderedTrackGroups() const
{
  QList<TrackGroup*> groups;
  for (TrackGroup* tg : m_pView->GetTrackGroups())
    if (!tg->m_bMeanTrack)
      groups << tg;

  for (int j = 0; j < groups.size(); ++j)
  {
    // Groups that stood at j already: bringing one back means the filters form a cycle.
    QSet<TrackGroup*> been{groups[j]};
    for (;;)
    {
      int found = -1;
      for (int k = j + 1; k < groups.size(); ++k)
        if (groups[j]->HasTrackGroupFilter(groups[k]))
        {
          found = k;
          break;
        }
      // With A and B filtering on each other, B moves ahead of A; A is then found again but has
      // stood here before, so the search stops at B A. Without this test it would swap them for
      // ever. WriteTracks later leaves out the filter of B on A.
      if (found < 0 || been.contains(groups[found]))
        break;
      been.insert(groups[found]);
      groups.move(found, j);
    }
  }
  return groups;
}

void SceneWriter::WriteHeader()
{
  // Both builds of an export use the same list, so it starts empty each time.
  m_listLines.clear();
  m_listLines
      << QStringLiteral("<Comment>") << QStringLiteral("\tScene file for Velumine.")
      << QStringLiteral("\tDO NOT mess with this file unless you know what you are doing.")
      << QStringLiteral(
             "\t  * Starting from version 2.0, all the parameters are represented in LPS coordinate.")
      << QStringLiteral(
             "\t    So x/y/z represent L/P/S. Velumine will make neccessary transformation when loading")
      << QStringLiteral("\t    older scene files.") << QStringLiteral("</Comment>") << QString();
  // SceneReader compares versions as text, character by character: 2.10 would sort before 2.2, and
  // 10.0 before 2.0. A new version must keep that order. The element stays open until WriteFooter.
  m_listLines << Tag(0, "Scene", {{"version", QStringLiteral("2.2")}}, End::Open);
  WriteVolumeInfo();
}

// Without a document none of this is written, and SceneReader refuses a scene that lacks its
// dimensions or voxel size.
void SceneWriter::WriteVolumeInfo()
{
  TrackDoc* doc = m_pView->GetDocument();
  if (!doc)
    return;
  m_listLines << Tag(1, "Dimension",
                     {{"x", Int(doc->m_nDim[0])}, {"y", Int(doc->m_nDim[1])}, {"z", Int(doc->m_nDim[2])}});
  m_listLines << Tag(1, "VoxelSize",
                     {{"x", Real(doc->m_fVoxelSize[0])},
                      {"y", Real(doc->m_fVoxelSize[1])},
                      {"z", Real(doc->m_fVoxelSize[2])}});
  // Reads at most four characters and stops earlier at a null, so the field needs no terminator of
  // its own.
  const QString original = QString::fromLatin1(doc->m_header.original_voxel_order,
                                               int(qstrnlen(doc->m_header.original_voxel_order, 4)));
  m_listLines << Tag(1, "VoxelOrder", {{"current", QStringLiteral("LPS")}, {"original", original}});
  m_listLines << Tag(1, "LengthUnit", {{"value", Int(m_pView->GetLengthUnit())}});
}

// The first track file is written on its own in every case, and the full list only when there are
// two or more. The list keeps the document's order, which matters because the FileIDs of track
// groups are positions in it.
QStringList SceneWriter::WriteTrackFiles(const QString& sceneFolder)
{
  TrackDoc* doc = m_pView->GetDocument();
  if (!doc)
    return {};
  const QString first = Named(doc->GetTrackFileName(0));
  m_listLines << Tag(1, "TrackFile", {{"path", first}, {"rpath", RelativePath(first, sceneFolder)}});
  if (doc->m_listTrackFiles.size() >= 2)
  {
    m_listLines << OpenTag(1, "TrackFiles");
    for (const QString& held : doc->m_listTrackFiles)
    {
      const QString f = Named(held);
      m_listLines << Tag(2, "TrackFile", {{"path", f}, {"rpath", RelativePath(f, sceneFolder)}});
    }
    m_listLines << CloseTag(1, "TrackFiles");
  }
  // Every track file: an export without one of them would not open elsewhere.
  QStringList files{doc->GetTrackFileName(0)};
  for (const QString& f : doc->m_listTrackFiles)
    if (!files.contains(f))
      files << f;
  return files;
}

// Without images the whole element is missing, so the slice positions, interpolation and opacity
// are not stored either; the reader then leaves the caller's values as they were.
QStringList SceneWriter::WriteImages(const QString& sceneFolder)
{
  TrackDoc* doc = m_pView->GetDocument();
  if (!doc || doc->m_listImages.isEmpty())
    return {};
  QStringList files;
  m_listLines << OpenTag(1, "Image");
  static const char* const kSlices[3] = {"SliceX", "SliceY", "SliceZ"};
  for (int i = 0; i < 3; ++i)
    m_listLines << Tag(
        2, kSlices[i],
        {{"number", Int(m_pView->GetSlice(i))}, {"visibility", Flag(m_pView->IsSliceVisible(i))}});
  m_listLines << Tag(2, "Interpolate", {{"value", Int(m_pView->GetSliceInterpolate())}});
  m_listLines << Tag(2, "Opacity", {{"value", Real(m_pView->GetSliceOpacity())}});
  for (ImageData* image : doc->m_listImages)
  {
    const QString path = Named(image->m_strFileName);
    m_listLines << Tag(2, "Map",
                       {{"path", path},
                        {"rpath", RelativePath(path, sceneFolder)},
                        {"rpath2", GetRPath2(path)},
                        {"window", Real(image->m_dWindow)},
                        {"level", Real(image->m_dLevel)}});
    // The held path, not the exported one: CopyFiles must find the original, also on the first
    // build when both are the same.
    files << image->m_strFileName;
  }
  // indexOf gives -1 when there is no current image; that is stored as 0.
  m_listLines << Tag(
      2, "CurrentIndex",
      {{"value", Int(std::max(0, int(doc->m_listImages.indexOf(m_pView->GetCurrentImageData()))))}});
  m_listLines << CloseTag(1, "Image");
  return files;
}

QStringList SceneWriter::WriteSegmentations(const QString& sceneFolder)
{
  const QList<Segmentation*>& segs = m_pView->GetSegmentations();
  if (segs.isEmpty())
    return {};
  QStringList files;
  m_listLines << OpenTag(1, "Segmentations");
  for (Segmentation* seg : segs)
  {
    m_listLines << Tag(
        2, "Segmentation",
        {{"name", seg->GetName()}, {"id", Int(seg->GetID())}, {"activelabel", Int(seg->GetActiveLabelId())}},
        End::OpenBlank);
    // Looked up under the held name first, then checked for the compressed form. The other order
    // would miss the entry in m_mapExported when only the .gz file exists.
    const QString volume = WithGzRule(Named(seg->GetFileName()));
    m_listLines << Tag(
        3, "ImageFile",
        {{"path", volume}, {"rpath", RelativePath(volume, sceneFolder)}, {"rpath2", GetRPath2(volume)}});
    const QString lut = Named(seg->GetLUTFileName());
    m_listLines << Tag(
        3, "LUTFile", {{"path", lut}, {"rpath", RelativePath(lut, sceneFolder)}, {"rpath2", GetRPath2(lut)}});
    m_listLines << Tag(3, "Visibility", {{"value", Flag(seg->IsVisible())}});
    m_listLines << CloseTag(2, "Segmentation");
    files << seg->GetFileName() << seg->GetLUTFileName();
  }
  m_listLines << Tag(2, "CurrentIndex",
                     {{"value", Int(std::max(0, int(segs.indexOf(m_pView->GetCurrentSegmentation()))))}});
  m_listLines << CloseTag(1, "Segmentations");
  return files;
}

// Writes the mask of a drawing without a usable file into the private folder and returns its path,
// or an empty one on failure. The path is the same for the same ROI every time, so a later save
// replaces the earlier file.
QString SceneWriter::SaveUnsavedMask(ROI* roi)
{
  const QString folder = GetUnsavedMaskFolder();
  if (folder.isEmpty())
    return QString();
  const QString stem = QStringLiteral("roi_%1_").arg(QCoreApplication::applicationPid());
  static std::once_flag registered;
  // One handler serves all views, since folder and process number are the same for each of them.
  std::call_once(registered,
                 [&]
                 {
                   // The prefix is created before the handler is registered. Static objects and
                   // exit handlers are undone in reverse order, so the string still exists when
                   // RemoveOwnMasks reads it.
                   CleanupPrefix() = QFile::encodeName(folder + QLatin1Char('/') + stem).toStdString();
                   std::atexit(RemoveOwnMasks);
                 });
  // For process 4321, window 1 and ROI 7 this is roi_4321_1_7.nii. RemoveStaleUnsavedMasks reads
  // the process number back from the second part, so the pattern must change in both places.
  const QString path = folder + QLatin1Char('/') + stem +
                       QStringLiteral("%1_%2.nii").arg(WindowNumber(m_pView)).arg(roi->GetID());

  // The content that decides the file: grid, offset and mask values, and the form of the data set's
  // mask files (voxel order, orientation, voxel-to-RAS), which a replaced track file may change.
  QByteArray digest;
  // Without a document the digest stays empty, and an empty digest is never taken as unchanged:
  // the mask is then written on every call.
  if (TrackDoc* doc = m_pView->GetDocument())
  {
    const long long n = roi->GetVoxelCountOfGrid();
    QByteArray content(reinterpret_cast<const char*>(roi->m_nDim), sizeof(roi->m_nDim));
    content.append(reinterpret_cast<const char*>(roi->m_fVoxelSize), sizeof(roi->m_fVoxelSize));
    content.append(reinterpret_cast<const char*>(roi->m_nOffset), sizeof(roi->m_nOffset));
    if (roi->GetMaskData() && n > 0)
      content.append(reinterpret_cast<const char*>(roi->GetMaskData()), int(n * sizeof(float)));
    // Zeroed first, so that the bytes that go into the digest are defined whatever the call fills
    // in.
    float matrix[4][4] = {};
    doc->GetVoxToRas(matrix);
    content.append(doc->m_header.original_voxel_order, sizeof(doc->m_header.original_voxel_order));
    content.append(reinterpret_cast<const char*>(doc->m_header.image_orientation_patient),
                   sizeof(doc->m_header.image_orientation_patient));
    content.append(reinterpret_cast<const char*>(matrix), sizeof(matrix));
    // Hash and byte count together stand for the content; two equal digests are taken as the same
    // mask. The seed must stay constant within a run for them to be comparable.
    digest = QByteArray::number(qHashBits(content.constData(), size_t(content.size()), 0x5ce7e)) +
             QByteArray::number(content.size());
  }
  // An equal digest alone is not enough, because the file may have been removed since it was
  // written.
  if (!digest.isEmpty() && WrittenMaskDigests().value(path) == digest && QFileInfo::exists(path))
    return path;

  // Kept as a saved ROI is, so that the reader's one rule for mask files brings it back where it was
  // drawn; the ROI keeps its own state, file and filters.
  if (!m_pView->WriteROIMaskFile(roi, path))
  {
    // After a failed write the state of the file is unknown. Forgetting its digest makes the next
    // call write it again, even if the mask has not changed.
    WrittenMaskDigests().remove(path);
    qDebug() << "Scene: cannot write the unsaved mask of ROI" << roi->GetName() << "to" << path;
    return QString();
  }
  WrittenMaskDigests().insert(path, digest);
  return path;
}

// Writes the given ROIs, each with the data of its kind followed by the settings common to all.
// The early return asks the view's full list, so a view whose ROIs are all left out still gets an
// element with no ROI in it.
QStringList SceneWriter::WriteROIs(const QList<ROI*>& rois, const QString& sceneFolder, bool embedMasks)
{
  if (m_pView->GetROIs().isEmpty())
    return {};
  QStringList files;
  m_listLines << OpenTag(1, "ROIs");
  for (ROI* roi : rois)
  {
    const int type = roi->GetType();
    m_listLines << Tag(
        2, "ROI",
        {{"name", roi->GetName()}, {"type", QLatin1String(TypeWord(type))}, {"id", Int(roi->GetID())}},
        End::Open);
    // Writes the mask or image file of an ROI with the value range that belongs to it. It takes
    // the held path; the paths returned for copying are collected separately, by the cases below.
    auto imageFile = [&](const QString& held, double low, double high)
    {
      const QString path = WithGzRule(Named(held));
      m_listLines << Tag(3, "ImageFile",
                         {{"path", path},
                          {"rpath", RelativePath(path, sceneFolder)},
                          {"rpath2", GetRPath2(path)},
                          {"low", Real(low)},
                          {"high", Real(high)}},
                         End::EmptyTight);
    };
    // The offset is added in, so the stored centre does not depend on it: a centre of 10 with an
    // offset of 5 is written as 15.
    const int center[3] = {roi->m_nCenter[0] + roi->m_nOffset[0], roi->m_nCenter[1] + roi->m_nOffset[1],
                           roi->m_nCenter[2] + roi->m_nOffset[2]};
    switch (type)
    {
    case ROITypeFromImage:
      imageFile(roi->GetFileName(), roi->m_dImageThreshold[0], roi->m_dImageThreshold[1]);
      m_listLines << Tag(3, "Edited", {{"value", Flag(roi->m_bModified)}});
      files << roi->GetFileName();
      break;
    case ROITypeSphere:
    case ROITypeDisk:
      m_listLines << Tag(3, "Center", {{"x", Int(center[0])}, {"y", Int(center[1])}, {"z", Int(center[2])}});
      m_listLines << Tag(3, "Radius", {{"value", Real(roi->m_dRadius)}});
      if (type == ROITypeDisk)
      {
        m_listLines << Tag(
            3, "Normal",
            {{"x", Real(roi->m_dNormal[0])}, {"y", Real(roi->m_dNormal[1])}, {"z", Real(roi->m_dNormal[2])}});
        m_listLines << Tag(
            3, "AngleThreshold",
            {{"low", Real(roi->m_dAngleThreshold[0])}, {"high", Real(roi->m_dAngleThreshold[1])}});
      }
      break;
    case ROITypeHandDraw:
    {
      // Also one whose file has gone: the window holds the only copy of its mask.
      const bool unsaved = roi->IsUnsavedDrawing();
      // The ROI's own thresholds belong to the file it came from; the fresh mask copy is stored
      // with the range 0.5 to 1 instead.
      if (unsaved)
      {
        // Peers take the embedded mask; files and the autosave get a private copy.
        const QString copy = embedMasks ? QString() : SaveUnsavedMask(roi);
        imageFile(copy, 0.5, 1);
        if (!copy.isEmpty())
          files << copy;
      }
      else
      {
        imageFile(roi->GetFileName(), roi->m_dImageThreshold[0], roi->m_dImageThreshold[1]);
        files << roi->GetFileName();
      }
      // Saved drawings are embedded as well, not only unsaved ones.
      if (embedMasks)
      {
        const long long n = roi->GetVoxelCountOfGrid();
        // Four bytes per grid voxel, not initialised because GetVolumeMask has to fill them. A
        // negative count is treated as zero.
        QByteArray raw(int(std::max(0LL, n) * sizeof(float)), Qt::Uninitialized);
        int offset[3] = {0, 0, 0};
        int count = 0;
        roi->GetVolumeMask(reinterpret_cast<float*>(raw.data()), offset, &count);
        // qCompress puts the uncompressed size in front as four bytes, highest first, which lets a
        // reader check it before inflating. A grid of 500000 voxels is 2000000 bytes, so its text
        // starts with 001E8480.
        m_listLines << Tag(3, "RawMask",
                           {{"data", QString::fromLatin1(qCompress(raw).toHex().toUpper())},
                            {"offsetx", Int(offset[0])},
                            {"offsety", Int(offset[1])},
                            {"offsetz", Int(offset[2])},
                            {"numberofvoxels", Int(count)},
                            {"float", QStringLiteral("1")}});
      }
      // For drawings this flag means that the mask has no saved file, whereas ROITypeFromImage
      // stores m_bModified under the same name.
      m_listLines << Tag(3, "Edited", {{"value", Flag(unsaved)}});
      break;
    }
    case ROITypeFromSegmentation:
    {
      Segmentation* seg = roi->GetSegmentation();
      // An ROI whose segmentation is missing is still written, with the ID -1.
      m_listLines << Tag(3, "Segmentation",
                         {{"id", Int(seg ? seg->GetID() : -1)},
                          {"label", Int(roi->m_nSegmentationLabel)},
                          {"plane", Int(roi->m_nSegmentationPlane)},
                          {"slice", Int(roi->m_nSegmentationSlice)}});
      break;
    }
    }
    m_listLines << Tag(
        3, "Color",
        {{"r", Byte(roi->m_dColor[0])}, {"g", Byte(roi->m_dColor[1])}, {"b", Byte(roi->m_dColor[2])}});
    m_listLines << Tag(3, "Opacity", {{"value", Real(roi->m_dOpacity)}});
    m_listLines << Tag(3, "Visibility", {{"value", Flag(roi->IsVisible())}});
    const double* pos = roi->GetAnnotationActor()->GetPosition();
    m_listLines << Tag(3, "AnnotationPosition",
                       {{"x", Real(pos[0])}, {"y", Real(pos[1])}, {"z", Real(pos[2])}});
    m_listLines << CloseTag(2, "ROI");
  }
  m_listLines << Tag(2, "CurrentIndex",
                     {{"value", Int(std::max(0, int(rois.indexOf(m_pView->GetCurrentROI()))))}});
  m_listLines << CloseTag(1, "ROIs");
  return files;
}

// Writes the groups in the order given, which must come from OrderedTrackGroups: a filter on
// another group is stored only if that group is already in the file. Without a document or groups
// the element is missing altogether.
void SceneWriter::WriteTracks(const QList<TrackGroup*>& groups)
{
  TrackDoc* doc = m_pView->GetDocument();
  if (!doc || groups.isEmpty())
    return;
  const bool mm = m_pView->GetLengthUnit() == TrackView::LengthUnitMillimeter;
  const double maxLength = mm ? doc->m_fMaxLength : doc->m_fMaxLengthInVoxel;
  QSet<const TrackGroupData*> written;

  m_listLines << OpenTag(1, "Tracks");
  for (TrackGroup* tg : groups)
  {
    m_listLines << Tag(2, "Track", {{"name", tg->GetName()}, {"id", Int(tg->GetID())}}, End::Open);
    double length[2];
    tg->GetLengthThreshold(length);
    // The scene has one unit, the view's; a range held in the other one (from a brief) is converted
    // as the view converts on a change of unit.
    const float factor = m_pView->LengthUnitFactor(
        tg->GetLengthInMM() ? TrackView::LengthUnitMillimeter : TrackView::LengthUnitVoxel,
        mm ? TrackView::LengthUnitMillimeter : TrackView::LengthUnitVoxel);
    length[0] *= factor;
    length[1] *= factor;
    // A range that reaches the longest track is stored with an upper end of 100000000, so it also
    // takes in longer tracks if the scene is applied to other data. With a longest track of 180,
    // an upper end of 180 is replaced while 150 stays.
    m_listLines << Tag(
        3, "Length",
        {{"low", Real(length[0])}, {"high", Real(length[1] >= maxLength ? 100000000.0 : length[1])}});
    QStringList ids;
    // The IDs are joined as a list such as 0,2; a group without any gives an empty value.
    for (int id : tg->GetFileIDs())
      ids << QString::number(id);
    m_listLines << Tag(3, "FileIDs", {{"value", ids.join(QLatin1Char(','))}});
    for (int i = 0; i < doc->GetNumberOfProperties(); ++i)
    {
      double range[2];
      // Needs both an existing filter and a readable range, so properties without a filter leave
      // no line.
      if (tg->GetPropertyFilter(i) && tg->GetPropertyThreshold(i, range))
        m_listLines << Tag(3, "Property",
                           {{"id", Int(i)}, {"low", Real(range[0])}, {"high", Real(range[1])}});
    }
    for (TrackFilterBySlice* f : tg->GetSliceFilters())
      m_listLines << Tag(3, "Slice",
                         {{"plane", Int(f->m_nPlane)},
                          {"number", Int(f->m_nSlice)},
                          {"thickness", Int(f->m_nThickness)},
                          {"testmode", Int(f->m_nTestMode)},
                          {"enable", Flag(f->IsEnabled())},
                          {"visible", Flag(f->m_bVisible)},
                          {"operator", QLatin1String(OperatorWord(f->GetOperator()))},
                          {"id", Int(f->GetID())}},
                         End::EmptyTight);
    for (TrackFilterByROI* f : tg->GetROIFilters())
    {
      const ROI* roi = qobject_cast<ROI*>(f->GetROI());
      // An ID that names no ROI in the file would lead nowhere, so the filter is dropped with a
      // note in the log. The cast gives null for an object of another class, which ends the same
      // way.
      if (!roi || !m_setWrittenROIs.contains(roi))
      {
        qDebug() << "Scene: an ROI filter of" << tg->GetName() << "on an ROI that is not written is left out";
        continue;
      }
      m_listLines << Tag(3, "ROI",
                         {{"id", Int(roi->GetID())},
                          {"testmode", Int(f->m_nTestMode)},
                          {"operator", QLatin1String(OperatorWord(f->GetOperator()))},
                          {"enable", Flag(f->IsEnabled())}},
                         End::EmptyTight);
    }
    for (TrackFilterByTrackGroup* f : tg->GetTrackGroupFilters())
    {
      const TrackGroupData* other = f->GetTrackGroup();
      // The set holds only the groups finished so far. This drops filters on mean-track groups and
      // those that close a cycle, so each stored ID belongs to a group further up in the file.
      if (!other || !written.contains(other))
      {
        qDebug() << "Scene: a track-group filter of" << tg->GetName()
                 << "on a group not written before it is left out";
        continue;
      }
      m_listLines << Tag(3, "TrackFilter",
                         {{"id", Int(other->GetID())},
                          {"low", Real(f->m_dLowThreshold)},
                          {"high", Real(f->m_dHighThreshold)},
                          {"endpoints", Flag(f->m_bEndPointsOnly)},
                          {"enable", Flag(f->IsEnabled())}},
                         End::EmptyTight);
    }
    for (TrackFilter* base : tg->GetTrackFiltersByType(TrackFilterTypeROICutter))
    {
      // The unchecked cast relies on the list having been selected by the cutter type.
      auto* f = static_cast<TrackFilterByROICutter*>(base);
      const ROI* roi = qobject_cast<ROI*>(f->GetROI());
      if (!roi || !m_setWrittenROIs.contains(roi))
      {
        qDebug() << "Scene: a cutter of" << tg->GetName() << "on an ROI that is not written is left out";
        continue;
      }
      m_listLines << Tag(3, "Cutter",
                         {{"id", Int(roi->GetID())},
                          {"direction", Int(f->m_nCutDirection)},
                          {"enable", Flag(f->IsEnabled())}},
                         End::EmptyTight);
    }
    m_listLines << Tag(3, "Skip", {{"value", Real(tg->GetSkip())}, {"enable", Flag(tg->IsSkipEnabled())}});
    m_listLines << Tag(3, "ShadingMode", {{"value", Int(tg->GetShadingMode())}});
    m_listLines << Tag(3, "Radius", {{"value", Real(tg->GetRadius())}});
    m_listLines << Tag(3, "NumberOfSides", {{"value", Int(tg->GetNumberOfSides())}});
    m_listLines << Tag(3, "ColorCode", {{"value", Int(tg->GetColorCode())}});
    m_listLines << Tag(3, "OdfColorCode", {{"value", Int(tg->m_nOdfColorCode)}});
    int solid[3];
    tg->GetSolidColor(solid);
    m_listLines << Tag(3, "SolidColor", {{"r", Int(solid[0])}, {"g", Int(solid[1])}, {"b", Int(solid[2])}});
    m_listLines << Tag(3, "ScalarIndex", {{"value", Int(tg->GetScalarIndex())}});
    m_listLines << OpenTag(3, "ScalarGradient");
    const QList<double>& spectrum = tg->GetScalarSpectrum();
    // The spectrum is one flat list with four numbers per stop: position, red, green, blue. With 8
    // numbers the loop runs at 0 and 4; with 10 it also ends after 4, so an incomplete last stop
    // is not read.
    for (int i = 0; i + 3 < spectrum.size(); i += 4)
      m_listLines << Tag(4, "ColorStop",
                         {{"stop", Real(spectrum[i])},
                          {"r", Real(spectrum[i + 1])},
                          {"g", Real(spectrum[i + 2])},
                          {"b", Real(spectrum[i + 3])}});
    m_listLines << CloseTag(3, "ScalarGradient");
    // Stored under the name Saturation although it comes from the group's brightness; whatever
    // reads it back has to set the same value.
    m_listLines << Tag(3, "Saturation", {{"value", Real(tg->GetBrightness())}});
    double helix[3];
    tg->GetHelixCenter(helix);
    m_listLines << Tag(3, "HelixPoint",
                       {{"x", Real(helix[0])}, {"y", Real(helix[1])}, {"z", Real(helix[2])}});
    tg->GetHelixVector(helix);
    m_listLines << Tag(3, "HelixVector",
                       {{"x", Real(helix[0])}, {"y", Real(helix[1])}, {"z", Real(helix[2])}});
    m_listLines << Tag(3, "HelixAxis", {{"visibility", Flag(tg->GetHelixAxisVisibility() != 0)}});
    m_listLines << Tag(3, "Visibility", {{"value", Flag(tg->IsVisible())}});
    const double* pos = tg->GetAnnotationActor()->GetPosition();
    m_listLines << Tag(3, "AnnotationPosition",
                       {{"x", Real(pos[0])}, {"y", Real(pos[1])}, {"z", Real(pos[2])}});
    m_listLines << CloseTag(2, "Track");
    // Added only after the group's own filters are written, so a group cannot refer to itself.
    written.insert(tg);
  }
  // A current group that is not in the list, such as a mean-track group, is stored as 0.
  m_listLines << Tag(2, "CurrentIndex",
                     {{"value", Int(std::max(0, int(groups.indexOf(m_pView->GetCurrentTrackGroup()))))}});
  m_listLines << CloseTag(1, "Tracks");
}

// The element is written even without a look-up table, with both values 0 and no thresholds.
void SceneWriter::WriteLookUpTable()
{
  LookUpTable* lut = m_pView->GetLookUpTable();
  m_listLines << OpenTag(1, "LookUpTable");
  m_listLines << Tag(2, "DirectionScheme", {{"value", Int(lut ? lut->m_nDirectionScheme : 0)}});
  m_listLines << Tag(2, "DirectionVector", {{"value", Int(lut ? lut->GetDirectionVector() : 0)}});
  double range[2];
  // The number of scalars is not asked for: the loop runs until GetScalarThreshold refuses an
  // index.
  for (int i = 0; lut && lut->GetScalarThreshold(i, range); ++i)
    m_listLines << Tag(2, "ScalarThreshold",
                       {{"id", Int(i)}, {"low", Real(range[0])}, {"high", Real(range[1])}});
  m_listLines << CloseTag(1, "LookUpTable");
}

void SceneWriter::WriteCoordinate()
{
  static const char* const kPoints[3] = {"Point000", "Point100", "Point##0"};
  const QList<ROI*>& rois = m_listWrittenROIs;
  m_listLines << OpenTag(1, "Coordinate");
  for (int i = 0; i < 3; ++i)
  {
    const double* p = m_pView->GetCoordinateLandmarkPoint(i);
    ROI* roi = m_pView->GetCoordinateLandmark(i);
    // This ID is the position in the list of written ROIs, unlike the filters of track groups,
    // which store the ROI's own ID. It is -1 when the landmark has no ROI or its ROI was left out;
    // the point's coordinates are stored in either case.
    const int id = roi ? int(rois.indexOf(roi)) : -1;
    m_listLines << Tag(2, kPoints[i],
                       {{"x", Real(p[0])}, {"y", Real(p[1])}, {"z", Real(p[2])}, {"id", Int(id)}});
  }
  m_listLines << Tag(2, "Annotation", {{"type", Int(m_pView->GetCoordinateAnnotation())}});
  m_listLines << CloseTag(1, "Coordinate");
}

void SceneWriter::WriteCamera()
{
  vtkCamera* cam = m_pView->GetCamera();
  if (!cam)
    return;
  // One buffer serves all the calls. Each line must be written before the next call overwrites it,
  // and the clipping range fills only the first two numbers.
  double v[3];
  m_listLines << OpenTag(1, "Camera");
  cam->GetPosition(v);
  m_listLines << Tag(2, "Position", {{"x", Real(v[0])}, {"y", Real(v[1])}, {"z", Real(v[2])}});
  cam->GetFocalPoint(v);
  m_listLines << Tag(2, "FocalPoint", {{"x", Real(v[0])}, {"y", Real(v[1])}, {"z", Real(v[2])}});
  cam->GetViewUp(v);
  m_listLines << Tag(2, "ViewUp", {{"x", Real(v[0])}, {"y", Real(v[1])}, {"z", Real(v[2])}});
  m_listLines << Tag(2, "ViewAngle", {{"value", Real(cam->GetViewAngle())}});
  cam->GetClippingRange(v);
  m_listLines << Tag(2, "ClippingRange", {{"near", Real(v[0])}, {"far", Real(v[1])}});
  m_listLines << CloseTag(1, "Camera");
}

void SceneWriter::WriteMisc()
{
  m_listLines << Tag(1, "ObjectAnnotation", {{"value", Flag(m_pView->IsAnnotationShown())}});
  const QColor c = m_pView->GetBackgroundColor();
  // Stored as fractions from 0 to 1, unlike the colours of ROIs, which are stored from 0 to 255.
  m_listLines << Tag(1, "BackgroundColor",
                     {{"r", Real(c.redF())}, {"g", Real(c.greenF())}, {"b", Real(c.blueF())}});
}

// Closes the element that WriteHeader left open, so nothing of the scene may be added after it.
void SceneWriter::WriteFooter()
{
  m_listLines << CloseTag(0, "Scene");
}

// ---------------------------------------------------------------- Files

bool SceneWriter::FlushBuffer(const QString& path)
{
  // Everything is encoded as UTF-8 before the file is opened, so the number of bytes written can
  // be compared with one known total.
  QByteArray bytes;
  for (const QString& line : m_listLines)
  {
    bytes += line.toUtf8();
    bytes += '\n';
  }
  // Unbuffered, so that a short write (a full disk, a file-size limit) shows in the count at once.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return false;
  if (file.write(bytes) != bytes.size() || !file.flush())
  {
    // After cancelWriting, commit discards the temporary file instead of renaming it, so a scene
    // already at this path keeps its old content.
    file.cancelWriting();
    file.commit();
    return false;
  }
  // Only here does the new content replace the old file; the result is false if that last step
  // fails.
  return file.commit();
}

// Works in two passes. The first settles the files that are missing or in the folder already and
// reserves their names; the second copies the rest. Copying in a single pass could give a copy the
// name of a file that comes later in the list. The result maps held paths to the paths in the
// folder; a file that is not in it keeps its original path in the scene.
QHash<QString, QString> SceneWriter::CopyFiles(const QStringList& files, const QString& scenePath)
{
  const QDir folder(QFileInfo(scenePath).absolutePath());
  QHash<QString, QString> named;
  // Names in the folder that this export holds: the scene, files already there, the names of files
  // that are gone (a file of that name there stands in for them), and every copy it writes. A file of
  // the user's in the folder is never replaced: a copy takes a name that nothing there has.
  SaveNameSet names;
  names.Reserve(scenePath);
  QStringList pending;
  for (const QString& held : files)
  {
    if (held.isEmpty() || named.contains(held) || pending.contains(held))
      continue;
    const QFileInfo source(WithGzRule(held));
    const QString inPlace = folder.absoluteFilePath(source.fileName());
    if (!source.exists())
    {
      // SceneReader also tries a file's bare name in the scene's folder. If a copy of other data
      // took the name of the missing file, it would be opened in its place.
      names.Reserve(inPlace);
      qDebug() << "Failed to copy" << source.filePath();
      m_listNotCopied << held;
      continue;
    }
    if (!SameFile(source.filePath(), inPlace))
    {
      pending << held;
      continue;
    }
    const FileName name = SplitFileName(source.filePath());
    // Both halves of a pair are reserved, so no copy can take the name of the one that was not
    // listed.
    for (const QString& suffix : name.suffixes)
      names.Reserve(folder.absoluteFilePath(name.stem + suffix));
    // The file is already where the export needs it, so it is named there and not copied.
    named.insert(held, inPlace);
  }

  QHash<QString, QString> copied; // canonical source -> its copy
  for (const QString& held : pending)
  {
    const QString source = WithGzRule(held);
    const QString canonical = QFileInfo(source).canonicalFilePath();
    // Two held paths can lead to one file, through a link or as t1.nii and t1.nii.gz; they share a
    // single copy.
    if (copied.contains(canonical))
    {
      named.insert(held, copied.value(canonical));
      continue;
    }
    // A name of its own: "img.nii" met again is copied as "img_2.nii"; a pair is renamed together.
    const FileName name = SplitFileName(source);
    const QString target = names.MakeFreePath(folder.path(), name.stem, name.suffixes);
    // Cutting the first suffix off both paths leaves the stems that the whole pair shares. With
    // /d/a.hdr going to /out/a_2.hdr, the second round copies /d/a.img to /out/a_2.img.
    const QString targetStem = target.left(target.size() - name.suffixes[0].size());
    const QString sourceStem = source.left(source.size() - name.suffixes[0].size());
    QStringList written;
    bool ok = true;
    for (int i = 0; ok && i < name.suffixes.size(); ++i)
    {
      ok = CopyFileInto(sourceStem + name.suffixes[i], targetStem + name.suffixes[i]);
      if (ok)
        written << targetStem + name.suffixes[i];
    }
    if (ok)
    {
      // Only the listed file gets an entry; its other half goes by the same stem beside it.
      named.insert(held, target);
      copied.insert(canonical, target);
      qDebug() << "Copying" << source << "to" << target;
    }
    else
    {
      // Half a pair opens nowhere; its names were free, so nothing of the user's goes with it.
      for (const QString& file : written)
        QFile::remove(file);
      qDebug() << "Failed to copy" << source;
      m_listNotCopied << source;
    }
  }
  qDebug() << "Done";
  return named;
}
