/*
 * Tests the hand-over of a file from a starting process to one that already runs, through a local
 * socket in a private folder. Each test sets up the far side of that socket (a real primary, a
 * stale file, a foreign server or a bad folder), probes it from a starter and compares the result
 * code with what the handler received. Most channels live on the test's own thread, so waiting for
 * a signal is also what lets the primary answer. The busy case needs a second thread, because
 * there the primary must block while the starter goes on.
 */
#include "InstanceChannel.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Used where the far side stays silent, so that running into the timeout does not slow the tests
// down.
const int kShortTimeout = 300;

class InstanceChannelTest : public ::testing::Test
{
protected:
  // The subfolder does not exist when a test begins: the channel has to make it, or the test does
  // so in the state it wants.
  QString Folder() const { return QString::fromStdString(m_dir.Path()) + "/channel"; }

  // Probes and waits for the result; -1 when none came.
  static int ProbeAndWait(InstanceChannel& channel, const QString& file)
  {
    // The spy must exist before Probe, and the list is checked before waiting: a result emitted
    // during the call itself would otherwise be missed and the wait would run its full 10 seconds.
    QSignalSpy spy(&channel, &InstanceChannel::ProbeFinished);
    channel.Probe(file);
    if (spy.isEmpty() && !spy.wait(10000))
      return -1;
    return spy.at(0).at(0).toInt();
  }

  // A primary that records what it was handed and accepts while `accept` is true.
  struct Recorder
  {
    QStringList files;
    bool accept = true;
    // The handler holds a pointer to this recorder, which therefore has to outlive the channel's
    // last call to it.
    InstanceChannel::Handler Handler()
    {
      return [this](const QString& file)
      {
        files << file;
        return accept;
      };
    }
  };

  // True when bytes sent to the channel's socket reach the process that records into `received`.
  static bool StillOwnsName(const QByteArray& received, const QString& path)
  {
    // The token goes in over a fresh connection, so finding it in `received` shows that the path
    // still leads to the same server. The qWait loop, about one second at most, runs the events
    // through which that server reads.
    const QByteArray token = "owner-check";
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
      return false;
    socket.write(token);
    socket.flush();
    for (int i = 0; i < 100 && !received.contains(token); i++)
      QTest::qWait(10);
    return received.contains(token);
  }

  TempDir m_dir;
};

TEST_F(InstanceChannelTest, NoSocketMeansNoPrimaryAndFolderIsCreatedPrivate)
{
  // With an open umask the 0700 checked below can come only from the channel itself; a usual umask
  // such as 077 would hide a folder made too open. It is restored before the first check that
  // could leave the test.
  const mode_t old = ::umask(0);
  InstanceChannel channel(Folder());
  const int result = ProbeAndWait(channel, "/d/a.trk");
  ::umask(old);
  EXPECT_EQ(result, InstanceChannel::PROBE_NO_PRIMARY);
  struct stat info;
  // lstat does not follow links, so this confirms a real folder and not a link to one.
  ASSERT_EQ(::lstat(Folder().toLocal8Bit().constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, mode_t(0700));
}

TEST_F(InstanceChannelTest, LivePrimaryAcknowledgesWhatItTakes)
{
  Recorder recorder;
  InstanceChannel primary(Folder());
  ASSERT_TRUE(primary.Listen(recorder.Handler())) << qPrintable(primary.ErrorString());

  struct Case
  {
    QString file;
    bool accept;
    int result;
    bool reachesHandler;
  };
  // The empty file name is a valid message too: it reaches the handler as one empty entry, which
  // differs from the handler not being called.
  const Case cases[] = {
      {"/data/subject 1/a.trk", true, InstanceChannel::PROBE_HANDED_OVER, true},
      {"", true, InstanceChannel::PROBE_HANDED_OVER, true},
      {QString::fromUtf8("/d/\xc3\xbc\xc3\xb1/b.trk"), true, InstanceChannel::PROBE_HANDED_OVER, true},
      // A primary without a window to open the file in says so; the starting process must not claim success.
      {"/d/c.trk", false, InstanceChannel::PROBE_REFUSED, true},
      // Only absolute paths travel; a relative one would be resolved against the primary's folder.
      {"relative.trk", true, InstanceChannel::PROBE_REFUSED, false},
  };
  for (const Case& c : cases)
  {
    recorder.files.clear();
    recorder.accept = c.accept;
    // A new starter per case, as a new process would be; the primary stays the same and has to
    // serve them one after another.
    InstanceChannel starter(Folder());
    EXPECT_EQ(ProbeAndWait(starter, c.file), c.result) << qPrintable(c.file);
    EXPECT_EQ(recorder.files, c.reachesHandler ? QStringList{c.file} : QStringList{}) << qPrintable(c.file);
  }
}

TEST_F(InstanceChannelTest, StaleSocketIsReplacedByNewPrimary)
{
  // bind creates the socket file but not its folder, so the folder has to be there first.
  ASSERT_TRUE(InstanceChannel::CreatePrivateFolder(Folder()));
  InstanceChannel primary(Folder());
  // A socket file whose process has gone: bound, never listening.
  const QByteArray path = QFile::encodeName(primary.SocketPath());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  // The structure was zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
  // Closing the descriptor does not remove the file. This is the state a crashed primary leaves: a
  // name that exists with nobody behind it.
  ASSERT_TRUE(QFile::exists(primary.SocketPath()));

  // Nobody accepts on the stale file, so the probe reports no primary, the same result as with no
  // file at all. The channel that probed then takes the name over, as a starting process would.
  EXPECT_EQ(ProbeAndWait(primary, "/d/a.trk"), InstanceChannel::PROBE_NO_PRIMARY);
  Recorder recorder;
  ASSERT_TRUE(primary.Listen(recorder.Handler())) << qPrintable(primary.ErrorString());
  InstanceChannel starter(Folder());
  EXPECT_EQ(ProbeAndWait(starter, "/d/b.trk"), InstanceChannel::PROBE_HANDED_OVER);
  EXPECT_EQ(recorder.files, QStringList{"/d/b.trk"});

  primary.Close();
  // An orderly end removes the file, so the next starter finds a clean folder and not a stale
  // socket.
  EXPECT_FALSE(QFile::exists(primary.SocketPath()));
  EXPECT_EQ(ProbeAndWait(starter, "/d/b.trk"), InstanceChannel::PROBE_NO_PRIMARY);
}

// A foreign server on the socket's name must not be mistaken for a primary, yet it is alive, so
// Listen may not replace it as it does a stale file. Both the probe and the attempt to listen are
// made for each way such a server may behave.
TEST_F(InstanceChannelTest, SquatterIsNeitherTakenForPrimaryNorEvicted)
{
  enum Behaviour
  {
    Silent,
    ClosesWithoutAnswer,
    AnswersGarbage
  };
  for (Behaviour behaviour : {Silent, ClosesWithoutAnswer, AnswersGarbage})
  {
    ASSERT_TRUE(InstanceChannel::CreatePrivateFolder(Folder()));
    InstanceChannel starter(Folder());
    starter.SetTimeout(kShortTimeout);
    // Destroyed at the end of each round, which frees the name for the next one.
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(starter.SocketPath())) << qPrintable(squatter.errorString());
    QByteArray received;
    QObject::connect(&squatter, &QLocalServer::newConnection,
                     [&squatter, &received, behaviour]()
                     {
                       // The silent server still reads, so that the owner check below can see its
                       // token; it merely never replies. The garbage goes out on connecting,
                       // before the request has been read.
                       while (QLocalSocket* socket = squatter.nextPendingConnection())
                       {
                         QObject::connect(socket, &QLocalSocket::readyRead,
                                          [socket, &received, behaviour]()
                                          {
                                            received += socket->readAll();
                                            if (behaviour == ClosesWithoutAnswer)
                                              socket->disconnectFromServer();
                                          });
                         if (behaviour == AnswersGarbage)
                           socket->write("HTTP/1.0 200 OK\r\n\r\n");
                       }
                     });

    EXPECT_EQ(ProbeAndWait(starter, "/d/a.trk"), InstanceChannel::PROBE_NO_ANSWER) << behaviour;
    InstanceChannel other(Folder());
    EXPECT_FALSE(other.Listen([](const QString&) { return true; })) << behaviour;
    // A false result from Listen alone would not show that the socket file was left in place; this
    // does.
    EXPECT_TRUE(StillOwnsName(received, starter.SocketPath())) << behaviour;
  }
}

TEST_F(InstanceChannelTest, SecondListenerDoesNotStealLivePrimary)
{
  Recorder first;
  InstanceChannel primary(Folder());
  ASSERT_TRUE(primary.Listen(first.Handler()));
  Recorder second;
  InstanceChannel rival(Folder());
  EXPECT_FALSE(rival.Listen(second.Handler()));

  InstanceChannel starter(Folder());
  // The rival's refusal is not enough: the hand-over must still arrive at the first handler and
  // not at the second.
  EXPECT_EQ(ProbeAndWait(starter, "/d/a.trk"), InstanceChannel::PROBE_HANDED_OVER);
  EXPECT_EQ(first.files, QStringList{"/d/a.trk"});
  EXPECT_TRUE(second.files.isEmpty());
}

TEST_F(InstanceChannelTest, BusyPrimaryMakesStarterGoItsOwnWay)
{
  // `ready` tells that the primary has tried to listen, `entered` that its handler is running, and
  // `release` lets that handler return.
  QSemaphore ready, entered, release;
  std::atomic<bool> listening{false}, stop{false};
  std::atomic<int> calls{0};
  const QString folder = Folder();
  std::unique_ptr<QThread> thread(QThread::create(
      [&]()
      {
        // Created inside the thread, so that its socket events are handled there and the blocked
        // handler holds up this thread alone.
        InstanceChannel primary(folder);
        listening = primary.Listen(
            [&](const QString&)
            {
              // The first hand-over finds the primary busy (a long operation on its thread).
              if (calls++ == 0)
              {
                entered.release();
                // The limit keeps the thread from hanging for good if the test stops before it
                // releases the handler.
                release.tryAcquire(1, 10000);
              }
              return true;
            });
        ready.release();
        // The loop handles events in short turns so that it notices `stop` between them.
        while (!stop)
        {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          QThread::msleep(2);
        }
      }));
  thread->start();
  ASSERT_TRUE(ready.tryAcquire(1, 10000));
  ASSERT_TRUE(listening);

  InstanceChannel starter(folder);
  starter.SetTimeout(kShortTimeout);
  EXPECT_EQ(ProbeAndWait(starter, "/d/a.trk"), InstanceChannel::PROBE_NO_ANSWER);
  // Shows that the request had reached the handler, so the missing answer came from a busy primary
  // and not from a lost message.
  EXPECT_TRUE(entered.tryAcquire(1, 5000));
  InstanceChannel other(folder);
  // Busy is not gone: a socket whose owner does not answer must not be taken over.
  EXPECT_FALSE(other.Listen([](const QString&) { return true; }));

  // Once free again, the primary answers as before (its late answer to the gone starter is harmless).
  release.release();
  // More patience than before, since the primary first has to come back from the blocked call.
  starter.SetTimeout(5000);
  EXPECT_EQ(ProbeAndWait(starter, "/d/b.trk"), InstanceChannel::PROBE_HANDED_OVER);
  // One call per probe: the attempt to listen in between handed nothing to the handler.
  EXPECT_EQ(calls, 2);
  stop = true;
  thread->wait();
}

TEST_F(InstanceChannelTest, FolderOpenToOthersIsRefused)
{
  const QString folder = Folder();
  const QByteArray name = QFile::encodeName(folder);
  const QByteArray privateName = QFile::encodeName(folder + "-private");
  struct Case
  {
    const char* label;
    std::function<void()> make;
  };
  // mkdir's mode is reduced by the umask, so chmod sets the bits afterwards: with umask 077 a
  // folder made with 0755 would end up as 0700 and pass as private. The link points to a folder
  // that would itself be accepted, so the link is the one reason left to refuse it.
  const Case cases[] = {
      {"readable by all", [&]() { ::mkdir(name.constData(), 0700), ::chmod(name.constData(), 0755); }},
      {"group writable", [&]() { ::mkdir(name.constData(), 0700), ::chmod(name.constData(), 0770); }},
      {"link to a private folder",
       [&]()
       {
         ::mkdir(privateName.constData(), 0700);
         (void)::symlink(privateName.constData(), name.constData());
       }},
      {"a plain file", [&]() { WriteWholeFile(name.toStdString(), "x"); }},
  };
  for (const Case& c : cases)
  {
    // The cases share one name, so each round removes what it made; of the removal calls at its
    // end, those that do not fit the case simply fail.
    c.make();
    InstanceChannel channel(folder);
    EXPECT_EQ(ProbeAndWait(channel, "/d/a.trk"), InstanceChannel::PROBE_UNSAFE_FOLDER) << c.label;
    EXPECT_FALSE(channel.Listen([](const QString&) { return true; })) << c.label;
    EXPECT_FALSE(QFile::exists(channel.SocketPath())) << c.label;
    // Looks behind the link: nothing may have been created in its target either.
    EXPECT_FALSE(QFile::exists(folder + "-private/instance")) << c.label;
    ::unlink(name.constData());
    ::rmdir(name.constData());
    ::rmdir(privateName.constData());
  }
}

TEST_F(InstanceChannelTest, PrimaryDropsMalformedAndIdleClients)
{
  Recorder recorder;
  InstanceChannel primary(Folder());
  // Here the timeout is the primary's, which ends the client that connects and sends nothing.
  primary.SetTimeout(kShortTimeout);
  ASSERT_TRUE(primary.Listen(recorder.Handler()));

  const QByteArray oversize = QByteArray("VLMQ") + QByteArray("\x7f\xff\xff\xff", 4);
  for (const QByteArray& bytes : {QByteArray("GET / HTTP/1.0\r\n\r\n"), oversize, QByteArray()})
  {
    QLocalSocket client;
    client.connectToServer(primary.SocketPath());
    ASSERT_TRUE(client.waitForConnected(1000));
    // Set up before anything is sent, so that a quick disconnect is still recorded.
    QSignalSpy closed(&client, &QLocalSocket::disconnected);
    if (!bytes.isEmpty())
    {
      client.write(bytes);
      client.flush();
    }
    EXPECT_TRUE(closed.wait(5000)) << bytes.size();
    // Dropped clients get no bytes back, not even a refusal.
    EXPECT_TRUE(client.readAll().isEmpty());
  }
  EXPECT_TRUE(recorder.files.isEmpty());

  // The dropped clients must leave no trace: the next proper request is served as usual.
  InstanceChannel starter(Folder());
  EXPECT_EQ(ProbeAndWait(starter, "/d/a.trk"), InstanceChannel::PROBE_HANDED_OVER);
  EXPECT_EQ(recorder.files, QStringList{"/d/a.trk"});
}
} // namespace
