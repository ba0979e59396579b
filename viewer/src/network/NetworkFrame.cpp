#include "NetworkFrame.h"

#include <QBuffer>
#include <QDataStream>
#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace
{
// Type ids of the variants the link carries, as version 7 writes them.
enum WireType : quint32
{
  WireBool = 1,
  WireInt = 2,
  WireDouble = 6,
  WireMap = 8,
  WireList = 9,
  WireString = 10,
  WireStringList = 11,
  WireByteArray = 12,
  WireColor = 67
};

constexpr quint32 kNull = 0xFFFFFFFFu;

// Walks one body without building anything; every read is bounded by the bytes left.
class BodyChecker
{
public:
  BodyChecker(const char* data, int size) : m_p(reinterpret_cast<const uchar*>(data)), m_left(size) {}

  bool CheckWhole() { return Map(0) && m_left == 0; }

private:
  bool Take(int n)
  {
    if (n < 0 || n > m_left)
      return false;
    m_p += n;
    m_left -= n;
    return true;
  }
  bool UInt32(quint32& v)
  {
    if (m_left < 4)
      return false;
    v = qFromBigEndian<quint32>(m_p);
    return Take(4);
  }
  // A count of items that take at least `itemSize` bytes each.
  bool Count(quint32& n, int itemSize) { return UInt32(n) && n <= quint32(m_left / itemSize); }
  bool String()
  {
    quint32 n = 0;
    if (!UInt32(n))
      return false;
    if (n == kNull)
      return true;
    return n % 2 == 0 && n <= quint32(m_left) && Take(int(n));
  }
  bool Bytes()
  {
    quint32 n = 0;
    if (!UInt32(n))
      return false;
    return n == kNull || (n <= quint32(m_left) && Take(int(n)));
  }
  bool Map(int depth)
  {
    quint32 n = 0;
    if (depth > NetworkFrame::kMaxNesting || !Count(n, 8))
      return false;
    for (quint32 i = 0; i < n; ++i)
      if (!String() || !Variant(depth))
        return false;
    return true;
  }
  bool Variant(int depth)
  {
    quint32 type = 0;
    if (!UInt32(type))
      return false;
    switch (type)
    {
    case WireBool:
      return Take(1);
    case WireInt:
      return Take(4);
    case WireDouble:
      return Take(8);
    case WireMap:
      return Map(depth + 1);
    case WireList:
    {
      quint32 n = 0;
      if (depth + 1 > NetworkFrame::kMaxNesting || !Count(n, 4))
        return false;
      for (quint32 i = 0; i < n; ++i)
        if (!Variant(depth + 1))
          return false;
      return true;
    }
    case WireString:
      return String();
    case WireStringList:
    {
      quint32 n = 0;
      if (!Count(n, 4))
        return false;
      for (quint32 i = 0; i < n; ++i)
        if (!String())
          return false;
      return true;
    }
    case WireByteArray:
      return Bytes();
    case WireColor:
    {
      // Colour spec (Invalid to ExtendedRgb), then alpha, red, green, blue and padding.
      if (m_left < 11 || qint8(m_p[0]) < 0 || qint8(m_p[0]) > 5)
        return false;
      return Take(11);
    }
    default:
      return false;
    }
  }

  const uchar* m_p;
  int m_left;
};

// Writes a map byte for byte as QDataStream (version 7) does. The link's own types are written
// directly, which spares the generic per-value machinery of QVariant::save on every frame a view
// sends; any other type (a colour, say) is written by QDataStream itself.
class BodyWriter
{
public:
  explicit BodyWriter(QByteArray& out) : m_out(out) {}

  void Map(const QVariantMap& map)
  {
    UInt32(quint32(map.size()));
    // Qt writes a map from its last key to its first.
    for (auto it = map.cend(); it != map.cbegin();)
    {
      --it;
      String(it.key());
      Variant(it.value());
    }
  }

private:
  void UInt32(quint32 v)
  {
    uchar b[4];
    qToBigEndian(v, b);
    m_out.append(reinterpret_cast<const char*>(b), 4);
  }
  void String(const QString& s)
  {
    if (s.isNull())
    {
      UInt32(kNull);
      return;
    }
    UInt32(quint32(s.size()) * 2);
    const int at = m_out.size();
    m_out.resize(at + s.size() * 2);
    uchar* p = reinterpret_cast<uchar*>(m_out.data()) + at;
    for (const QChar c : s)
    {
      qToBigEndian<quint16>(c.unicode(), p);
      p += 2;
    }
  }
  void Variant(const QVariant& v)
  {
    switch (v.userType())
    {
    case QMetaType::Bool:
      UInt32(WireBool);
      m_out.append(char(v.toBool() ? 1 : 0));
      return;
    case QMetaType::Int:
      UInt32(WireInt);
      UInt32(quint32(v.toInt()));
      return;
    case QMetaType::Double:
    {
      UInt32(WireDouble);
      const double d = v.toDouble();
      quint64 bits;
      std::memcpy(&bits, &d, sizeof bits);
      uchar b[8];
      qToBigEndian(bits, b);
      m_out.append(reinterpret_cast<const char*>(b), 8);
      return;
    }
    case QMetaType::QVariantMap:
      UInt32(WireMap);
      Map(*static_cast<const QVariantMap*>(v.constData()));
      return;
    case QMetaType::QVariantList:
    {
      UInt32(WireList);
      const QVariantList& list = *static_cast<const QVariantList*>(v.constData());
      UInt32(quint32(list.size()));
      for (const QVariant& item : list)
        Variant(item);
      return;
    }
    case QMetaType::QString:
      UInt32(WireString);
      String(*static_cast<const QString*>(v.constData()));
      return;
    case QMetaType::QStringList:
    {
      UInt32(WireStringList);
      const QStringList& list = *static_cast<const QStringList*>(v.constData());
      UInt32(quint32(list.size()));
      for (const QString& item : list)
        String(item);
      return;
    }
    case QMetaType::QByteArray:
    {
      UInt32(WireByteArray);
      const QByteArray& bytes = *static_cast<const QByteArray*>(v.constData());
      if (bytes.isNull())
        UInt32(kNull);
      else
      {
        UInt32(quint32(bytes.size()));
        m_out.append(bytes);
      }
      return;
    }
    default:
    {
      QByteArray other;
      QDataStream out(&other, QIODevice::WriteOnly);
      out.setVersion(QDataStream::Qt_4_0);
      out << v;
      m_out.append(other);
      return;
    }
    }
  }

  QByteArray& m_out;
};
} // namespace

namespace NetworkFrame
{
QByteArray EncodeBody(const QVariantMap& map)
{
  QByteArray body;
  BodyWriter(body).Map(map);
  return body;
}

QByteArray EncodeFrame(const QVariantMap& map, int* bodySize)
{
  QByteArray frame;
  frame.reserve(512);
  frame.append(2, '\0');
  BodyWriter(frame).Map(map);
  const int size = frame.size() - 2;
  if (bodySize)
    *bodySize = size;
  if (size > kMaxBodySize)
    return QByteArray();
  qToBigEndian<quint16>(quint16(size), reinterpret_cast<uchar*>(frame.data()));
  return frame;
}

bool CheckBody(const char* data, int size)
{
  return data && size >= 0 && BodyChecker(data, size).CheckWhole();
}

bool DecodeBody(const QByteArray& body, QVariantMap& map)
{
  map.clear();
  if (!CheckBody(body.constData(), body.size()))
    return false;
  QDataStream in(body);
  in.setVersion(QDataStream::Qt_4_0);
  QVariantMap read;
  in >> read;
  if (in.status() != QDataStream::Ok || !in.atEnd())
    return false;
  // Qt reads maps as multi-maps: a key sent twice keeps its last value only. Keys come back sorted, so
  // a repeated key sits next to its twin; a map without one (every map a peer sends) is taken whole.
  bool repeated = false;
  for (auto it = read.cbegin(), next = it; it != read.cend() && !repeated; it = next)
    repeated = ++next != read.cend() && next.key() == it.key();
  if (!repeated)
  {
    map.swap(read);
    return true;
  }
  for (const QString& key : read.uniqueKeys())
    map.insert(key, read.value(key));
  return true;
}
} // namespace NetworkFrame
