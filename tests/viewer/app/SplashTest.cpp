#include "AboutDialog.h"
#include "MainApplication.h"
#include "SplashScreen.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTextDocument>

namespace
{
QPixmap SplashPicture()
{
  MainApplication::InitResources();
  return QPixmap(":/splash_screen.png");
}

TEST(Splash, MessageIsTheShortAboutTextAsPlainText)
{
  SplashScreen splash(SplashPicture());
  QTextDocument document;
  document.setHtml(AboutDialog::GetAboutTextShort());
  EXPECT_EQ(splash.GetMessage(), document.toPlainText());
  EXPECT_TRUE(splash.GetMessage().contains("Version 0.1.0 (Build ")) << qPrintable(splash.GetMessage());
  EXPECT_FALSE(splash.GetMessage().contains("<"));
  EXPECT_FALSE(splash.GetMessage().contains("pugixml"));
}

TEST(Splash, MessageIsDrawnInBlackFromTheTextCorner)
{
  const QPixmap picture = SplashPicture();
  ASSERT_FALSE(picture.isNull());
  // The artwork leaves room for the text below and right of (42, 235).
  ASSERT_GE(picture.width(), 400);
  ASSERT_GE(picture.height(), 300);
  SplashScreen splash(picture);
  splash.resize(picture.size());
  const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage plain = picture.toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), plain.size());

  int changedOutside = 0, darkInside = 0;
  QRect changed;
  for (int y = 0; y < shown.height(); y++)
  {
    for (int x = 0; x < shown.width(); x++)
    {
      const QRgb a = shown.pixel(x, y);
      if (a == plain.pixel(x, y))
        continue;
      changed |= QRect(x, y, 1, 1);
      // A glyph may reach a pixel or two left of or above its box through antialiasing.
      if (x < 40 || y < 233)
        changedOutside++;
      else if (qGray(a) < 80)
        darkInside++;
    }
  }
  EXPECT_EQ(changedOutside, 0);
  EXPECT_GT(darkInside, 50);
  // The text starts at the corner, not somewhere further in.
  EXPECT_LE(changed.left(), 46);
  EXPECT_LE(changed.top(), 240);
}
} // namespace
