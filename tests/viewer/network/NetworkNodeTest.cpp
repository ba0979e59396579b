// Frames on a real socket: split and joined reads, several links at once, hostile bodies, holds.

#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Each test joins a NetworkNode to a plain socket, or uses two such pairs, and looks at what
// passes between them. Towards the node, the socket sends frames whose Level is a running number,
// and a spy on DataReceived shows which ones came out and in what order. In the other direction,
// the bytes read from the socket are compared with the expected frames. Spies are set up before
// anything is sent, so no signal is missed.
QVariantMap Numbered(int n)
{
  return {{"Type", QStringLiteral("Message")}, {"Level", n}};
}

// A map without a Level would read as 0; the frames checked with this carry other numbers, so a
// lost value cannot pass.
int LevelOf(const QList<QVariant>& args)
{
  return args.at(0).toMap().value("Level").toInt();
}
} // namespace

TEST(NetworkNodeTest, FramesArriveWholeAndInOrderHoweverTheBytesAreCut)
{
  RawLink link = MakeRawLink();
  ASSERT_TRUE(link.node);
  QSignalSpy received(link.node.get(), &NetworkNode::DataReceived);

  // Two frames in one write: both in one read, in order.
  Send(*link.raw, Frame(Numbered(1)) + Frame(Numbered(2)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(LevelOf(received.at(0)), 1);
  EXPECT_EQ(LevelOf(received.at(1)), 2);

  // Cut inside the length field, then after the length, then inside the body.
  const QByteArray frame = Frame(Numbered(3));
  // A cut at 9 keeps the two length bytes, the four-byte count and three bytes of the first key's
  // length.
  for (int cut : {1, 2, 9})
  {
    received.clear();
    QSignalSpy ready(link.node.get(), &QIODevice::readyRead);
    Send(*link.raw, frame.left(cut));
    // Waiting for readyRead makes sure the first piece was seen on its own; otherwise both pieces
    // could be read as one.
    ASSERT_TRUE(ready.wait());
    EXPECT_EQ(received.size(), 0) << cut;
    Send(*link.raw, frame.mid(cut));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; })) << cut;
    EXPECT_EQ(LevelOf(received.at(0)), 3);
  }
}

TEST(NetworkNodeTest, InterleavedPeersDoNotMix)
{
  RawLink a = MakeRawLink(), b = MakeRawLink();
  ASSERT_TRUE(a.node && b.node);
  QSignalSpy fromA(a.node.get(), &NetworkNode::DataReceived), fromB(b.node.get(), &NetworkNode::DataReceived);
  const QByteArray fa = Frame(Numbered(10)), fb = Frame(Numbered(20));
  // Five bytes end inside a's entry count and seven end just past b's, so neither first piece is a
  // complete frame.
  Send(*a.raw, fa.left(5));
  Send(*b.raw, fb.left(7));
  Send(*a.raw, fa.mid(5));
  Send(*b.raw, fb.mid(7));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fromA.size() == 1 && fromB.size() == 1; }));
  EXPECT_EQ(LevelOf(fromA.at(0)), 10);
  EXPECT_EQ(LevelOf(fromB.at(0)), 20);
}

TEST(NetworkNodeTest, DamagedBodyIsDroppedAndTheNextFrameIsRead)
{
  RawLink link = MakeRawLink();
  ASSERT_TRUE(link.node);
  QSignalSpy received(link.node.get(), &NetworkNode::DataReceived);
  QSignalSpy messages(link.node.get(), &NetworkNode::Message);
  // A map whose count promises more entries than its bytes hold.
  const QByteArray damaged = QByteArray::fromHex("0006"
                                                 "00000005"
                                                 "0000");
  Send(*link.raw, damaged + Frame(Numbered(4)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }));
  EXPECT_EQ(LevelOf(received.at(0)), 4);
  EXPECT_EQ(link.node->GetDroppedFrames(), 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages.at(0).at(1).toInt(), 0);
  // One bad body costs that frame and a message, not the link.
  EXPECT_TRUE(link.node->IsConnected());
}

TEST(NetworkNodeTest, HeldFramesAreReadInOrderOnRelease)
{
  RawLink link = MakeRawLink();
  ASSERT_TRUE(link.node);
  QSignalSpy received(link.node.get(), &NetworkNode::DataReceived);
  link.node->HoldReading();
  Send(*link.raw, Frame(Numbered(1)) + Frame(Numbered(2)));
  // The bytes arrive, and stay unread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.node->bytesAvailable() > 0; }));
  QTest::qWait(0);
  EXPECT_EQ(received.size(), 0);
  link.node->ReleaseReading();
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(LevelOf(received.at(0)), 1);
  EXPECT_EQ(LevelOf(received.at(1)), 2);
}

TEST(NetworkNodeTest, WritesFramesOnlyWhenConnectedAndRefusesOversize)
{
  RawLink link = MakeRawLink();
  ASSERT_TRUE(link.node);
  QSignalSpy messages(link.node.get(), &NetworkNode::Message);
  EXPECT_FALSE(link.node->WriteData({{"Text", QString(40000, QChar('x'))}}));
  ASSERT_EQ(messages.size(), 1);
  // The node's own Message signal has the text first and the level second, without the leading
  // node argument of the connector's signal.
  EXPECT_TRUE(messages.at(0).at(0).toString().startsWith("Message too large to send ("));
  EXPECT_EQ(messages.at(0).at(1).toInt(), 0);

  ASSERT_TRUE(link.node->WriteData(Numbered(5)));
  const QByteArray expected = Frame(Numbered(5));
  // TCP may deliver the frame in pieces, so the test waits for its full size before reading.
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.raw->bytesAvailable() >= expected.size(); }));
  EXPECT_EQ(link.raw->readAll(), expected);

  NetworkNode idle;
  EXPECT_FALSE(idle.WriteData(Numbered(6)));
}

TEST(NetworkNodeTest, BurstLargerThanTheSystemTakesAtOnceArrivesWholeAndInOrder)
{
  RawLink link = MakeRawLink();
  ASSERT_TRUE(link.node);
  QSignalSpy written(link.node.get(), &QIODevice::bytesWritten);
  // Some 18 MB written before any event loop runs: the system's buffers fill, later frames wait in the
  // socket's own buffer, and the frames after those must still go out behind them.
  QByteArray expected;
  for (int n = 0; n < 300; ++n)
  {
    QVariantMap map = Numbered(n);
    // Neighbouring frames differ in their letter, and those 26 apart still differ in Level, so
    // swapped or repeated frames change the bytes.
    map["Text"] = QString(30000, QChar('a' + n % 26));
    ASSERT_TRUE(link.node->WriteData(map));
    expected += Frame(map);
  }
  // If nothing were left waiting in the socket's buffer, the test would not reach the case it is
  // for.
  ASSERT_GT(link.node->bytesToWrite(), 0) << "the burst fitted the system's buffers";
  QByteArray got;
  ASSERT_TRUE(QTest::qWaitFor(
      [&]
      {
        // Reading on every pass makes room in the system's buffers, which lets the node send the
        // rest.
        got += link.raw->readAll();
        return got.size() >= expected.size();
      },
      60000));
  EXPECT_EQ(got.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both arrays of some 18 MB.
  EXPECT_TRUE(got == expected);
  qint64 reported = 0;
  for (const QList<QVariant>& args : written)
    reported += args.at(0).toLongLong();
  // The reported amounts add up to whole frames, length bytes included, with no byte counted twice
  // or left out.
  EXPECT_EQ(reported, expected.size());
}
