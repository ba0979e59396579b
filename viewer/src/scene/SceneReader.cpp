/*
 * Turns the XML text of a scene into images, segmentations, ROIs, track groups and view settings.
 * ReadScene or ReadSceneText must succeed first: it fills m_root, the stored grid and the mapper
 * that the getters share. Objects name each other by stored identifiers, so segmentations are read
 * before the ROIs made from them, and ROIs before the track groups that filter by them. For scenes
 * older than 2.0, slice numbers, ROIs, helix values and the camera also go through m_mapper. New
 * objects are held in unique_ptr and handed to the caller only once their whole list has been
 * read.
 */
#include "SceneReader.h"

#include "MapROIData.h"
#include "ROI.h"
#include "SceneWriter.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackView.h"
#include "LookUpTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVector>
#include <QTextCodec>

#include <vtkCamera.h>
#include <vtkFollower.h>
#include <vtkMath.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace
{
using ROIPtr = std::unique_ptr<ROI>;
using GroupPtr = std::unique_ptr<TrackGroup>;

QString Text(const XMLNode& node, const char* attr)
{
  return QString::fromUtf8(node.getAttribute(attr).c_str());
}
// An attribute with empty text counts as absent, so id="" fails the checks that ask for an
// identifier.
bool Has(const XMLNode& node, const char* attr)
{
  return !node.getAttribute(attr).empty();
}
long long IntOf(const XMLNode& node, const char* attr)
{
  return XMLNode::toInt(node.getAttribute(attr));
}

// An integer within [low, high]; the absent value otherwise.
int IntIn(const XMLNode& node, const char* attr, long long low, long long high, int absent)
{
  // A value outside the range is replaced, not clamped: a plane of 5 read with the range 0 to 2
  // and the absent value 0 gives 0, not 2. The limits must themselves fit an int, because the
  // result is narrowed after the test.
  const long long v = IntOf(node, attr);
  return v >= low && v <= high ? int(v) : absent;
}

// Stored identifiers: any int; others read as 0.
int IdOf(const XMLNode& node, const char* attr)
{
  return IntIn(node, attr, INT_MIN, INT_MAX, 0);
}

// A finite real; the absent value for an empty text, "inf" and "nan".
double RealOf(const XMLNode& node, const char* attr, double absent = 0)
{
  const std::string text = node.getAttribute(attr);
  if (text.empty())
    return absent;
  const double v = XMLNode::toDouble(text);
  return std::isfinite(v) ? v : absent;
}

bool BoolOf(const XMLNode& node, const char* attr)
{
  // Whatever is not empty, "0" or "false" is true, so "no" and "-1" both read as true. Case and
  // surrounding blanks do not matter.
  const QString t = Text(node, attr).trimmed().toLower();
  return !(t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("false"));
}

// Tests how the text begins: blanks, one optional sign, then one to nine digits. Nine digits stay
// below 2147483647, so the number fits an int. What follows the digits is not looked at.
bool IsInteger(const std::string& text)
{
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    ++i;
  return i > digits && i - digits < 10;
}

int OperatorCode(const XMLNode& node)
{
  const QString word = Text(node, "operator").toLower();
  if (word == QLatin1String("or"))
    return TrackFilterOperatorOr;
  if (word == QLatin1String("not"))
    return TrackFilterOperatorNot;
  // And is also the result for a missing or unknown word.
  return TrackFilterOperatorAnd;
}

// Three letters, one of each of the pairs L/R, P/A, S/I.
bool IsVoxelOrder(const char* order)
{
  static const char* const kPairs[3] = {"LR", "PA", "SI"};
  bool seen[3] = {false, false, false};
  for (int i = 0; i < 3; ++i)
  {
    // Reading stops at the first character that fits no pair, so an order shorter than three
    // letters is not read past its terminator.
    const char c = char(std::toupper(static_cast<unsigned char>(order[i])));
    int pair = -1;
    // The test for 0 is needed because strchr also finds the terminating zero of the pair. "LAS"
    // meets pairs 0, 1 and 2 and passes; "LRS" meets pair 0 twice and is refused.
    for (int p = 0; p < 3; ++p)
      if (c != 0 && std::strchr(kPairs[p], c))
        pair = p;
    if (pair < 0 || seen[pair])
      return false;
    seen[pair] = true;
  }
  return true;
}

// Text of a scene as the parser takes it: UTF-8 (Latin-1 text converted), and "Point##0", which is not
// a valid element name, as "PointXX0".
QByteArray PrepareText(QByteArray text)
{
  for (int i = text.indexOf("##0"); i >= 0; i = text.indexOf("##0", i + 1))
  {
    // The test i >= 5 keeps the comparison from reading before the start of the text. Case is
    // ignored, and two characters replace two, so the positions used by the search stay valid.
    if (i >= 5 && qstrnicmp(text.constData() + i - 5, "point", 5) == 0)
    {
      text[i] = 'X';
      text[i + 1] = 'X';
    }
  }
  QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
  QTextCodec::ConverterState state;
  // The decoded text is dropped; only the error counts in the state matter. One invalid sequence,
  // or one cut off at the end, makes the whole text count as Latin-1.
  utf8->toUnicode(text.constData(), text.size(), &state);
  if (state.invalidChars > 0 || state.remainingChars > 0)
    text = QString::fromLatin1(text).toUtf8();
  return text;
}

// The mask of a "RawMask" element for a grid of `voxels` voxels: one float per voxel, or empty. The size
// that the data claims must be exactly what the grid needs before anything is inflated.
std::vector<float> DecodeRawMask(const XMLNode& node, long long voxels)
{
  const std::string hex = node.getAttribute("data");
  if (hex.empty() || hex.size() % 2 != 0 || voxels <= 0)
    return {};
  // QByteArray::fromHex skips characters that are not hex digits, which would silently shift all
  // the data after them, so they are refused beforehand.
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return {};
  // fromRawData does not copy, so hex must live until fromHex has returned its own bytes.
  const QByteArray bytes = QByteArray::fromHex(QByteArray::fromRawData(hex.data(), int(hex.size())));
  if (bytes.size() <= 4)
    return {};
  const bool floats = IntOf(node, "float") == 1;
  // Voxels are stored as four-byte floats or as single bytes: a 10 x 10 x 10 grid needs 4000 or
  // 1000 bytes.
  const unsigned long long expected = (unsigned long long)voxels * (floats ? sizeof(float) : 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  // The data begins with the inflated size as four bytes, highest first, and the zlib stream
  // follows. The bytes 00 00 03 e8 claim 1000.
  const unsigned long long claimed =
      (unsigned long long)p[0] << 24 | (unsigned long long)p[1] << 16 | (unsigned long long)p[2] << 8 | p[3];
  if (claimed != expected || expected > 0xffffffffULL)
    return {};
  std::vector<unsigned char> raw(static_cast<size_t>(expected));
  uLongf length = uLongf(expected);
  // length goes in as the room in raw and comes back as the bytes written. A stream that ends
  // early still returns Z_OK, so the length has to be compared as well.
  if (uncompress(raw.data(), &length, p + 4, uLong(bytes.size() - 4)) != Z_OK || length != expected)
    return {};
  std::vector<float> values(static_cast<size_t>(voxels));
  // Floats are taken in the machine's own byte order. Single bytes are signed, so 0xff becomes -1
  // and not 255.
  if (floats)
    std::memcpy(values.data(), raw.data(), raw.size());
  else
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = float(static_cast<signed char>(raw[i]));
  for (float& v : values)
    if (!std::isfinite(v))
      v = 0;
  return values;
}

// The name label placed as stored: a "nan" text leaves it, negative values become 0.
void PlaceAnnotation(SceneObjectData* obj, const XMLNode& node)
{
  if (node.isEmpty())
    return;
  double p[3];
  static const char* const kAxes[3] = {"x", "y", "z"};
  // Nothing is applied until all three axes are read, so "nan" in z alone also leaves x and y of
  // the label as they were. A missing axis counts as 0.
  for (int k = 0; k < 3; ++k)
  {
    const std::string text = node.getAttribute(kAxes[k]);
    if (text == "nan")
      return;
    p[k] = std::max(0.0, RealOf(node, kAxes[k]));
  }
  obj->GetAnnotationActor()->SetPosition(p);
}

// The first object of the list with each identifier, as filters name them.
template <class T> QHash<int, T*> FirstById(const QList<T*>& list)
{
  QHash<int, T*> byId;
  byId.reserve(list.size());
  // QHash::insert replaces an existing entry, so without the contains test the last object with a
  // repeated identifier would win instead of the first.
  for (T* obj : list)
    if (!byId.contains(obj->GetID()))
      byId.insert(obj->GetID(), obj);
  return byId;
}
} // namespace

SceneReader::SceneReader(TrackView* view) : m_pView(view), m_nDim{0, 0, 0}, m_fVoxelSize{1, 1, 1}
{
  // Input and output order are the same until a scene header has been read and
  // UpdateCoordinateMapper sets the real ones.
  m_mapper.SetInputOrder("LPS");
  m_mapper.SetOutputOrder("LPS");
  m_mapper.Update();
}

SceneReader::~SceneReader() = default;

// ---------------------------------------------------------------- Scene header

bool SceneReader::ReadScene(const QString& scenePath)
{
  QFile file(scenePath);
  QByteArray text;
  if (file.open(QIODevice::ReadOnly))
  {
    // Running out of memory on a huge file is handled like an unreadable file: the text stays
    // empty and the method returns false.
    try
    {
      text = file.readAll();
    }
    catch (const std::bad_alloc&)
    {
      text.clear();
    }
  }
  // The previous scene is dropped before the text is checked, so after a failed read the getters
  // do not answer from the old one.
  m_root = XMLNode();
  m_strPath = scenePath;
  m_strVersion.clear();
  if (text.isEmpty())
    return false;
  return ReadSceneText(text, scenePath);
}

bool SceneReader::ReadSceneText(const QByteArray& original, const QString& scenePath)
{
  m_strPath = scenePath;
  m_strVersion.clear();
  try
  {
    const QByteArray text = PrepareText(original);
    m_root = XMLNode::parseBuffer(text.constData(), size_t(text.size()), "Scene");
  }
  catch (const std::bad_alloc&)
  {
    m_root = XMLNode();
  }
  if (m_root.isEmpty())
    return false;
  m_strVersion = Text(m_root, "version");

  static const char* const kAxes[3] = {"x", "y", "z"};
  const XMLNode dim = m_root.getChildNode("Dimension");
  // The members are written axis by axis. A failure at z leaves x and y already replaced, so the
  // grid must not be used after false is returned.
  for (int k = 0; k < 3; ++k)
  {
    if (!Has(dim, kAxes[k]))
      return false;
    const long long v = IntOf(dim, kAxes[k]);
    // Stored as 16-bit values by the track files and the document.
    if (v < 1 || v > 32767)
      return false;
    m_nDim[k] = int(v);
  }
  const XMLNode size = m_root.getChildNode("VoxelSize");
  for (int k = 0; k < 3; ++k)
  {
    if (!Has(size, kAxes[k]))
      return false;
    // The value is narrowed to float before it is tested, since a positive double such as 1e-60
    // becomes 0 as a float and has to be refused.
    const float v = float(XMLNode::toDouble(size.getAttribute(kAxes[k])));
    if (!std::isfinite(v) || !(v > 0))
      return false;
    m_fVoxelSize[k] = v;
  }
  // Comes last because the mapper takes both the dimensions and the voxel size.
  UpdateCoordinateMapper();
  return true;
}

// Sets m_mapper to go from the document's voxel order to LPS. Without a document, or when its
// order is not a valid one, the input is LPS too.
void SceneReader::UpdateCoordinateMapper()
{
  TrackDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  char order[4] = {'L', 'P', 'S', 0};
  // Exactly three letters are copied, and the zero already in order[3] ends the string whatever
  // follows them in the header.
  if (doc && IsVoxelOrder(doc->m_header.original_voxel_order))
    std::memcpy(order, doc->m_header.original_voxel_order, 3);
  m_mapper.SetInputVolumeInfo(m_nDim, m_fVoxelSize);
  m_mapper.SetInputOrder(order);
  m_mapper.SetOutputOrder("LPS");
  m_mapper.Update();
}

bool SceneReader::GetVolumeInfo(int* dims, float* voxelSize)
{
  if (IsOlderThan("2.0"))
  {
    // The mapping depends on the document's voxel order, which may have changed since the scene
    // header was read, so it is set up again. Callers that use m_mapper right after GetVolumeInfo
    // rely on this.
    UpdateCoordinateMapper();
    m_mapper.GetOutputVolumeInfo(dims, voxelSize);
    return true;
  }
  // From version 2.0 on the stored grid is returned unmapped.
  std::copy(m_nDim, m_nDim + 3, dims);
  std::copy(m_fVoxelSize, m_fVoxelSize + 3, voxelSize);
  return true;
}

bool SceneReader::IsGridTooLarge() const
{
  // The cast on the first factor makes the whole product 64-bit; three sides of 32767 would
  // overflow an int. A cube of 1290 voxels a side (2146689000) still passes, one of 1291
  // (2151685171) does not.
  return (long long)m_nDim[0] * m_nDim[1] * m_nDim[2] > INT_MAX;
}

// ---------------------------------------------------------------- Paths

QString SceneReader::SceneFolder() const
{
  return QFileInfo(m_strPath).absolutePath();
}

// Tries the stored path, then rpath from the scene's folder, then the bare file name in that
// folder. The last one is returned without a check, so callers that need an existing file must
// test the result.
QString SceneReader::PickPath2(const QString& path, const QString& rpath) const
{
  if (!path.isEmpty() && QFileInfo::exists(path))
    return path;
  const QDir folder(SceneFolder());
  if (!rpath.isEmpty())
  {
    const QString candidate = folder.absoluteFilePath(rpath);
    if (QFileInfo::exists(candidate))
      return QDir::cleanPath(candidate);
  }
  return QDir::cleanPath(folder.absoluteFilePath(QFileInfo(path).fileName()));
}

// The folder that restricted mode confines files to: that of the document's first track file, or
// the scene's own when there is none.
QString SceneReader::RestrictedBase()
{
  TrackDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  if (doc && !doc->GetTrackFileName(0).isEmpty())
    return QFileInfo(doc->GetTrackFileName(0)).absolutePath();
  return SceneFolder();
}

QString SceneReader::Confined(const QString& relative)
{
  // A backslash separates folders on Windows but not elsewhere, so names containing one are
  // refused on every platform.
  if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(QLatin1Char('\\')))
    return QString();
  const QString base = QDir::cleanPath(RestrictedBase());
  const QString joined = QDir::cleanPath(base + QLatin1Char('/') + relative);
  // cleanPath has already resolved "..", so the comparison sees the real target of the name. The
  // slash after base matters: with base /data/s, the path /data/s2/x must not pass.
  if (!joined.startsWith(base + QLatin1Char('/')))
    return QString();
  // A link inside the folder must not lead out of it.
  const QFileInfo info(joined);
  // canonicalFilePath is empty for a missing file, so the check is made for existing ones only.
  // The base is made canonical too, because it may itself be reached through a link.
  if (info.exists())
  {
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (!info.canonicalFilePath().startsWith(canonicalBase + QLatin1Char('/')))
      return QString();
  }
  return joined;
}

QString SceneReader::PickConfinedPath(const QString& path, const QString& rpath, const QString& rpath2)
{
  // rpath2 comes first because it is relative to the track file's folder, the same folder that
  // RestrictedBase prefers. The absolute path is not tried at all.
  for (const QString& rel : {rpath2, rpath})
  {
    const QString c = Confined(rel);
    if (c.isEmpty())
      continue;
    if (QFileInfo::exists(c))
      return c;
    if (QFileInfo(c).suffix() == QLatin1String("nii"))
    {
      // The compressed name goes through Confined again, because it is a different file and may be
      // a link of its own.
      const QString gz = Confined(rel + QLatin1String(".gz"));
      if (!gz.isEmpty() && QFileInfo::exists(gz))
        return gz;
    }
  }
  // Nothing to open: the file is listed under the scene's own name for it, rather than left to a
  // loader failing on a name the scene never gave.
  const QString named = !path.isEmpty() ? path : !rpath2.isEmpty() ? rpath2 : rpath;
  if (!named.isEmpty())
  {
    const QString base = QDir::cleanPath(RestrictedBase());
    // The flag stored with the name separates a file outside the folder (true) from one that lies
    // inside but was not found (false). An absolute path is compared as text only, without
    // following links.
    const bool inside = QDir::isAbsolutePath(named)
                            ? QDir::cleanPath(named).startsWith(base + QLatin1Char('/'))
                            : !Confined(named).isEmpty();
    m_listDeclined.append({named, !inside});
  }
  return QString();
}

QString SceneReader::PickCorrectPath(const QString& path, const QString& rpath)
{
  // In restricted mode the absolute path is ignored and a refused rpath gives an empty string.
  // Nothing is added to m_listDeclined here, unlike in the overload with rpath2.
  if (m_bRestricted)
    return Confined(rpath);
  return PickPath2(path, rpath);
}

QString SceneReader::PickCorrectPath(const QString& path, const QString& rpath, const QString& rpath2)
{
  if (m_bRestricted)
    return PickConfinedPath(path, rpath, rpath2);

  const QString first = PickPath2(path, rpath);
  if (QFileInfo::exists(first))
    return QFileInfo(first).absoluteFilePath();
  if (QFileInfo(first).suffix() == QLatin1String("nii"))
  {
    // Covers an image that was compressed after the scene was saved: scan.nii is missing, but
    // scan.nii.gz lies in one of the same places.
    const QString gz = PickPath2(path + QLatin1String(".gz"), rpath + QLatin1String(".gz"));
    if (QFileInfo::exists(gz))
      return QFileInfo(gz).absoluteFilePath();
  }
  TrackDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  // rpath2 is relative to the folder of the first track file, taken from the document if there is
  // one and from the scene otherwise. The result is not checked for existence.
  const QString reference = doc ? doc->GetTrackFileName(0) : GetTrackFileName();
  return QDir::cleanPath(QDir(QFileInfo(reference).absolutePath()).absoluteFilePath(rpath2));
}

QStringList SceneReader::GetTrackFileNames()
{
  QStringList names;
  const XMLNode list = m_root.getChildNode("TrackFiles");
  const int n = list.nChildNode("TrackFile");
  for (int i = 0; i < n; ++i)
  {
    const XMLNode f = list.getChildNode("TrackFile", i);
    // A name refused in restricted mode is added as an empty string, so positions in the list stay
    // equal to the file numbers of the scene.
    names << PickCorrectPath(Text(f, "path"), Text(f, "rpath"));
  }
  if (names.isEmpty())
  {
    const QString one = GetTrackFileName();
    if (!one.isEmpty())
      names << one;
  }
  return names;
}

QString SceneReader::GetTrackFileName()
{
  // A single "TrackFile" element takes precedence here, whereas GetTrackFileNames looks at the
  // "TrackFiles" list first.
  const XMLNode f = m_root.getChildNode("TrackFile");
  if (!f.isEmpty())
    return PickCorrectPath(Text(f, "path"), Text(f, "rpath"));
  const XMLNode list = m_root.getChildNode("TrackFiles");
  if (list.nChildNode("TrackFile") > 0)
  {
    const XMLNode first = list.getChildNode("TrackFile", 0);
    return PickCorrectPath(Text(first, "path"), Text(first, "rpath"));
  }
  return QString();
}

// Finds for each track file of the scene its place in `own`, so index[k] belongs to stored file k.
// Three rounds follow each other: same file on disk, same name, remaining order. With a.trk and
// b.trk stored, and copies opened as b.trk and a.trk, the result is 1, 0. After false, index may
// still hold -1 entries.
bool SceneReader::MatchTrackFiles(const QStringList& own, QList<int>& index)
{
  struct Stored
  {
    QString path, resolved, name;
  };
  QList<Stored> stored;
  auto store = [&](const XMLNode& f)
  {
    const QString path = Text(f, "path"), rpath = Text(f, "rpath");
    // Both the stored path and the resolved one are kept, since the first round accepts a match
    // with either of them.
    stored.append({path, PickCorrectPath(path, rpath), QFileInfo(path.isEmpty() ? rpath : path).fileName()});
  };
  const XMLNode list = m_root.getChildNode("TrackFiles");
  const int listed = list.nChildNode("TrackFile");
  for (int i = 0; i < listed; ++i)
    store(list.getChildNode("TrackFile", i));
  if (listed == 0 && !m_root.getChildNode("TrackFile").isEmpty())
    store(m_root.getChildNode("TrackFile"));

  index.clear();
  // A scene that names no track file is over the document's own.
  if (stored.isEmpty())
  {
    for (int j = 0; j < own.size(); ++j)
      index << j;
    return true;
  }
  auto fileKey = [](const QString& path)
  {
    // An empty path gets an empty key, because an empty QFileInfo path would otherwise turn into
    // the current folder.
    if (path.isEmpty())
      return QString();
    const QFileInfo info(path);
    // The canonical path makes two names of one file equal when links are involved. A missing file
    // has none, so its cleaned absolute path stands in.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
  };
  // Gives each stored file still open the one own file still free that `same` finds for it.
  QVector<bool> taken(own.size(), false);
  // -1 marks a stored file that has no partner yet; matchEach skips the others.
  for (int k = 0; k < stored.size(); ++k)
    index << -1;
  auto matchEach = [&](const std::function<bool(const Stored&, const QString&)>& same)
  {
    for (int k = 0; k < stored.size(); ++k)
    {
      if (index[k] >= 0)
        continue;
      int hit = -1, hits = 0;
      for (int j = 0; j < own.size(); ++j)
        if (!taken[j] && same(stored[k], own[j]))
        {
          hit = j;
          ++hits;
        }
      // Two candidates are ambiguous, so none is taken and the file is left to the next round.
      // Marking the hit as taken keeps two stored files from sharing one own file.
      if (hits == 1)
      {
        index[k] = hit;
        taken[hit] = true;
      }
    }
    return !index.contains(-1);
  };
  if (matchEach(
          [&](const Stored& s, const QString& file)
          {
            const QString key = fileKey(file);
            return !key.isEmpty() && (key == fileKey(s.path) || key == fileKey(s.resolved));
          }))
    return true;
  // Copies elsewhere (another machine, another folder): as many files, each found by its name, the
  // rest by their order.
  if (stored.size() != own.size())
    return false;
  if (matchEach([](const Stored& s, const QString& file)
                { return !s.name.isEmpty() && s.name == QFileInfo(file).fileName(); }))
    return true;
  // The counts are equal here and earlier matches took one file on each side, so there are as many
  // free own files as open stored ones. That is why the inner loop cannot run past the end of
  // taken.
  for (int k = 0, j = 0; k < stored.size(); ++k)
  {
    if (index[k] >= 0)
      continue;
    while (taken[j])
      ++j;
    index[k] = j;
    taken[j] = true;
  }
  return true;
}

// ---------------------------------------------------------------- Images and segmentations

bool SceneReader::GetImageInfo(QStringList& files, QList<double>& windowLevel, int& current, int* slices,
                               bool* visible, int& interpolate, double& opacity)
{
  const XMLNode image = m_root.getChildNode("Image");
  if (image.isEmpty())
    return false;
  static const char* const kSlices[3] = {"SliceX", "SliceY", "SliceZ"};
  int grid[3];
  float size[3];
  // Must come before MapIndex, since for older scenes this call also brings m_mapper up to date.
  GetVolumeInfo(grid, size);
  for (int i = 0; i < 3; ++i)
  {
    const XMLNode s = image.getChildNode(kSlices[i]);
    // The number is checked against the stored grid here and, after mapping, against the mapped
    // grid below, because the axes may have changed places.
    slices[i] = IntIn(s, "number", 0, m_nDim[i] - 1, 0);
    visible[i] = BoolOf(s, "visibility");
  }
  if (IsOlderThan("2.0"))
  {
    int mapped[3];
    m_mapper.MapIndex(slices, mapped);
    for (int i = 0; i < 3; ++i)
      slices[i] = mapped[i] >= 0 && mapped[i] < grid[i] ? mapped[i] : 0;
  }
  const int n = image.nChildNode("Map");
  for (int i = 0; i < n; ++i)
  {
    const XMLNode map = image.getChildNode("Map", i);
    files << PickCorrectPath(Text(map, "path"), Text(map, "rpath"), Text(map, "rpath2"));
    // Two values per image, so the window of file i is entry 2 * i and its level entry 2 * i + 1.
    // A declined file still takes its place in the list as an empty name.
    windowLevel << RealOf(map, "window") << RealOf(map, "level");
  }
  interpolate = IntIn(image.getChildNode("Interpolate"), "value", 0, 1, 0);
  const double o = RealOf(image.getChildNode("Opacity"), "value");
  // A value outside 0 to 1 becomes 0 rather than the nearer limit.
  opacity = o >= 0 && o <= 1 ? o : 0;
  // As stored: an index that names no "Map" (-1, or past the last) makes no image current.
  current = IntIn(image.getChildNode("CurrentIndex"), "value", INT_MIN, INT_MAX, 0);
  return true;
}

bool SceneReader::GetSegmentations(QList<Segmentation*>& out)
{
  const XMLNode list = m_root.getChildNode("Segmentations");
  const int n = list.nChildNode("Segmentation");
  // A scene without segmentations is a success, even on a grid that would be too large for them.
  if (n == 0)
    return true;
  if (IsGridTooLarge())
    return false;
  try
  {
    // Holds the segmentations until all have loaded. One failed load or a lack of memory frees
    // those made so far and leaves out untouched.
    std::vector<std::unique_ptr<Segmentation>> made;
    for (int i = 0; i < n; ++i)
    {
      const XMLNode node = list.getChildNode("Segmentation", i);
      const XMLNode image = node.getChildNode("ImageFile");
      const XMLNode lut = node.getChildNode("LUTFile");
      const QString volumeFile =
          PickCorrectPath(Text(image, "path"), Text(image, "rpath"), Text(image, "rpath2"));
      // Asked for only if the scene names one, because outside restricted mode PickCorrectPath
      // builds a path even from empty texts.
      const QString lutFile =
          Has(lut, "path") || Has(lut, "rpath") || Has(lut, "rpath2")
              ? PickCorrectPath(Text(lut, "path"), Text(lut, "rpath"), Text(lut, "rpath2"))
              : QString();
      auto seg = std::make_unique<Segmentation>(m_nDim, m_fVoxelSize);
      seg->Initialize();
      if (!seg->Load(volumeFile, lutFile))
        return false;
      seg->SetID(IdOf(node, "id"));
      seg->SetName(Text(node, "name"));
      seg->SetActiveLabelId(IntIn(node, "activelabel", 0, INT_MAX, 0));
      seg->SetVisibility(IntOf(node.getChildNode("Visibility"), "value") != 0 ? 1 : 0);
      made.push_back(std::move(seg));
    }
    for (auto& seg : made)
      out << seg.release();
    return true;
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
}

// ---------------------------------------------------------------- ROIs

bool SceneReader::GetROIs(const QList<Segmentation*>& segmentations, QList<ROI*>& out, QList<ROI*>& pairs)
{
  // Large masks are allocated while reading, so running out of memory is reported as a failed
  // read. The objects made so far are freed as the exception leaves GetROIsImpl.
  try
  {
    return GetROIsImpl(segmentations, out, pairs);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
}

bool SceneReader::GetROIsImpl(const QList<Segmentation*>& segmentations, QList<ROI*>& out, QList<ROI*>& pairs)
{
  const XMLNode list = m_root.getChildNode("ROIs");
  const int n = list.nChildNode("ROI");
  if (n > 0 && IsGridTooLarge())
    return false;
  TrackDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  char order[4] = {'L', 'P', 'S', 0};
  if (doc && IsVoxelOrder(doc->m_header.original_voxel_order))
    std::memcpy(order, doc->m_header.original_voxel_order, 3);
  // Widened before multiplying for the same reason as in IsGridTooLarge; the scene may have no
  // ROIs, and then the size has not been checked.
  const long long gridVoxels = (long long)m_nDim[0] * m_nDim[1] * m_nDim[2];

  std::vector<ROIPtr> made;
  XMLNode node = list.getChildNode("ROI");
  for (int i = 0; i < n; ++i, node = node.getNextSibling("ROI"))
  {
    const QString type = Text(node, "type");
    // An ROI without a type or an identifier fails the whole scene, since track groups could not
    // refer to it.
    if (type.isEmpty() || !Has(node, "id"))
      return false;

    // From LPS to the track data's own order: image files are stored in that order.
    CoordinateMapper imageMapper;
    imageMapper.SetInputVolumeInfo(m_nDim, m_fVoxelSize);
    imageMapper.SetInputOrder("LPS");
    imageMapper.SetOutputOrder(order);
    imageMapper.Update();
    int originalDim[3];
    float originalSize[3];
    imageMapper.GetOutputVolumeInfo(originalDim, originalSize);
    // Loaded in the original order, brought back to LPS.
    auto toLPS = [&](ROIPtr& roi)
    {
      // The inverse mapper leads from the document's order back to LPS. If MapROIData returns
      // null, roi keeps its unmapped data and the caller must treat the false as a failure.
      ROIPtr mapped(MapROIData(imageMapper.GetInverseMapper(), roi.get()));
      if (!mapped)
        return false;
      roi = std::move(mapped);
      return true;
    };

    ROIPtr roi;
    QString name = Text(node, "name");
    bool good = true;
    const QString word = type.toLower();
    if (word == QLatin1String("fromimage"))
    {
      const XMLNode f = node.getChildNode("ImageFile");
      const QString file = PickCorrectPath(Text(f, "path"), Text(f, "rpath"), Text(f, "rpath2"));
      if (name.isEmpty())
        name = QFileInfo(file).baseName();
      roi = std::make_unique<ROI>(originalDim, originalSize);
      roi->Initialize();
      const bool loaded =
          roi->Load(QFile::encodeName(file).constData(), float(RealOf(f, "low")), float(RealOf(f, "high")));
      // A failed load counts as an error only when both thresholds are stored. With either one
      // missing, the ROI goes on to toLPS as it is.
      good = loaded || !Has(f, "low") || !Has(f, "high");
      if (good)
        good = toLPS(roi);
      // Centred on its voxels, as the ROI loader centres it (the mapped copy is not).
      roi->UpdateCenterOfMass();
      roi->SetType(ROITypeFromImage, true);
    }
    else if (word == QLatin1String("sphere") || word == QLatin1String("ball") ||
             word == QLatin1String("disk"))
    {
      roi = std::make_unique<ROI>(m_nDim, m_fVoxelSize);
      roi->Initialize();
      const XMLNode c = node.getChildNode("Center");
      const int centre[3] = {IntIn(c, "x", 0, m_nDim[0] - 1, 0), IntIn(c, "y", 0, m_nDim[1] - 1, 0),
                             IntIn(c, "z", 0, m_nDim[2] - 1, 0)};
      // A radius outside 0 to 32767 becomes 0, just as a centre coordinate outside the grid does;
      // neither makes the scene fail.
      double radius = RealOf(node.getChildNode("Radius"), "value");
      if (radius < 0 || radius > 32767)
        radius = 0;
      if (word == QLatin1String("disk"))
      {
        const XMLNode nn = node.getChildNode("Normal");
        const double normal[3] = {RealOf(nn, "x"), RealOf(nn, "y"), RealOf(nn, "z")};
        const XMLNode a = node.getChildNode("AngleThreshold");
        roi->SetROIDisk(centre, radius, normal, RealOf(a, "low"), RealOf(a, "high"));
      }
      else
        roi->SetROIBall(centre, radius);
    }
    else if (word == QLatin1String("handdraw"))
    {
      const XMLNode f = node.getChildNode("ImageFile");
      const QString file = PickCorrectPath(Text(f, "path"), Text(f, "rpath"), Text(f, "rpath2"));
      roi = std::make_unique<ROI>(originalDim, originalSize);
      roi->Initialize();
      // The steps stop at the first that fails. The ROI is then made anew on the scene grid, since
      // the first one has the original dimensions, and filled from the mask stored in the scene
      // itself.
      bool loaded =
          !file.isEmpty() && roi->Load(QFile::encodeName(file).constData(), 0.5f, 1e10f) && toLPS(roi);
      if (!loaded)
      {
        roi = std::make_unique<ROI>(m_nDim, m_fVoxelSize);
        roi->Initialize();
        const XMLNode m = node.getChildNode("RawMask");
        const std::vector<float> values = DecodeRawMask(m, gridVoxels);
        good = !values.empty();
        if (good)
        {
          int offset[3];
          static const char* const kOffsets[3] = {"offsetx", "offsety", "offsetz"};
          // The limits keep at least one layer of the shifted mask on the grid: with 10 voxels
          // along an axis, offsets run from -9 to 9.
          for (int k = 0; k < 3; ++k)
            offset[k] = IntIn(m, kOffsets[k], 1 - m_nDim[k], m_nDim[k] - 1, 0);
          long long count = IntOf(m, "numberofvoxels");
          // A stored count that cannot be right for this grid is replaced by the number of
          // positive voxels. The cast to int below holds because grids above INT_MAX voxels were
          // refused at the start.
          if (count < 0 || count > gridVoxels)
            count = std::count_if(values.begin(), values.end(), [](float v) { return v > 0; });
          good = roi->SetVolumeMask(values.data(), gridVoxels, offset, int(count));
        }
      }
      roi->SetType(ROITypeHandDraw, false);
      if (IntOf(node.getChildNode("Edited"), "value") > 0)
        roi->m_bModified = true;
      // A private copy of unsaved edits: the ROI stays unsaved, without a file of its own.
      if (loaded && SceneWriter::IsUnsavedMaskFile(roi->GetFileName()))
      {
        roi->m_strFileName.clear();
        roi->m_bModified = true;
      }
    }
    else if (word == QLatin1String("fromsegmentation"))
    {
      // On the scene grid, as the segmentations are.
      roi = std::make_unique<ROI>(m_nDim, m_fVoxelSize);
      roi->Initialize();
      const XMLNode s = node.getChildNode("Segmentation");
      const int id = IdOf(s, "id");
      Segmentation* seg = nullptr;
      // The first segmentation with the identifier is used. If there is none, seg stays null and
      // the && below keeps it from being passed on.
      for (Segmentation* candidate : segmentations)
        if (candidate->GetID() == id)
        {
          seg = candidate;
          break;
        }
      const int plane = IntIn(s, "plane", 0, 2, 0);
      // The plane has to be read first because it selects the axis that limits the slice: with 60
      // voxels along axis 2, plane 2 allows slices 0 to 59.
      const int slice = IntIn(s, "slice", 0, m_nDim[plane] - 1, 0);
      good = seg && roi->SetSegmentation(seg, IdOf(s, "label"), plane, slice);
    }
    else
      return false;

    // Older scenes are brought to LPS here. Mapping replaces the ROI object, so the name,
    // identifier, colour and opacity are set afterwards.
    if (good && IsOlderThan("2.0"))
    {
      ROIPtr mapped(MapROIData(m_mapper, roi.get()));
      if (mapped)
        roi = std::move(mapped);
      else
        good = false;
    }

    roi->SetName(name);
    roi->SetID(IdOf(node, "id"));

    const XMLNode color = node.getChildNode("Color");
    int rgb[3];
    bool colorGood = true;
    static const char* const kRGB[3] = {"r", "g", "b"};
    // The loop ends at the first bad channel and leaves the rest of rgb unset, so rgb may be used
    // only when colorGood is true.
    for (int k = 0; k < 3 && colorGood; ++k)
    {
      const std::string text = color.getAttribute(kRGB[k]);
      rgb[k] = int(XMLNode::toInt(text));
      colorGood = IsInteger(text) && rgb[k] >= 0 && rgb[k] <= 255;
    }
    if (colorGood)
    {
      // Channels are stored as 0 to 255 and kept as 0 to 1: 51 becomes 0.2.
      for (int k = 0; k < 3; ++k)
        roi->m_dColor[k] = rgb[k] / 255.0;
      roi->UpdateActor(nullptr, false);
      emit roi->ColorChanged(QColor(rgb[0], rgb[1], rgb[2]));
    }
    else
      roi->AssignColor();

    const double opacity = RealOf(node.getChildNode("Opacity"), "value", 1.0);
    roi->m_dOpacity = opacity >= 0 && opacity <= 1 ? opacity : 1.0;
    const XMLNode visibility = node.getChildNode("Visibility");
    // A missing element shows the ROI, while an element with an empty value hides it.
    roi->Show(visibility.isEmpty() ? true : BoolOf(visibility, "value"));
    PlaceAnnotation(roi.get(), node.getChildNode("AnnotationPosition"));

    // Returning here frees this ROI and those in made; out and pairs have not been touched yet.
    if (!good)
      return false;
    made.push_back(std::move(roi));
  }

  QList<ROI*> madeList;
  for (const ROIPtr& r : made)
    madeList << r.get();
  QList<ROI*> pairList;
  const XMLNode pairNodes = m_root.getChildNode("ROIPairs");
  const int np = pairNodes.nChildNode("ROIPair");
  // A pair may name an ROI by its name or by its identifier, so the text "5" fits an ROI called 5
  // as well as one with identifier 5. The search runs backwards, so the last fitting ROI wins.
  auto named = [&](const QString& text) -> ROI*
  {
    bool isNumber = false;
    const int id = text.toInt(&isNumber);
    for (int k = madeList.size() - 1; k >= 0; --k)
      if (madeList[k]->GetName() == text || (isNumber && madeList[k]->GetID() == id))
        return madeList[k];
    return nullptr;
  };
  for (int i = 0; i < np; ++i)
  {
    const XMLNode p = pairNodes.getChildNode("ROIPair", i);
    ROI* a = named(Text(p, "roi1"));
    ROI* b = named(Text(p, "roi2"));
    // A pair with an unknown ROI is left out without failing the scene. The list is flat: entries
    // 2 * k and 2 * k + 1 form pair k.
    if (a && b)
      pairList << a << b;
  }
  // No check can fail from here on, so ownership passes to the caller. The pairs only point to
  // ROIs that are also in out.
  for (ROIPtr& r : made)
    out << r.release();
  pairs << pairList;
  return true;
}

// ---------------------------------------------------------------- Track groups

bool SceneReader::GetTrackGroups(Track* tracks, long count, const QList<ROI*>& rois, const QList<ROI*>& pairs,
                                 QList<TrackGroup*>& out)
{
  // As in GetROIs, a lack of memory becomes a failed read.
  try
  {
    return GetTrackGroupsImpl(tracks, count, rois, pairs, out);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
}

bool SceneReader::GetTrackGroupsImpl(Track* tracks, long count, const QList<ROI*>& rois,
                                     const QList<ROI*>& pairs, QList<TrackGroup*>& out)
{
  const XMLNode list = m_root.getChildNode("Tracks");
  const int n = list.nChildNode("Track");
  if ((n > 0 || !pairs.isEmpty()) && IsGridTooLarge())
    return false;
  int grid[3];
  float size[3];
  // Gives the grid in LPS for the new groups and, for older scenes, refreshes m_mapper before the
  // slices and helix values are mapped with it.
  GetVolumeInfo(grid, size);
  TrackDoc* doc = m_pView ? m_pView->GetDocument() : nullptr;
  // The document's file of each of the scene's track files.
  QList<int> fileIndex;
  // With matching on, file numbers of the scene are translated to those of the document, and files
  // that cannot be matched fail the read. Otherwise the numbers are used as they are.
  if (m_bMatchTrackFiles && doc && (n > 0 || !pairs.isEmpty()))
  {
    if (!MatchTrackFiles(doc->m_listTrackFiles, fileIndex))
      return false;
  }
  else
    for (int k = 0, files = int(GetTrackFileNames().size()); k < files; ++k)
      fileIndex << k;
  // A sorted copy, because fileIndex itself must keep the scene's order to be looked up by file
  // number.
  QList<int> allFiles = fileIndex;
  std::sort(allFiles.begin(), allFiles.end());
  const int properties = doc ? doc->GetNumberOfProperties() : 0;
  const int scalars = doc ? doc->GetNumberOfScalars() : 0;
  const int breaker = doc ? doc->m_nBreakerIndex : -1;
  const bool viewMM = !m_pView || m_pView->GetLengthUnit() == TrackView::LengthUnitMillimeter;
  const bool sceneMM = GetLengthInMM();
  const double largest = std::max({size[0], size[1], size[2]});
  // Converts length thresholds between millimetres and voxels by the longest voxel side. With
  // sides 1, 1 and 2, a stored 20 mm becomes 10 in a voxel view, and a stored 10 voxels becomes 20
  // in a millimetre view.
  const double factor = sceneMM == viewMM ? 1.0 : (sceneMM ? 1.0 / largest : largest);
  const bool old = IsOlderThan("2.0");

  std::vector<GroupPtr> made;
  QHash<int, TrackGroup*> madeById; // the first group read with each identifier
  const QHash<int, ROI*> roisById = FirstById(rois);
  auto newGroup = [&]()
  {
    auto tg = std::make_unique<TrackGroup>(tracks, count, grid, size, breaker, properties);
    // A new group covers all matched files until a "FileIDs" element narrows it.
    tg->SetFileIDs(allFiles);
    return tg;
  };

  XMLNode node = list.getChildNode("Track");
  for (int i = 0; i < n; ++i, node = node.getNextSibling("Track"))
  {
    if (!Has(node, "id"))
      return false;
    GroupPtr tg = newGroup();
    const QString name = Text(node, "name");
    // A group without a name shows its identifier as text instead.
    tg->SetName(name.isEmpty() ? Text(node, "id") : name);
    tg->SetID(IdOf(node, "id"));

    const XMLNode fileIDs = node.getChildNode("FileIDs");
    if (!fileIDs.isEmpty())
    {
      QList<int> ids;
      for (const QString& part : Text(fileIDs, "value").split(QLatin1Char(','), Qt::SkipEmptyParts))
      {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        // Numbers that are unknown or repeated are dropped and the others translated: "1,0,7" with
        // fileIndex {2, 0} gives 0, 2. An element without any usable number leaves the group with
        // an empty file list.
        if (ok && id >= 0 && id < fileIndex.size() && !ids.contains(fileIndex[id]))
          ids << fileIndex[id];
      }
      tg->SetFileIDs(ids);
    }
    const XMLNode length = node.getChildNode("Length");
    if (!length.isEmpty())
      tg->SetLengthThreshold(RealOf(length, "low") * factor, RealOf(length, "high") * factor, viewMM);

    // Filters are added by kind, in the order slices, ROIs, track groups and cutters, whatever the
    // order of the elements in the scene.
    for (int k = 0, m = node.nChildNode("Slice"); k < m; ++k)
    {
      const XMLNode s = node.getChildNode("Slice", k);
      int plane = IntIn(s, "plane", 0, 2, 0);
      int number = IntIn(s, "number", 0, 32767, 0);
      int thickness = IntIn(s, "thickness", 0, 32767, 0);
      if (old)
      {
        // The slice number must be mapped while plane still holds the stored value, because the
        // mapping needs the original axis.
        number = m_mapper.MapSliceIndex(plane, number, thickness);
        plane = m_mapper.MapPlaneIndex(plane);
      }
      // Checked after mapping, against the axis the plane has now. A slice or thickness that does
      // not fit becomes 0.
      if (number < 0 || number >= grid[plane])
        number = 0;
      if (thickness > grid[plane])
        thickness = 0;
      auto filter = std::make_unique<TrackFilterBySlice>(plane, number, thickness);
      filter->SetTestMode(IntIn(s, "testmode", 0, 3, 0));
      filter->SetEnabled(BoolOf(s, "enable"));
      filter->m_bVisible = BoolOf(s, "visible");
      filter->SetOperator(OperatorCode(s));
      if (Has(s, "id"))
        filter->SetID(IdOf(s, "id"));
      tg->AddFilter(std::move(filter));
    }

    bool failed = false;
    // For these filters a missing "enable" means enabled, whereas a slice filter without it is
    // disabled.
    auto enabled = [](const XMLNode& e) { return !Has(e, "enable") || BoolOf(e, "enable"); };
    for (int k = 0, m = node.nChildNode("ROI"); k < m && !failed; ++k)
    {
      const XMLNode e = node.getChildNode("ROI", k);
      // value() returns null for an unknown identifier. The scene then fails, since leaving the
      // filter out would change which tracks the group shows.
      ROI* roi = roisById.value(IdOf(e, "id"));
      if (!roi)
      {
        failed = true;
        break;
      }
      auto filter = std::make_unique<TrackFilterByROI>(roi);
      filter->SetTestMode(IntIn(e, "testmode", 0, 3, 0));
      filter->SetEnabled(enabled(e));
      filter->SetOperator(OperatorCode(e));
      tg->AddFilter(std::move(filter));
    }
    for (int k = 0, m = node.nChildNode("TrackFilter"); k < m && !failed; ++k)
    {
      const XMLNode e = node.getChildNode("TrackFilter", k);
      // madeById holds only the groups read before this one, so a group can refer neither to
      // itself nor, through others, back to itself.
      TrackGroup* other = madeById.value(IdOf(e, "id"));
      if (!other)
      {
        failed = true;
        break;
      }
      auto filter = std::make_unique<TrackFilterByTrackGroup>(other);
      filter->SetThreshold(RealOf(e, "low"), RealOf(e, "high"));
      filter->SetEndPointsOnly(IntOf(e, "endpoints") > 0);
      filter->SetEnabled(enabled(e));
      tg->AddFilter(std::move(filter));
    }
    for (int k = 0, m = node.nChildNode("Cutter"); k < m && !failed; ++k)
    {
      const XMLNode e = node.getChildNode("Cutter", k);
      ROI* roi = roisById.value(IdOf(e, "id"));
      if (!roi)
      {
        failed = true;
        break;
      }
      auto filter = std::make_unique<TrackFilterByROICutter>(roi);
      filter->SetEnabled(enabled(e));
      filter->SetCutDirection(IntIn(e, "Direction", -1, 1, 0));
      tg->AddFilter(std::move(filter));
    }
    if (failed)
      return false;

    for (int k = 0, m = node.nChildNode("Property"); k < m; ++k)
    {
      const XMLNode e = node.getChildNode("Property", k);
      const long long id = IntOf(e, "id");
      // Thresholds for properties the document does not have are skipped without failing.
      if (id >= 0 && id < properties)
        tg->SetPropertyThreshold(int(id), RealOf(e, "low"), RealOf(e, "high"));
    }
    const XMLNode skip = node.getChildNode("Skip");
    double skipValue = RealOf(skip, "value");
    // Before 2.1 the value meant that one track in so many is kept; now it is the percentage
    // skipped. An old 4 becomes (1 - 1/4) * 100 = 75. An old value below 1 gives a negative
    // result, which the next test turns into 0.
    if (IsOlderThan("2.1") && skipValue > 0)
      skipValue = (1 - 1 / skipValue) * 100;
    if (!(skipValue >= 0 && skipValue <= 100))
      skipValue = 0;
    tg->SetSkip(skipValue);
    tg->EnableSkip(BoolOf(skip, "enable"));

    tg->SetShadingMode(IntIn(node.getChildNode("ShadingMode"), "value", 0, 3, 0));
    const double radius = RealOf(node.getChildNode("Radius"), "value");
    tg->SetRadius(radius >= 0 && radius <= 1000 ? radius : 0);
    tg->SetNumberOfSides(IntIn(node.getChildNode("NumberOfSides"), "value", 3, 64, 0));
    tg->SetOdfColorCode(IntIn(node.getChildNode("OdfColorCode"), "value", 0, 5, 0));
    tg->SetColorCode(IntIn(node.getChildNode("ColorCode"), "value", 0, 7, 0));
    tg->SetScalarIndex(IntIn(node.getChildNode("ScalarIndex"), "value", 0, std::max(0, scalars - 1), 0));
    QList<double> spectrum;
    const XMLNode gradient = node.getChildNode("ScalarGradient");
    for (int k = 0, m = gradient.nChildNode("ColorStop"); k < m; ++k)
    {
      const XMLNode stop = gradient.getChildNode("ColorStop", k);
      // Each colour stop adds four numbers in a row: its position, then red, green and blue.
      spectrum << RealOf(stop, "stop") << RealOf(stop, "r") << RealOf(stop, "g") << RealOf(stop, "b");
    }
    tg->SetScalarSpectrum(spectrum);
    // The element is called "Saturation", but its value sets the brightness; without it the
    // brightness is 1.
    tg->SetBrightness(RealOf(node.getChildNode("Saturation"), "value", 1.0));

    const XMLNode hp = node.getChildNode("HelixPoint");
    const XMLNode hv = node.getChildNode("HelixVector");
    double centre[3] = {RealOf(hp, "x"), RealOf(hp, "y"), RealOf(hp, "z")};
    double vector[3] = {RealOf(hv, "x"), RealOf(hv, "y"), RealOf(hv, "z")};
    // The centre is a point and the axis a direction, so they are mapped by different calls. Both
    // are mapped in place.
    if (old)
    {
      m_mapper.MapCoordinate(centre, centre);
      m_mapper.MapVector(vector, vector);
    }
    tg->SetHelixCenter(centre);
    tg->SetHelixVector(vector);
    tg->SetHelixAxisVisibility(IntOf(node.getChildNode("HelixAxis"), "visibility") != 0 ? 1 : 0);
    const XMLNode solid = node.getChildNode("SolidColor");
    const int rgb[3] = {IntIn(solid, "r", 0, 255, 0), IntIn(solid, "g", 0, 255, 0),
                        IntIn(solid, "b", 0, 255, 0)};
    tg->SetSolidColor(rgb);
    // Unlike an ROI, a group without a "Visibility" element is hidden.
    tg->Show(BoolOf(node.getChildNode("Visibility"), "value"));
    PlaceAnnotation(tg.get(), node.getChildNode("AnnotationPosition"));
    // Registered only now that its own filters are read. The pointer stays valid when tg moves
    // into made, because the group itself does not move.
    if (!madeById.contains(tg->GetID()))
      madeById.insert(tg->GetID(), tg.get());
    made.push_back(std::move(tg));
  }

  // Each ROI pair becomes one more group, named after both ROIs and filtered by both. The test on
  // k + 1 leaves out a last entry without a partner.
  for (int k = 0; k + 1 < pairs.size(); k += 2)
  {
    GroupPtr tg = newGroup();
    tg->SetName(pairs[k]->GetName() + QLatin1Char('-') + pairs[k + 1]->GetName());
    // Collected anew for each pair, so that the groups added for earlier pairs are included when
    // the next identifier is assigned.
    QList<SceneObjectData*> existing;
    for (const GroupPtr& g : made)
      existing << g.get();
    tg->SetID(TrackView::AssignObjectID(existing, -1));
    for (int j = 0; j < 2; ++j)
    {
      auto filter = std::make_unique<TrackFilterByROI>(pairs[k + j]);
      filter->SetEnabled(true);
      tg->AddFilter(std::move(filter));
    }
    made.push_back(std::move(tg));
  }
  for (GroupPtr& g : made)
    out << g.release();
  return true;
}

// ---------------------------------------------------------------- View-wide values

bool SceneReader::GetLookUpTable(TrackView* view)
{
  const XMLNode lut = m_root.getChildNode("LookUpTable");
  if (lut.isEmpty() || !view)
    return false;
  view->SetLutDirectionScheme(IntIn(lut.getChildNode("DirectionScheme"), "value", 0, 2, 0));
  view->SetLutDirectionVector(IntIn(lut.getChildNode("DirectionVector"), "value", 0, 5, 0));
  for (int i = 0, n = lut.nChildNode("ScalarThreshold"); i < n; ++i)
  {
    const XMLNode t = lut.getChildNode("ScalarThreshold", i);
    // -1 stands for a missing or negative identifier and makes the entry be skipped.
    const int id = IntIn(t, "id", 0, INT_MAX, -1);
    // Filled by GetScalarThreshold but not used; the call only tells whether the scalar exists.
    double range[2];
    // Only the scalars the document has.
    if (id < 0 || !view->GetLookUpTable() || !view->GetLookUpTable()->GetScalarThreshold(id, range))
      continue;
    view->SetLutScalarThreshold(id, RealOf(t, "low"), RealOf(t, "high"));
  }
  return true;
}

bool SceneReader::GetCoordinate(TrackView* view)
{
  const XMLNode c = m_root.getChildNode("Coordinate");
  if (c.isEmpty() || !view)
    return false;
  XMLNode third = c.getChildNode("Point##0");
  // PrepareText has renamed the element in the text that was parsed, so it is normally found under
  // this name.
  if (third.isEmpty())
    third = c.getChildNode("PointXX0");
  const XMLNode points[3] = {c.getChildNode("Point000"), c.getChildNode("Point100"), third};
  for (int i = 0; i < 3; ++i)
  {
    const long long id = IntOf(points[i], "id");
    const QList<ROI*>& rois = view->GetROIs();
    // The stored id is a position in the view's ROI list, not an ROI identifier, so the view must
    // already hold its ROIs in scene order. A position outside the list passes null for that
    // landmark.
    view->SetCoordinateLandmark(i, id >= 0 && id < rois.size() ? rois[int(id)] : nullptr);
  }
  const XMLNode annotation = c.getChildNode("Annotation");
  // Type 1 is used both when the element is missing and when its value is outside 0 to 3.
  view->SetCoordinateAnnotation(annotation.isEmpty() ? 1 : IntIn(annotation, "type", 0, 3, 1));
  return true;
}

bool SceneReader::GetCamera(vtkCamera*& camera)
{
  const XMLNode c = m_root.getChildNode("Camera");
  if (c.isEmpty() || !camera)
    return false;
  const XMLNode nodes[3] = {c.getChildNode("Position"), c.getChildNode("FocalPoint"),
                            c.getChildNode("ViewUp")};
  static const char* const kAxes[3] = {"x", "y", "z"};
  double v[3][3];
  // v[0] is the position, v[1] the focal point and v[2] the view-up vector. All nine numbers are
  // read and checked before the camera is touched, so it is unchanged when false is returned.
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 0; k < 3; ++k)
    {
      const std::string text = nodes[k].getAttribute(kAxes[axis]);
      if (text.empty())
        return false;
      v[k][axis] = XMLNode::toDouble(text);
      if (!std::isfinite(v[k][axis]))
        return false;
    }
  if (IsOlderThan("2.0"))
  {
    // Position and focal point are points, while view-up is a direction and needs MapVector.
    m_mapper.MapCoordinate(v[0], v[0]);
    m_mapper.MapCoordinate(v[1], v[1]);
    m_mapper.MapVector(v[2], v[2]);
  }
  // A camera that cannot look anywhere is not applied.
  double direction[3] = {v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]};
  double cross[3];
  vtkMath::Cross(direction, v[2], cross);
  // The length of the cross product is the product of both lengths times the sine of their angle,
  // so this refuses a view-up parallel to the line of sight, such as (0, 0, 1) when looking along
  // z. The negated comparison also refuses a NaN.
  if (vtkMath::Norm(direction) <= 0 || vtkMath::Norm(v[2]) <= 0 ||
      !(vtkMath::Norm(cross) > 1e-9 * vtkMath::Norm(direction) * vtkMath::Norm(v[2])))
    return false;
  camera->SetPosition(v[0]);
  camera->SetFocalPoint(v[1]);
  camera->SetViewUp(v[2]);
  const XMLNode range = c.getChildNode("ClippingRange");
  // The default of -1 makes a missing distance fail the test below, and the camera then keeps the
  // clipping range it has.
  const double nearPlane = RealOf(range, "near", -1), farPlane = RealOf(range, "far", -1);
  if (nearPlane > 0 && farPlane > nearPlane)
    camera->SetClippingRange(nearPlane, farPlane);
  return true;
}

QColor SceneReader::GetBackgroundColor()
{
  const XMLNode c = m_root.getChildNode("BackgroundColor");
  if (c.isEmpty())
    return QColor(0, 0, 0);
  auto channel = [&](const char* name)
  {
    const double v = RealOf(c, name);
    // Channels are stored as 0 to 1 here, not 0 to 255 as for ROIs. One outside that range becomes
    // 0, because QColor::fromRgbF gives no valid colour for such values.
    return v >= 0 && v <= 1 ? v : 0.0;
  };
  return QColor::fromRgbF(channel("r"), channel("g"), channel("b"));
}

bool SceneReader::GetLengthInMM()
{
  // A positive value means millimetres; otherwise lengths are in voxels, as the factor in
  // GetTrackGroupsImpl assumes.
  return IntOf(m_root.getChildNode("LengthUnit"), "value") > 0;
}

bool SceneReader::GetAnnotationVisibility()
{
  const XMLNode a = m_root.getChildNode("ObjectAnnotation");
  // Annotations are shown when the scene does not mention them; a stored 0 hides them.
  return a.isEmpty() || IntOf(a, "value") > 0;
}
