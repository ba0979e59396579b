// ODF glyphs on screen: a volume whose lobes point along x, coloured by direction, draws red.

#include "OdfData.h"
#include "OdfFixtures.h"
#include "OdfFunc.h"
#include "OdfObject.h"
#include "TrackViewFixture.h"

#include <QImage>
#include <QTest>

#include <cmath>

namespace
{
const int kWidth = 320;
const int kHeight = 240;

struct PixelCounts
{
  int drawn = 0;
  int red = 0;
};

// Drawn pixels (not the black background), and those of them whose strongest channel is red (lit
// glyphs shade towards orange).
PixelCounts Count(const QImage& image)
{
  PixelCounts c;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
    {
      const QRgb p = image.pixel(x, y);
      // A pixel counts as background only while all three channels stay below 8, so (7, 7, 7) is
      // skipped and a faint (8, 0, 0) already counts as drawn.
      if (qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8)
        continue;
      ++c.drawn;
      // Both comparisons are strict, so a tie is not red: orange (200, 120, 0) counts, pure yellow
      // (200, 200, 0) does not.
      c.red += qRed(p) > qGreen(p) && qRed(p) > qBlue(p) ? 1 : 0;
    }
  return c;
}
} // namespace

TEST(TrackViewOdfGui, GlyphsPeakedAlongXDrawMainlyRedByDirection)
{
  UseTestSettings();
  qRegisterMetaType<OdfObject*>();
  // A document without tracks to draw: only the glyphs are on screen.
  DocumentFixture data(8, 8, 8, 1, 1, 1, {LineX(0.5f, 0.5f, 0.5f, 1.5f)});
  ASSERT_TRUE(data.Loaded());

  OdfVolumeSpec spec;
  for (int k = 0; k < 3; ++k)
  {
    spec.dim[k] = 8;
    spec.voxelSize[k] = 1;
  }
  const std::string path = data.Dir().File("recon_odf.nii");
  ASSERT_TRUE(WriteOdfVolume(path, spec,
                             OdfSamples(spec,
                                        [](int, int, int, int j)
                                        {
                                          double v[3];
                                          OdfFunc::GetVector(j, v);
                                          // The squared x component makes two opposite lobes: a
                                          // unit direction along x gives 1.05, one across it 0.05.
                                          // The constant keeps every sample above zero.
                                          return float(0.05 + std::pow(std::fabs(v[0]), 2));
                                        })));
  OdfData odf(nullptr, nullptr);
  ASSERT_TRUE(odf.DoLoadFromFile(QString::fromStdString(path), QString()));

  ProbeView view(true);
  view.resize(kWidth, kHeight);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  data.Doc().AttachView(&view);
  view.TrackNew();
  view.HideAllTrackGroups();
  view.SetCoordinateAnnotation(0);
  view.SetViewPoint("posterior");
  view.CommitRender();
  // Taken before the volume arrives, with the track groups hidden and the annotation switched off,
  // so that whatever else still draws can be subtracted from the second count.
  const PixelCounts before = Count(view.grabFramebuffer());

  view.OnOdfDataLoaded(&odf);
  OdfObject* object = view.GetOdfObject();
  ASSERT_NE(object, nullptr);
  object->SetColorCode(0);
  object->SetSkip(1);
  view.CommitRender();
  const QImage screen = view.grabFramebuffer();
  const PixelCounts after = Count(screen);
  // The limit is one percent of the grabbed image, 768 pixels for 320 x 240. It is computed from
  // the image itself because a screen with a higher pixel ratio grabs a larger one.
  EXPECT_GT(after.drawn - before.drawn, screen.width() * screen.height() / 100)
      << "glyphs drawn: " << after.drawn << " after " << before.drawn;
  EXPECT_GT(after.red, after.drawn / 2) << "mainly red: " << after.red << " of " << after.drawn;
}
