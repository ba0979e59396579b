/*
 * Checks a combo box that offers stock colours and a last entry opening a colour dialog. The tests
 * emit activated to imitate a user's choice and answer the dialog through a scripted prompt. User
 * choices signal, while setting a colour in code is silent.
 */
#include "ColorComboBox.h"
#include "ScriptedPrompt.h"

#include <QImage>
#include <QSignalSpy>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

TEST(ColorComboBox, DefaultsToTwelveHuesMoreAndRed)
{
  ColorComboBox box;
  ASSERT_EQ(box.count(), 13);
  EXPECT_EQ(box.itemText(12), " More...");
  EXPECT_FALSE(box.itemData(12).isValid());
  // The hues are 30 degrees apart, so entry 4 is 4 * 30 = 120, pure green, and entry 8 is 240,
  // pure blue.
  EXPECT_EQ(box.itemData(0).value<QColor>().rgba(), qRgb(255, 0, 0));
  EXPECT_EQ(box.itemData(4).value<QColor>().rgba(), qRgb(0, 255, 0));
  EXPECT_EQ(box.itemData(8).value<QColor>().rgba(), qRgb(0, 0, 255));
  EXPECT_EQ(box.itemData(1).value<QColor>().hue(), 30);
  EXPECT_TRUE(box.itemText(3).isEmpty());
  EXPECT_EQ(box.GetCurrentColor(), QColor(255, 0, 0));
  EXPECT_EQ(box.maxVisibleItems(), 20);

  ColorComboBox three(nullptr, {Qt::white, Qt::black, Qt::cyan}, QColor(Qt::gray));
  ASSERT_EQ(three.count(), 4);
  EXPECT_EQ(three.itemData(2).value<QColor>(), QColor(Qt::cyan));
  // The current colour need not be one of the stock colours.
  EXPECT_EQ(three.GetCurrentColor(), QColor(Qt::gray));
  three.SetStockColors({Qt::yellow});
  EXPECT_EQ(three.count(), 1) << "More... goes with the old entries";
}

TEST(ColorComboBox, ChoicesSignalOnceAndCancelledMoreIsSilent)
{
  ScriptedPrompt prompt;
  ColorComboBox box(nullptr, {}, QColor(0, 255, 0));
  QSignalSpy spy(&box, SIGNAL(colorChanged(QColor)));

  emit box.activated(4); // the current colour again still reports
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].value<QColor>().rgba(), qRgb(0, 255, 0));

  emit box.activated(12); // " More...", cancelled
  EXPECT_EQ(spy.count(), 1);
  ASSERT_EQ(prompt.Of("color").size(), 1);
  EXPECT_EQ(prompt.Of("color")[0].text, "#00ff00") << "the dialog starts at the current colour";
  EXPECT_EQ(box.GetCurrentColor().rgba(), qRgb(0, 255, 0));

  // The default answer above acted as a cancel; a valid colour now makes the same entry change the
  // box and signal.
  prompt.colorAnswer = QColor(12, 34, 56);
  emit box.activated(12);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy[1][0].value<QColor>(), QColor(12, 34, 56));
  EXPECT_EQ(box.GetCurrentColor(), QColor(12, 34, 56));

  box.SetCurrentColor(Qt::blue);
  EXPECT_EQ(spy.count(), 2) << "setting a colour is silent";
  EXPECT_EQ(box.GetCurrentColor(), QColor(Qt::blue));
}

TEST(ColorComboBox, ClosedBoxPaintsItsColourOrAGrayOutline)
{
  ColorComboBox box(nullptr, {}, QColor(0, 0, 255));
  box.resize(120, 24);
  QStyleOptionComboBox opt;
  opt.initFrom(&box);
  // The trimmed edit field is the area the box paints, so its left column lies on the outline and
  // its centre in the fill.
  const QRect field = box.style()
                          ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &box)
                          .adjusted(1, 0, -2, -1);
  const QPoint inside = field.center();

  QImage image(box.size(), QImage::Format_RGB32);
  box.render(&image);
  EXPECT_EQ(image.pixelColor(inside), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(field.left(), inside.y()), QColor(Qt::black));

  box.setEnabled(false);
  box.render(&image);
  EXPECT_NE(image.pixelColor(inside), QColor(0, 0, 255));
  // Disabling changes both parts: the outline turns gray and the fill no longer shows the current
  // colour.
  EXPECT_EQ(image.pixelColor(field.left(), inside.y()), QColor(Qt::gray));
}
