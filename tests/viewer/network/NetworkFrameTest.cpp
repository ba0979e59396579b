// The wire form of collaboration messages and the check that every received body passes first.

#include "NetworkFrame.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDataStream>
#include <QRegion>
#include <QStringList>

namespace
{
// Encoder output is compared with bytes written out by hand and with what QDataStream produces for
// the same map, then good and damaged bodies go through the decoder. A frame is a two-byte length,
// high byte first, followed by the body, which is a serialized QVariantMap. RawBody and Utf16
// supply reference bytes from QDataStream itself, and Hex turns readable digits into the rest, so
// the expected values do not depend on the encoder under test.
QByteArray Hex(const char* hex)
{
  return QByteArray::fromHex(hex);
}

// A body written by QDataStream itself at the link's version (for shapes the encoder never makes).
template <class T> QByteArray RawBody(const T& value)
{
  QByteArray body;
  QDataStream out(&body, QIODevice::WriteOnly);
  // The version must be set before the value is written because it decides the layout. At 4.0 a
  // variant is its type followed directly by its value; streams from 4.2 on put a null flag
  // between them.
  out.setVersion(QDataStream::Qt_4_0);
  out << value;
  return body;
}

// A string goes out as a four-byte length in bytes and then its UTF-16 units, high byte first:
// "Type" takes 4 + 8 = 12 bytes.
QByteArray Utf16(const QString& s)
{
  QByteArray b = RawBody(s);
  return b;
}
} // namespace

TEST(NetworkFrameTest, GoldenFrames)
{
  // An empty map still has a body, the four-byte entry count of zero, so the length is 4.
  EXPECT_EQ(NetworkFrame::EncodeFrame(QVariantMap()), Hex("000400000000"));

  QVariantMap talk{{"Type", QStringLiteral("Talk")}};
  // Count 1, the key "Type", the variant: type 10, then the value "Talk".
  const QByteArray expected = Hex("002000000001") + Utf16("Type") + Hex("0000000a") + Utf16("Talk");
  // The length 0x0020 is 32: 4 for the count, 12 for the key, 4 for the type and 12 for the value.
  EXPECT_EQ(NetworkFrame::EncodeFrame(talk), expected);

  QVariantMap colour{{"C", QColor(255, 128, 0)}};
  // After the type and the spec byte come alpha, red, green, blue and padding in 16 bits each. An
  // 8-bit channel is multiplied by 257, so 128 becomes 0x8080.
  EXPECT_TRUE(NetworkFrame::EncodeBody(colour).endsWith(Hex("00000043"
                                                            "01"
                                                            "ffff"
                                                            "ffff"
                                                            "8080"
                                                            "0000"
                                                            "0000")));

  // Entries go out in descending key order: "Type", "Text", "Level".
  QVariantMap message{{"Type", QStringLiteral("Message")}, {"Text", QStringLiteral("hi")}, {"Level", 2}};
  const QByteArray body = NetworkFrame::EncodeBody(message);
  // The search includes the length prefix, so it finds the whole string and not a stretch of some
  // longer one.
  const int type = body.indexOf(Utf16("Type")), text = body.indexOf(Utf16("Text")),
            level = body.indexOf(Utf16("Level"));
  EXPECT_LT(type, text);
  EXPECT_LT(text, level);
  // The first 2 is the type number of int, the second is the level itself.
  EXPECT_EQ(body.mid(level + Utf16("Level").size(), 8), Hex("00000002"
                                                            "00000002"));
}

TEST(NetworkFrameTest, EveryCarriedTypeRoundTrips)
{
  QVariantMap inner{{"ID", 7}, {"Enabled", true}};
  QVariantMap map{
      {"Type", QStringLiteral("TrackGroup")},        {"Radius", 0.25},
      {"SliceFilter", QVariantList{inner, inner}},   {"ImageFile", QStringList{"a.nii", "b/a.nii"}},
      {"VolumeMask", QByteArray("\x00\x01\x02", 3)}, {"SolidColor", QColor(1, 2, 3)},
      {"Nested", QVariantMap{{"Name", QString()}}}};
  QVariantMap back;
  ASSERT_TRUE(NetworkFrame::DecodeBody(NetworkFrame::EncodeBody(map), back));
  EXPECT_EQ(back, map);
}

TEST(NetworkFrameTest, BodiesAreByteForByteWhatQDataStreamWrites)
{
  const QVariantMap nested{{"ID", 7}, {"Enabled", false}, {"Name", QString()}};
  // These values can look equal after decoding and still differ on the wire: -0.0 equals 0.0, and
  // a null string equals an empty one although their length fields differ. NaN does not even equal
  // itself, so bytes are compared, not maps.
  const QVariantMap maps[] = {
      QVariantMap(),
      {{"Type", QStringLiteral("Camera")},
       {"Position", QVariantList{1.5, -0.0, 1e300}},
       {"ClipingRange", QVariantList{qQNaN(), qInf()}}},
      {{"Text", QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xf0\x9f\x99\x82")},
       {"Empty", QString("")},
       {"Null", QString()},
       {"Level", -2},
       {"On", true}},
      {{"List", QVariantList{nested, QVariantList{1, QStringLiteral("x")}, QVariantMap()}},
       {"Files", QStringList{"a.nii", QString(), ""}},
       {"Mask", QByteArray("\x00\x01\xff", 3)},
       {"NoMask", QByteArray()},
       {"EmptyMask", QByteArray("")}},
      // Types the link does not use go out as QDataStream writes them.
      {{"Colour", QColor(255, 128, 0)},
       {"Port", QVariant::fromValue(quint16(2555))},
       {"F", 0.5f},
       {"Invalid", QVariant()}},
  };
  for (const QVariantMap& map : maps)
  {
    EXPECT_EQ(NetworkFrame::EncodeBody(map).toHex(), RawBody(map).toHex());
    const QByteArray frame = NetworkFrame::EncodeFrame(map);
    // Skips the two length bytes.
    EXPECT_EQ(frame.mid(2), RawBody(map));
  }
}

TEST(NetworkFrameTest, OversizeMapIsNotFramed)
{
  // 40000 characters take 80000 bytes, more than a 16-bit length can express.
  QVariantMap map{{"Text", QString(40000, QChar('x'))}};
  int size = 0;
  // The frame comes back empty, yet the size is still reported, so a caller can say how large the
  // map was.
  EXPECT_TRUE(NetworkFrame::EncodeFrame(map, &size).isEmpty());
  EXPECT_GT(size, NetworkFrame::kMaxBodySize);
  map["Text"] = QString(30000, QChar('x'));
  const QByteArray frame = NetworkFrame::EncodeFrame(map, &size);
  ASSERT_FALSE(frame.isEmpty());
  // The body is 4 + 12 + 4 + 4 + 60000 = 60024 bytes, and the frame is two more.
  EXPECT_EQ(frame.size(), size + 2);
  // 60024 is 0xEA78. Without the cast to uchar, the byte 0xEA would be negative where char is
  // signed.
  EXPECT_EQ((uchar(frame[0]) << 8) | uchar(frame[1]), size);
}

TEST(NetworkFrameTest, HostileBodiesAreRefused)
{
  const QByteArray good =
      NetworkFrame::EncodeBody(QVariantMap{{"Type", QStringLiteral("Talk")}, {"Port", 1}});
  QVariantMap out;
  // The undamaged body must pass, or the cases cut from it would be refused for some other reason.
  ASSERT_TRUE(NetworkFrame::DecodeBody(good, out));

  QVariantList deep = {1};
  for (int i = 0; i < 9; ++i)
    deep = QVariantList{deep};

  struct Case
  {
    const char* what;
    QByteArray body;
  };
  // The count 7fffffff promises 2147483647 entries with nothing behind it, the odd key length is
  // 3, and the byte array claims 65535 bytes but has one. The region and the float are written
  // correctly by QDataStream and are refused for their type alone.
  const Case cases[] = {
      {"empty", QByteArray()},
      {"cut short", good.left(good.size() - 1)},
      {"trailing byte", good + '\0'},
      {"count beyond the bytes", Hex("7fffffff")},
      {"odd UTF-16 length", Hex("00000001"
                                "00000003"
                                "000041"
                                "00000002"
                                "00000001")},
      {"key longer than the body", Hex("00000001"
                                       "00100000")},
      {"a region (user type)", RawBody(QVariantMap{{"R", QRegion(0, 0, 4, 4)}})},
      {"a float", RawBody(QVariantMap{{"F", QVariant(1.5f)}})},
      {"an image id", Hex("00000001") + Utf16("I") +
                          Hex("00000046"
                              "00000000")},
      {"too deep", RawBody(QVariantMap{{"D", deep}})},
      {"byte array too long", Hex("00000001") + Utf16("B") +
                                  Hex("0000000c"
                                      "0000ffff"
                                      "00")},
      {"bad colour spec", Hex("00000001") + Utf16("C") +
                              Hex("00000043"
                                  "09"
                                  "ffff"
                                  "ffff"
                                  "8080"
                                  "0000"
                                  "0000")},
  };
  for (const Case& c : cases)
  {
    EXPECT_FALSE(NetworkFrame::CheckBody(c.body.constData(), c.body.size())) << c.what;
    // Filled beforehand, so that an empty map afterwards shows that a failed decode clears its
    // output.
    out = {{"x", 1}};
    EXPECT_FALSE(NetworkFrame::DecodeBody(c.body, out)) << c.what;
    EXPECT_TRUE(out.isEmpty()) << c.what;
  }
}

TEST(NetworkFrameTest, KeySentTwiceKeepsItsLastValue)
{
  // The count says two entries, and both have the key "A", with the values 1 and 2.
  const QByteArray body = Hex("00000002") + Utf16("A") +
                          Hex("00000002"
                              "00000001") +
                          Utf16("A") +
                          Hex("00000002"
                              "00000002");
  QVariantMap out;
  ASSERT_TRUE(NetworkFrame::DecodeBody(body, out));
  EXPECT_EQ(out.size(), 1);
  EXPECT_EQ(out.value("A").toInt(), 2);
}
