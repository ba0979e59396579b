// The collaboration link between shown views over 127.0.0.1:
//   CameraBurst/n: n cameras from one connector to another, until the last has arrived, against the
//     same frames through a bare pair of sockets in the same iteration, each written and flushed as a link
//     sends it and read back by its length (x_base: median ratio; per_frame_us and bare_per_frame_us);
//     renders_per_burst: renders of the receiving view until the first after the
//     burst (1: one render per burst).
//   ReceivedSliceFilterFrame: a group of 1,000,000 tracks; a slice-filter change received from a peer to
//     the view's next frame, against the same change by the setter called locally to its next frame
//     (x_base).
//   SceneReport (one run): the body size of the demo data set's scene, and the number of sphere ROIs that
//     still fit one message (the next one does not).
// A display is needed (Xvfb); settings go to a throw-away home.

#include "BenchUtil.h"
#include "BenchViewer.h"
#include "NetworkConnector.h"
#include "NetworkDataPacker.h"
#include "NetworkFrame.h"
#include "NetworkNode.h"
#include "ROI.h"
#include "SceneWriter.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackView.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWindow>
#include <QtEndian>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
QString g_home;

double Now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values)
{
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

quint16 FreePort()
{
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Callers are accepted: the question box is answered with its "Accept" button.
class AcceptingPrompt : public BenchPrompt
{
public:
  int Exec(QDialog* dialog) override
  {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box)
      return QDialog::Rejected;
    for (QAbstractButton* button : box->buttons())
      if (button->text() == QLatin1String("Accept"))
        button->click();
    return box->result();
  }
};

// A data set shown in a view of its own, with the view's connector and its renders counted.
struct Viewer
{
  TrackDoc doc;
  std::unique_ptr<TrackView> view;
  std::unique_ptr<NetworkConnector> connector;
  vtkNew<vtkCallbackCommand> onRender;
  int frames = 0;

  bool Open(const std::string& path)
  {
    if (!LoadTrackFile(path, &doc))
      return false;
    view = std::make_unique<TrackView>();
    view->resize(480, 360);
    view->show();
    Spin([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }, 10000);
    doc.AttachView(view.get());
    view->TrackNew();
    onRender->SetClientData(&frames);
    onRender->SetCallback([](vtkObject*, unsigned long, void* counter, void*)
                          { ++*static_cast<int*>(counter); });
    view->GetRenderWindow()->AddObserver(vtkCommand::EndEvent, onRender);
    connector = std::make_unique<NetworkConnector>(view.get());
    connector->SetLocalPort(FreePort());
    return true;
  }
  ~Viewer()
  {
    connector.reset();
    if (view)
    {
      view->GetRenderWindow()->RemoveObserver(onRender);
      doc.DetachView(view.get());
    }
    view.reset();
  }
};

std::unique_ptr<Viewer> OpenViewer(const char* name, int tracks)
{
  auto viewer = std::make_unique<Viewer>();
  const std::string path = WriteBenchTrackFile(g_home, name, tracks);
  if (path.empty() || !viewer->Open(path))
  {
    std::fprintf(stderr, "can not open %s\n", name);
    return nullptr;
  }
  return viewer;
}

// ---------------------------------------------------------------- Cameras

struct CameraLink
{
  std::unique_ptr<Viewer> a, b;
  QTcpServer bareServer;
  QTcpSocket bareOut;
  QTcpSocket* bareIn = nullptr;

  bool Make()
  {
    a = OpenViewer("camera_a.trk", 200);
    b = OpenViewer("camera_b.trk", 200);
    if (!a || !b || !a->connector->StartServer() ||
        !b->connector->Call("127.0.0.1", a->connector->GetLocalPort(), QString()))
      return false;
    if (!Spin(
            [&]
            {
              return a->connector->GetNodes().size() == 1 && b->connector->GetNodes().size() == 1 &&
                     b->connector->GetNodes()[0]->GetLinkState() == NetworkNode::LinkOpen;
            },
            30000))
      return false;
    if (!bareServer.listen(QHostAddress::LocalHost, 0))
      return false;
    bareOut.connectToHost(QHostAddress::LocalHost, bareServer.serverPort());
    if (!Spin([&] { return bareServer.hasPendingConnections(); }, 10000))
      return false;
    bareIn = bareServer.nextPendingConnection();
    return bareIn && Spin([&] { return bareOut.state() == QAbstractSocket::ConnectedState; }, 10000);
  }
};

std::unique_ptr<CameraLink> g_cameras;

void BM_CameraBurst(benchmark::State& state)
{
  if (!g_cameras)
  {
    g_cameras = std::make_unique<CameraLink>();
    if (!g_cameras->Make())
    {
      state.SkipWithError("no link");
      return;
    }
  }
  CameraLink& link = *g_cameras;
  const int count = int(state.range(0));
  NetworkNode* into = link.b->connector->GetNodes()[0];
  int received = 0;
  int renders = 0;
  const QMetaObject::Connection c1 = QObject::connect(into, &NetworkNode::DataReceived, [&] { ++received; });
  const QMetaObject::Connection c2 =
      QObject::connect(link.b->view.get(), &TrackView::RenderCommitted, [&] { ++renders; });
  NetworkDataPacker packer;
  const QByteArray frame = NetworkFrame::EncodeFrame(packer.PackCamera(link.a->view->GetCamera()));
  QByteArray bareBody(NetworkFrame::kMaxBodySize, Qt::Uninitialized);

  std::vector<double> ratios, perFrame, barePerFrame, rendersPerBurst;
  vtkCamera* camera = link.a->view->GetCamera();
  for (auto _ : state)
  {
    received = 0;
    renders = 0;
    const double t0 = Now();
    for (int i = 0; i < count; ++i)
    {
      camera->Azimuth(0.01);
      link.a->connector->SendCamera();
    }
    if (!Spin([&] { return received >= count; }, 120000))
    {
      state.SkipWithError("cameras lost");
      break;
    }
    const double t1 = Now();
    Spin([&] { return renders > 0; }, 10000);
    rendersPerBurst.push_back(renders);

    // The same frames through bare sockets, sent as a link sends them: each written and flushed as it
    // arises (written in one go, Qt would hand them to the system as a few large blocks), and read
    // back frame by frame.
    int bareReceived = 0;
    int bareLength = -1;
    const double t2 = Now();
    for (int i = 0; i < count; ++i)
    {
      link.bareOut.write(frame);
      link.bareOut.flush();
    }
    Spin(
        [&]
        {
          for (;;)
          {
            if (bareLength < 0)
            {
              uchar length[2];
              if (link.bareIn->bytesAvailable() < 2 ||
                  link.bareIn->read(reinterpret_cast<char*>(length), 2) != 2)
                break;
              bareLength = qFromBigEndian<quint16>(length);
            }
            if (link.bareIn->bytesAvailable() < bareLength)
              break;
            link.bareIn->read(bareBody.data(), bareLength);
            bareLength = -1;
            ++bareReceived;
          }
          return bareReceived >= count;
        },
        120000);
    const double t3 = Now();
    state.SetIterationTime(t1 - t0);
    perFrame.push_back(1e6 * (t1 - t0) / count);
    barePerFrame.push_back(1e6 * (t3 - t2) / count);
    ratios.push_back((t1 - t0) / (t3 - t2));
  }
  QObject::disconnect(c1);
  QObject::disconnect(c2);
  state.counters["x_base"] = Median(ratios);
  state.counters["per_frame_us"] = Median(perFrame);
  state.counters["bare_per_frame_us"] = Median(barePerFrame);
  state.counters["renders_per_burst"] = Median(rendersPerBurst);
}
BENCHMARK(BM_CameraBurst)
    ->Arg(BenchSize(1000, 20))
    ->Arg(BenchSize(10000, 50))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(5, 1));

// ---------------------------------------------------------------- Received slice filter

void BM_ReceivedSliceFilterFrame(benchmark::State& state)
{
  std::unique_ptr<Viewer> v = OpenViewer("tracks.trk", BenchSize(1000000, 2000));
  if (!v || !v->connector->StartServer())
  {
    state.SkipWithError("no viewer");
    return;
  }
  // A peer accepted by the viewer: a bare socket that writes the frames a connector would.
  QTcpSocket peer;
  peer.connectToHost(QHostAddress::LocalHost, v->connector->GetLocalPort());
  if (!Spin([&] { return peer.state() == QAbstractSocket::ConnectedState; }, 10000))
  {
    state.SkipWithError("no link");
    return;
  }
  peer.write(NetworkFrame::EncodeFrame({{"Type", QStringLiteral("Talk")},
                                        {"Action", QStringLiteral("Call")},
                                        {"NickName", QStringLiteral("peer")},
                                        {"Port", 2555},
                                        {"Greeting", QString()}}));
  if (!Spin([&] { return peer.bytesAvailable() > 0; }, 30000))
  {
    state.SkipWithError("not accepted");
    return;
  }
  peer.readAll();

  TrackGroup* tg = v->view->GetTrackGroups().first();
  TrackFilterBySlice* filter = nullptr;
  for (TrackFilterBySlice* f : tg->GetSliceFilters())
    if (f->m_nPlane == 1)
      filter = f;
  if (!filter)
  {
    state.SkipWithError("no Y slice filter");
    return;
  }
  if (!filter->IsEnabled())
    v->view->EnableSliceFilter(tg, filter, true);
  const int middle = v->doc.m_nDim[1] / 2;
  Spin([] { return false; }, 200);

  // Both ways make the same change in each iteration: the work of a change depends on the slices
  // involved (how many tracks pass through them). The direction alternates between iterations.
  auto setLocally = [&](int n)
  {
    const int before = v->frames;
    v->view->SetSliceFilterSlice(tg, filter, n);
    return Spin([&] { return v->frames > before; }, 60000);
  };
  int from = middle, to = middle + 1;
  if (filter->m_nSlice != from)
    setLocally(from);

  std::vector<double> ratios;
  double local = 0;
  for (auto _ : state)
  {
    const double t0 = Now();
    setLocally(to);
    const double t1 = Now();
    // Back to where the received change starts from (not measured).
    setLocally(from);

    const QByteArray frame =
        NetworkFrame::EncodeFrame({{"Type", QStringLiteral("TrackGroup")},
                                   {"ID", tg->GetID()},
                                   {"SliceID", filter->GetID()},
                                   {"Event", int(NetworkConnector::TrackGroupEventSliceFilterSlice)},
                                   {"Slice", to}});
    const int before = v->frames;
    const double t2 = Now();
    peer.write(frame);
    peer.flush();
    if (!Spin([&] { return filter->m_nSlice == to && v->frames > before; }, 60000))
    {
      state.SkipWithError("the change did not arrive");
      break;
    }
    const double t3 = Now();
    state.SetIterationTime(t3 - t2);
    local = t1 - t0;
    ratios.push_back((t3 - t2) / local);
    std::swap(from, to);
  }
  state.counters["x_base"] = Median(ratios);
  state.counters["local_ms"] = 1000 * local;
  state.counters["shown"] = double(tg->m_nNumberOfShownTracks);
}
BENCHMARK(BM_ReceivedSliceFilterFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSize(6, 2));

// ---------------------------------------------------------------- Scene sizes

int SceneBodySize(TrackView* view)
{
  QStringList lines;
  SceneWriter(view).WriteWholeScene(lines, true);
  NetworkDataPacker packer;
  int size = 0;
  const QByteArray frame = NetworkFrame::EncodeFrame(packer.PackScene(lines), &size);
  return frame.isEmpty() ? -size : size;
}

void BM_SceneReport(benchmark::State& state)
{
  std::unique_ptr<Viewer> v = OpenViewer("demo.trk", BenchSize(20000, 500));
  if (!v)
  {
    state.SkipWithError("no viewer");
    return;
  }
  int demo = 0, spheres = 0;
  for (auto _ : state)
  {
    demo = SceneBodySize(v->view.get());
    // Spheres are added until the scene no longer fits one message.
    spheres = 0;
    while (spheres < 10000 && SceneBodySize(v->view.get()) > 0)
    {
      if (!v->view->ROINewBall())
        break;
      ++spheres;
    }
  }
  state.counters["demo_scene_body_bytes"] = demo;
  state.counters["spheres_that_fit"] = spheres - 1;
}
BENCHMARK(BM_SceneReport)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
  BenchQtApp bench(argc, argv, BenchDisplay::GivenVtk);
  if (!bench.IsReady())
    return 1;
  g_home = bench.Home();
  AcceptingPrompt prompt;
  Prompt::Install(&prompt);
  bench.Run(argc, argv);
  g_cameras.reset();
  Prompt::Install(nullptr);
  return 0;
}
