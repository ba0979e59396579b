// Collaboration messages: writing a map and reading it back through the body check, against plain
// QDataStream on the same maps (a camera, a packed track group, scene texts of 1 to 60 KB), and the
// compression of hand-drawn ROI masks.

#include "BenchUtil.h"
#include "NetworkFrame.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDataStream>
#include <QStringList>

#include <zlib.h>

#include <vector>

namespace
{
QVariantMap Camera()
{
  return {{"Type", QStringLiteral("Camera")},
          {"Position", QVariantList{1.5, 2.5, 300.25}},
          {"FocalPoint", QVariantList{90.0, 108.0, 90.0}},
          {"ViewUp", QVariantList{0.0, 0.0, 1.0}},
          {"ClipingRange", QVariantList{0.1, 1000.0}}};
}

QVariantMap Group()
{
  // Each nested map writes its own key strings, so the 3 slice entries (IDs 100 to 102, only plane
  // 1 enabled) and 10 ROI entries make up much of the body.
  QVariantList slices, rois;
  for (int i = 0; i < 3; ++i)
    slices << QVariantMap{{"ID", 100 + i}, {"Plane", i},        {"Slice", 40},        {"Thickness", 1},
                          {"TestMode", 0}, {"Enabled", i == 1}, {"FrameShown", false}};
  for (int i = 0; i < 10; ++i)
    rois << QVariantMap{{"ID", 200 + i}, {"Enabled", true}, {"TestMode", 1}};
  return {{"Type", QStringLiteral("TrackGroup")},
          {"Name", QStringLiteral("Track 1")},
          {"ID", 12345},
          {"ShadingMode", 1},
          {"Radius", 0.25},
          {"NumberOfSides", 8},
          {"ColorCode", 0},
          {"SolidColor", QColor(200, 120, 40)},
          {"ScalarIndex", 0},
          {"Brightness", 1.0},
          {"Visibility", 1},
          {"HelixCenter", QVariantList{90.0, 108.0, 90.0}},
          {"HelixVector", QVariantList{0.0, 0.0, 1.0}},
          {"HelixAxisVisibility", 0},
          {"ROIFilter", rois},
          {"SliceFilter", slices}};
}

// A scene text of about `bytes` body bytes.
QVariantMap Scene(int bytes)
{
  QStringList lines;
  const QString line =
      QStringLiteral("\t\t<ROI name=\"sphere\" type=\"1\" center=\"90 108 90\" radius=\"2.5\"/>");
  // QDataStream stores a string as a 4-byte length plus 2 bytes per character, so this
  // 63-character line takes 130 bytes. For 1024 the loop stops at 8 lines (1040 bytes); the keys
  // and the Type entry come on top.
  while (lines.size() * (line.size() * 2 + 4) < bytes)
    lines << line;
  return {{"Type", QStringLiteral("Scene")}, {"XML", lines}};
}

QVariantMap MapOf(int kind)
{
  return kind == 0 ? Camera() : kind == 1 ? Group() : Scene(kind);
}

void Plain(benchmark::State& state)
{
  // Built before the loop, so only the writing and reading are timed.
  const QVariantMap map = MapOf(int(state.range(0)));
  qint64 bytes = 0;
  for (auto _ : state)
  {
    QByteArray body;
    {
      // The inner scope ends the writer before the body is read back.
      QDataStream out(&body, QIODevice::WriteOnly);
      out.setVersion(QDataStream::Qt_4_0);
      out << map;
    }
    QDataStream in(body);
    // The version fixes the byte layout, so the reader must set the same one as the writer.
    in.setVersion(QDataStream::Qt_4_0);
    QVariantMap back;
    in >> back;
    benchmark::DoNotOptimize(back);
    bytes += body.size();
  }
  state.SetBytesProcessed(bytes);
}

void Checked(benchmark::State& state)
{
  const QVariantMap map = MapOf(int(state.range(0)));
  qint64 bytes = 0;
  for (auto _ : state)
  {
    const QByteArray frame = NetworkFrame::EncodeFrame(map);
    QVariantMap back;
    // The first 2 bytes of a frame are its length; the body starts after them. Copying the body
    // out with mid is part of the measured time.
    NetworkFrame::DecodeBody(frame.mid(2), back);
    benchmark::DoNotOptimize(back);
    // Counts the 2 length bytes too, unlike Plain, which counts the body alone.
    bytes += frame.size();
  }
  state.SetBytesProcessed(bytes);
}

// 0 camera, 1 group, else a scene of that many bytes.
void Kinds(benchmark::internal::Benchmark* b)
{
  b->Arg(0)->Arg(1);
  // The length prefix has 16 bits, so a body can't pass 65535 bytes; the largest scene holds 473
  // lines, 61490 bytes, and stays below that.
  for (int size : {1024, 8 * 1024, 30 * 1024, 60 * 1024})
    b->Arg(size);
}

// Hand-drawn masks on the 182 x 218 x 182 grid (smaller in the smoke run): empty, and 10 % of the voxels
// in one block; range(0) 0 qCompress, 1 zlib compress2.
void MaskCompression(benchmark::State& state)
{
  const int nx = BenchSize(182, 8), ny = BenchSize(218, 8), nz = BenchSize(182, 8);
  // The full grid has 7,221,032 voxels, about 28.9 MB as floats, so the byte count still fits an
  // int.
  std::vector<float> mask(size_t(nx) * ny * nz, 0.0f);
  // The ones fill a run of consecutive indexes centred on the middle: with 512 voxels, 51 of them
  // from index 231 to 281.
  if (state.range(1))
    for (size_t i = 0; i < mask.size() / 10; ++i)
      mask[mask.size() / 2 + i - mask.size() / 20] = 1.0f;
  const int bytes = int(mask.size() * 4);
  size_t packed = 0;
  for (auto _ : state)
  {
    if (state.range(0) == 0)
    {
      // Level -1 is zlib's default, the same as in the other branch; qCompress also puts a 4-byte
      // uncompressed size in front.
      const QByteArray out = qCompress(reinterpret_cast<const uchar*>(mask.data()), bytes, -1);
      packed = size_t(out.size());
    }
    else
    {
      // On entry size is the buffer's capacity, here the worst case; compress2 replaces it with
      // the packed length.
      uLongf size = compressBound(uLong(bytes));
      std::vector<Bytef> out(size);
      compress2(out.data(), &size, reinterpret_cast<const Bytef*>(mask.data()), uLong(bytes),
                Z_DEFAULT_COMPRESSION);
      packed = size_t(size);
    }
  }
  state.counters["packed_bytes"] = double(packed);
}
} // namespace

// Plain and Checked share the same arguments, so their rows compare one to one.
BENCHMARK(Plain)->Apply(Kinds);
BENCHMARK(Checked)->Apply(Kinds);
// The second argument selects the mask: 0 empty, 1 with the block.
BENCHMARK(MaskCompression)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
