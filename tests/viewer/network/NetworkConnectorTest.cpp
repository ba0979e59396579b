// Links between connectors over 127.0.0.1: the handshake, its limits, and the list of links.

#include "NetworkTestSupport.h"

#include "../view/TrackViewFixture.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace
{
// The tests run real connectors, built without a view, in one process and let the event loop carry
// the calls between them. A callee comes from Listener; the other end is a second connector or,
// where exact bytes and timing matter, a plain socket from RawCaller. CallPrompt answers the
// callee's question box while the test waits, and signal spies on Message record what a connector
// reports. Both ends share one thread, so a result that crosses the link has to be awaited with
// QTest::qWaitFor, which keeps events running, before it is checked.
class NetworkConnectorTest : public ::testing::Test
{
protected:
  // A connector takes its port and nickname from QSettings, so the settings have to be in place
  // before a test builds one.
  void SetUp() override { UseTestSettings(); }

  // A connector without a view, listening on a port of its own.
  std::unique_ptr<NetworkConnector> Listener(const QString& nick)
  {
    auto c = std::make_unique<NetworkConnector>(nullptr);
    c->SetNickName(nick);
    c->SetLocalPort(FreePort());
    // EXPECT, because the ASSERT macros return void and cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(c->StartServer());
    return c;
  }

  // A raw caller that has sent its call (and maybe more) to the connector.
  std::unique_ptr<QTcpSocket> RawCaller(NetworkConnector& callee, const QByteArray& bytes)
  {
    auto raw = std::make_unique<QTcpSocket>();
    raw->connectToHost(QHostAddress::LocalHost, callee.GetLocalPort());
    // The system completes the TCP handshake for a listening port, so this succeeds before the
    // connector has handled the caller.
    EXPECT_TRUE(raw->waitForConnected(5000));
    raw->write(bytes);
    // Hands the bytes to the system now, without waiting for the event loop to run.
    raw->flush();
    return raw;
  }

  // Searches the connector's child objects instead of GetNodes(), so that links still waiting for
  // a call or an answer are counted too.
  static int CountNodes(NetworkConnector& c, NetworkNode::LinkState state)
  {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (NetworkNode* node : c.findChildren<NetworkNode*>())
      n += node->GetLinkState() == state;
    return n;
  }

  // Message carries the node, the text and the level in that order, so the text is argument 1.
  static QStringList Texts(const QSignalSpy& spy)
  {
    QStringList texts;
    for (const QList<QVariant>& args : spy)
      texts << args.at(1).toString();
    return texts;
  }
};
} // namespace

TEST_F(NetworkConnectorTest, AcceptedCallOpensTheLinkOnBothSides)
{
  // Declared before the connectors and therefore destroyed after them: a question can still be
  // answered as long as they live.
  CallPrompt prompt("Accept");
  auto a = Listener("alice");
  NetworkConnector b(nullptr);
  b.SetNickName("bob");
  b.SetLocalPort(FreePort());
  QSignalSpy bMessages(&b, &NetworkConnector::Message);
  QSignalSpy aMessages(a.get(), &NetworkConnector::Message);

  ASSERT_TRUE(b.Call("127.0.0.1", a->GetLocalPort(), "<b>hello</b>"));
  // The caller lists the link as soon as Call returns, before the callee has answered.
  ASSERT_EQ(b.GetNodes().size(), 1);
  // The callee has opened its side by the time the caller reports this, which is why the checks on
  // a below need no wait of their own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Texts(bMessages).contains("Connection established."); }));
  ASSERT_EQ(a->GetNodes().size(), 1);
  EXPECT_EQ(a->GetNodes()[0]->GetNickName(), "bob");
  // This is the port b is set to listen on, sent with the call; it is not the temporary port its
  // socket calls from.
  EXPECT_EQ(a->GetNodes()[0]->GetPort(), b.GetLocalPort());
  EXPECT_EQ(b.GetNodes()[0]->GetNickName(), "alice");
  EXPECT_TRUE(Texts(aMessages).contains("Connection established."));
  EXPECT_TRUE(a->IsConnected() && b.IsConnected());

  // The question: the greeting as plain text, the caller's nickname and address; Reject by default.
  ASSERT_EQ(prompt.texts.size(), 1);
  EXPECT_TRUE(prompt.texts[0].startsWith("<b>hello</b>\n\nConnection requested from \"bob\" at "));
  EXPECT_TRUE(prompt.texts[0].contains("127.0.0.1"));
  EXPECT_EQ(prompt.formats[0], Qt::PlainText);
  EXPECT_EQ(prompt.defaults[0], "Reject");

  // A chat text travels with its level.
  b.SendMessage2("hi there", 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Texts(aMessages).contains("hi there"); }));
  EXPECT_EQ(aMessages.last().at(2).toInt(), 0);
  EXPECT_EQ(aMessages.last().at(0).value<NetworkNode*>(), a->GetNodes()[0]);

  b.Disconnect();
  // Disconnecting closes the link but leaves its node in the caller's list, ready to be called
  // again.
  EXPECT_EQ(b.GetNodes().size(), 1);
  EXPECT_FALSE(b.IsConnected());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a->IsConnected(); }));
}

// Three ways of not accepting must end alike: the caller is told, the callee lists nothing, and
// the caller keeps its closed node.
TEST_F(NetworkConnectorTest, RejectEscapeAndCloseAllRefuseTheCaller)
{
  for (const char* answer : {"Reject", "Escape", "Close"})
  {
    CallPrompt prompt(answer);
    auto a = Listener("alice");
    NetworkConnector b(nullptr);
    b.SetLocalPort(FreePort());
    QSignalSpy bMessages(&b, &NetworkConnector::Message);
    ASSERT_TRUE(b.Call("127.0.0.1", a->GetLocalPort(), QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Texts(bMessages).contains("Connection was rejected."); }))
        << answer;
    EXPECT_EQ(prompt.texts.size(), 1) << answer;
    EXPECT_TRUE(a->GetNodes().isEmpty()) << answer;
    ASSERT_EQ(b.GetNodes().size(), 1) << answer;
    // The rejection text can arrive before the socket has finished closing, so the closed state is
    // awaited separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.GetNodes()[0]->IsDisconnected(); })) << answer;
    // The refused link is closed and goes away on the callee's side.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->findChildren<NetworkNode*>().isEmpty(); })) << answer;
  }
}

TEST_F(NetworkConnectorTest, FramesSentBeforeTheAnswerCountOnlyAfterAccept)
{
  for (const char* answer : {"Accept", "Reject"})
  {
    CallPrompt prompt(answer);
    auto a = Listener("alice");
    QSignalSpy aMessages(a.get(), &NetworkConnector::Message);
    // A chat before the call is dropped; the one after it waits for the answer.
    const QByteArray bytes =
        Frame({{"Type", QStringLiteral("Message")}, {"Text", "early"}, {"Level", 3}}) +
        Frame(CallMap("eve")) +
        Frame({{"Type", QStringLiteral("Message")}, {"Text", "after call"}, {"Level", 3}});
    // Starts at -1 so that a whileOpen that did not run cannot pass for zero messages.
    int seenWhileOpen = -1;
    prompt.whileOpen = [&]
    {
      // Runs events while the question is open, giving the waiting chat a chance to slip through
      // if it were not held back.
      QTest::qWait(50);
      seenWhileOpen = aMessages.size();
    };
    auto raw = RawCaller(*a, bytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.texts.size() == 1; }));
    EXPECT_EQ(seenWhileOpen, 0) << answer;
    if (QString(answer) == "Accept")
    {
      ASSERT_TRUE(QTest::qWaitFor([&] { return Texts(aMessages).contains("after call"); }));
      EXPECT_FALSE(Texts(aMessages).contains("early"));
    }
    else
    {
      ASSERT_TRUE(QTest::qWaitFor([&] { return raw->state() == QAbstractSocket::UnconnectedState; }));
      // Nothing signals that a message did not come, so a short extra wait lets a late one show
      // up.
      QTest::qWait(20);
      EXPECT_TRUE(aMessages.isEmpty());
    }
  }
}

TEST_F(NetworkConnectorTest, OneQuestionAtATimeTheSecondCallerWaits)
{
  CallPrompt prompt("Accept");
  auto a = Listener("alice");
  std::unique_ptr<QTcpSocket> second;
  int questionsWhileFirstOpen = -1;
  prompt.whileOpen = [&]
  {
    // whileOpen runs for both questions; without this check the second one would start yet another
    // call.
    if (second)
      return;
    second = RawCaller(*a, Frame(CallMap("carol")));
    // The second call has been read and waits for its turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return CountNodes(*a, NetworkNode::LinkAsking) == 2; }));
    // A count of 1 here, with two links in the asking state, shows that the second question has
    // not been put yet.
    questionsWhileFirstOpen = prompt.texts.size();
  };
  auto first = RawCaller(*a, Frame(CallMap("bob")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.texts.size() == 2; }));
  EXPECT_EQ(questionsWhileFirstOpen, 1);
  EXPECT_TRUE(prompt.texts[0].contains("\"bob\""));
  EXPECT_TRUE(prompt.texts[1].contains("\"carol\""));
  // Both came from 127.0.0.1: the later accepted link replaces the earlier one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->GetNodes().size() == 1; }));
  EXPECT_EQ(a->GetNodes()[0]->GetNickName(), "carol");
}

TEST_F(NetworkConnectorTest, AcceptedCallFromTheSameAddressReplacesTheOlderLink)
{
  CallPrompt prompt("Accept");
  auto a = Listener("alice");
  // The removed node is deleted soon after: keep its address only.
  QList<quintptr> removed;
  QObject::connect(a.get(), &NetworkConnector::NodeRemoved,
                   [&removed](NetworkNode* node) { removed << quintptr(node); });
  auto first = RawCaller(*a, Frame(CallMap("bob")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->GetNodes().size() == 1; }));
  // Kept for comparing addresses; once the node is removed the pointer must not be followed.
  NetworkNode* older = a->GetNodes()[0];
  auto second = RawCaller(*a, Frame(CallMap("bob")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return removed.size() == 1; }, 20000));
  EXPECT_EQ(removed[0], quintptr(older));
  ASSERT_EQ(a->GetNodes().size(), 1);
  EXPECT_NE(a->GetNodes()[0], older);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->state() == QAbstractSocket::UnconnectedState; }, 20000));

  // A further call on the listed link asks nothing.
  second->write(Frame(CallMap("bob again")));
  second->flush();
  // A fixed wait, since the test expects nothing to happen; the count then still stands at the two
  // questions of the two calls.
  QTest::qWait(50);
  EXPECT_EQ(prompt.texts.size(), 2);
}

TEST_F(NetworkConnectorTest, CallingItselfIsRefusedOnlyWhileListening)
{
  auto a = Listener("alice");
  QSignalSpy messages(a.get(), &NetworkConnector::Message);
  // The host name is recognised as this machine, and together with the connector's own listening
  // port that makes it a call to itself.
  EXPECT_FALSE(a->Call("localhost", a->GetLocalPort(), QString()));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][1].toString(), "Connecting to the same instance does not make sense");
  // The refusal belongs to no link, so the node argument is null.
  EXPECT_EQ(messages[0][0].value<NetworkNode*>(), nullptr);
  EXPECT_TRUE(a->GetNodes().isEmpty());

  a->ShutDownServer();
  // The same address and port are accepted once the server is down. True means that the attempt
  // was started, not that somebody answers there.
  EXPECT_TRUE(a->Call("localhost", a->GetLocalPort(), QString()));
  EXPECT_EQ(a->GetNodes().size(), 1);
}

TEST_F(NetworkConnectorTest, CallingAnOpenLinkAgainOnlyInforms)
{
  CallPrompt prompt("Accept");
  auto a = Listener("alice");
  NetworkConnector b(nullptr);
  b.SetLocalPort(FreePort());
  ASSERT_TRUE(b.Call("127.0.0.1", a->GetLocalPort(), QString()));
  // The first call is still under way at this point, so a link in progress blocks a second call
  // just as an open one does.
  EXPECT_FALSE(b.Call("127.0.0.1", a->GetLocalPort(), QString()));
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].text,
            "127.0.0.1 is already connected or is in the process of contact.");
  EXPECT_EQ(b.GetNodes().size(), 1);

  // A closed listed link is called again on the same node.
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.IsConnected() && a->GetNodes().size() == 1; }));
  b.Disconnect();
  EXPECT_TRUE(b.Call("127.0.0.1", a->GetLocalPort(), QString()));
  EXPECT_EQ(b.GetNodes().size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return b.IsConnected() && prompt.texts.size() == 2; }));
}

TEST_F(NetworkConnectorTest, SilentAndSurplusLinksAreClosed)
{
  CallPrompt prompt("Accept");
  auto a = Listener("alice");
  // Set before the caller connects, so that its link gets the short limit of 100 ms.
  a->SetCallTimeout(100);
  auto silent = RawCaller(*a, QByteArray());
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent->state() == QAbstractSocket::UnconnectedState; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->findChildren<NetworkNode*>().isEmpty(); }));
  EXPECT_TRUE(prompt.texts.isEmpty());

  // Long enough that the waiting links below cannot time out; a closed surplus link is then due to
  // the limit on their number.
  a->SetCallTimeout(60000);
  std::vector<std::unique_ptr<QTcpSocket>> waiting;
  for (int i = 0; i < NetworkConnector::kMaxUnansweredLinks; ++i)
    waiting.push_back(RawCaller(*a, QByteArray()));
  // The connector must have taken in all of these first, otherwise the next caller might not be
  // one too many.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return CountNodes(*a, NetworkNode::LinkIncoming) == NetworkConnector::kMaxUnansweredLinks; }));
  auto surplus = RawCaller(*a, QByteArray());
  ASSERT_TRUE(QTest::qWaitFor([&] { return surplus->state() == QAbstractSocket::UnconnectedState; }));
  // The newcomer is turned away and the older links stay open.
  for (auto& w : waiting)
    EXPECT_EQ(w->state(), QAbstractSocket::ConnectedState);
}

TEST_F(NetworkConnectorTest, SettingsAndNickname)
{
  {
    QSettings settings;
    settings.setValue("NetworkSetting/LocaPort", 70000 + 1234); // only the low 16 bits count
    settings.setValue("NetworkSetting/NickName", "zed");
  }
  {
    NetworkConnector c(nullptr);
    // 70000 + 1234 is 71234, and 71234 - 65536 leaves port 5698.
    EXPECT_EQ(c.GetLocalPort(), quint16(70000 + 1234));
    EXPECT_EQ(c.GetNickName(), "zed");
    c.SetNickName("yan");
    c.SetLocalPort(4321);
  }
  // The connector that held the new values is destroyed by now, so what is read here comes from
  // the settings alone.
  QSettings settings;
  EXPECT_EQ(settings.value("NetworkSetting/LocaPort").toInt(), 4321);
  EXPECT_EQ(settings.value("NetworkSetting/NickName").toString(), "yan");

  const QByteArray saved = qgetenv("USERNAME");
  qputenv("USERNAME", "alice");
  NetworkConnector c(nullptr);
  // With an empty nickname the USERNAME variable is used. The settings hold "yan" from above, so
  // "alice" cannot come from them.
  c.SetNickName(QString());
  EXPECT_EQ(c.GetNickName(), "alice");
  // qgetenv gives a null array for a variable that was not set; it is then removed again rather
  // than left behind empty.
  if (saved.isNull())
    qunsetenv("USERNAME");
  else
    qputenv("USERNAME", saved);
}

TEST_F(NetworkConnectorTest, HeldLinksReadNothingUntilReleased)
{
  CallPrompt prompt("Accept");
  auto a = Listener("alice");
  QSignalSpy messages(a.get(), &NetworkConnector::Message);
  auto raw = RawCaller(*a, Frame(CallMap("bob")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->GetNodes().size() == 1; }));
  // Messages from opening the link are already in the spy, so the check below compares with this
  // count instead of zero.
  const int before = messages.size();
  // While data loads in the main window, nothing a peer sends is applied.
  a->HoldReading();
  QSignalSpy ready(a->GetNodes()[0], &QIODevice::readyRead);
  raw->write(Frame({{"Type", QStringLiteral("Message")}, {"Text", "while loading"}, {"Level", 3}}));
  raw->flush();
  // The bytes must have reached the node first, or an unchanged count would prove nothing about
  // the hold.
  ASSERT_TRUE(ready.wait());
  QTest::qWait(0);
  EXPECT_EQ(messages.size(), before);
  a->ReleaseReading();
  // No further bytes are sent after the release, so releasing must itself lead to reading what has
  // piled up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Texts(messages).contains("while loading"); }));
}
