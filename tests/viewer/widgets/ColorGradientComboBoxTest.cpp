/*
 * Checks how a gradient passes between its two forms, a QVariantMap keyed by position text and a
 * QGradientStops list, and how the combo box and the preview widget use them. The map tests call
 * the two conversion functions directly and feed one's output into the other. The box tests stand
 * in for a user by emitting activated with an entry index, while a Recorder notes which
 * ColorGradientChanged overload arrives and when. Entry 8 opens a form, answered by a
 * ScriptedPrompt handler that has to be set beforehand. The preview is rendered into a QImage and
 * judged by single pixels.
 */
#include "ColorGradientComboBox.h"
#include "ColorGradientMap.h"
#include "ScriptedPrompt.h"

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
struct MapCase
{
  const char* name;
  QVariantMap map;
  QGradientStops stops;
};
} // namespace

// Reading maps: numeric order, text-order tie breaks, keys that are no number, values that are no colour.
TEST(ColorGradientMap, ReadsStopsInPositionOrder)
{
  const QColor red(Qt::red), blue(Qt::blue), green(Qt::green);
  // QVariantMap hands out its keys in text order, so "10" comes before "2" and the result has to
  // be sorted by number. "0.5" is visited before "0.50", both read as 0.5, and the later one,
  // blue, is kept.
  const MapCase cases[] = {
      {"1 and 0.5 ordered", {{"1", red}, {"0.5", blue}}, {{0.5, blue}, {1.0, red}}},
      {"10 sorts before 2 as text", {{"10", red}, {"2", blue}}, {{2.0, blue}, {10.0, red}}},
      {"0.50 beats 0.5", {{"0.5", red}, {"0.50", blue}}, {{0.5, blue}}},
      {"not a number reads 0", {{"abc", red}, {"1", blue}}, {{0.0, red}, {1.0, blue}}},
      {"a colour name converts", {{"0", QString("#00ff00")}}, {{0.0, green}}},
      {"no colour gives an invalid colour", {{"0", 5}}, {{0.0, QColor()}}},
      {"empty stays empty", {}, {}},
  };
  for (const MapCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColorGradientStopsFromMap(c.map), c.stops);
  }
}

TEST(ColorGradientMap, WritesSixSignificantDigits)
{
  const QColor red(Qt::red), blue(Qt::blue);
  // The stops go in unsorted; the map's own key order puts them right. 1/3 becomes "0.333333", so
  // the way back yields 0.333333 and not the original third.
  const QVariantMap map =
      ColorGradientMapFromStops({{0.0, red}, {1.0 / 3.0, blue}, {0.25, red}, {1.0, blue}});
  EXPECT_EQ(map.keys(), (QStringList{"0", "0.25", "0.333333", "1"}));
  EXPECT_EQ(ColorGradientMapFromStops({{0.0000001, red}}).keys(), QStringList{"1e-07"});
  // At six digits 0.5000001 is written as "0.5", the key already used by the first stop, so blue
  // overwrites red and one entry is left.
  EXPECT_EQ(ColorGradientMapFromStops({{0.5, red}, {0.5000001, blue}}),
            (QVariantMap{{"0.5", QVariant::fromValue(blue)}}))
      << "the later of two stops with the same key";
  EXPECT_TRUE(ColorGradientMapFromStops({}).isEmpty());

  const QGradientStops back = ColorGradientStopsFromMap(map);
  ASSERT_EQ(back.size(), 4);
  EXPECT_DOUBLE_EQ(back[2].first, 0.333333);
  EXPECT_EQ(back[2].second, blue);
}

namespace
{
// The order in which the box reports: "stops" and "map" entries as they arrive.
struct Recorder
{
  // The lambdas capture this and stay connected for as long as the box lives, so a Recorder must
  // stay at its address and outlast the last signal it is meant to see.
  explicit Recorder(ColorGradientComboBox* box)
  {
    QObject::connect(box, qOverload<const QGradientStops&>(&ColorGradientComboBox::ColorGradientChanged),
                     [this](const QGradientStops& s)
                     {
                       order << "stops";
                       stops << s;
                     });
    QObject::connect(box, qOverload<const QVariantMap&>(&ColorGradientComboBox::ColorGradientChanged),
                     [this](const QVariantMap& m)
                     {
                       order << "map";
                       maps << m;
                     });
  }
  QStringList order;
  QList<QGradientStops> stops;
  QList<QVariantMap> maps;
};

const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kYellow(255, 255, 0);
} // namespace

TEST(ColorGradientComboBox, StockEntriesReportStopsThenMap)
{
  ColorGradientComboBox box;
  ASSERT_EQ(box.count(), 9);
  EXPECT_EQ(box.itemText(8), " Customize...");
  EXPECT_EQ(box.maxVisibleItems(), 12);
  EXPECT_EQ(box.GetCurrentColorGradient(),
            (QGradientStops{{0.0, QColor(0, 0, 0)}, {1.0, QColor(255, 255, 255)}}));

  Recorder rec(&box);
  // Emitting the signal by hand plays the user's choice of an entry without opening the popup.
  emit box.activated(4);
  EXPECT_EQ(rec.order, (QStringList{"stops", "map"}));
  ASSERT_EQ(rec.stops.size(), 1);
  EXPECT_EQ(rec.stops[0].size(), 5);
  EXPECT_EQ(rec.stops[0][1], QGradientStop(0.25, QColor(0, 255, 255)));
  EXPECT_EQ(rec.maps[0].keys(), (QStringList{"0", "0.25", "0.5", "0.75", "1"}));
  EXPECT_EQ(rec.maps[0].value("1").value<QColor>(), kRed);

  // Spies read the stops only once the typedef is registered (done by the box)
  QSignalSpy spy(&box, SIGNAL(ColorGradientChanged(QGradientStops)));
  ASSERT_TRUE(spy.isValid());
  emit box.activated(6);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].value<QGradientStops>().size(), 3);
}

// Customize: the form starts from the first and last stop, runs through the prompt, and its answer
// becomes a two-stop gradient; anything but acceptance keeps the gradient and reports only the map.
TEST(ColorGradientComboBox, CustomizeAcceptedOrCancelled)
{
  struct Case
  {
    const char* name;
    int result;
    QColor firstAnswer; // answer of "First Color" inside the form (invalid: not pressed)
    QStringList order;
    QGradientStops after;
  };
  const QGradientStops stock5{
      {0.0, kBlue}, {0.25, QColor(0, 255, 255)}, {0.5, QColor(0, 255, 0)}, {0.75, kYellow}, {1.0, kRed}};
  const Case cases[] = {
      {"accepted unchanged", QDialog::Accepted, QColor(), {"stops", "map"}, {{0.0, kBlue}, {1.0, kRed}}},
      {"accepted with a new first colour",
       QDialog::Accepted,
       kYellow,
       {"stops", "map"},
       {{0.0, kYellow}, {1.0, kRed}}},
      {"cancelled", QDialog::Rejected, kYellow, {"map"}, stock5},
  };
  // A new prompt and box per case keep one case's gradient from leaking into the next.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScriptedPrompt prompt;
    ColorGradientComboBox box;
    // Entry 4 is chosen before the Recorder is attached, so the reports of this preparation do not
    // count in the expected order.
    emit box.activated(4);
    Recorder rec(&box);
    QColor offered1, offered2;
    prompt.colorAnswer = c.firstAnswer;
    // The handler captures locals by reference, which holds because it runs while activated(8)
    // below is still being emitted.
    prompt.dialogHandler = [&](QDialog* dialog)
    {
      auto* form = qobject_cast<ColorGradientSelectDialog*>(dialog);
      // With another kind of dialog the offered colours stay invalid, and the comparisons after
      // the emit fail.
      if (!form)
        return int(QDialog::Rejected);
      offered1 = form->Preview()->FirstColor();
      offered2 = form->Preview()->SecondColor();
      // The click asks the prompt for a colour and gets colorAnswer. The cancelled case clicks
      // too, which shows that an edited colour is dropped on rejection.
      if (c.firstAnswer.isValid())
        form->FirstColorButton()->click();
      return c.result;
    };
    emit box.activated(8);
    EXPECT_EQ(prompt.Of("dialog").size(), 1);
    EXPECT_EQ(prompt.Of("dialog")[0].title, "Select Colors");
    EXPECT_EQ(offered1, kBlue);
    EXPECT_EQ(offered2, kRed);
    EXPECT_EQ(rec.order, c.order);
    EXPECT_EQ(box.GetCurrentColorGradient(), c.after);
    ASSERT_FALSE(rec.maps.isEmpty());
    EXPECT_EQ(rec.maps.last(), ColorGradientMapFromStops(c.after));
  }
}

TEST(ColorGradientComboBox, EmptyGradientOffersBlackAndWhite)
{
  ScriptedPrompt prompt;
  ColorGradientComboBox box;
  box.SetCurrentColorGradient(QVariantMap());
  EXPECT_TRUE(box.GetCurrentColorGradient().isEmpty());
  EXPECT_TRUE(box.GetCurrentColorGradientMap().isEmpty());
  QColor offered1, offered2;
  prompt.dialogHandler = [&](QDialog* dialog)
  {
    auto* form = static_cast<ColorGradientSelectDialog*>(dialog);
    offered1 = form->Preview()->FirstColor();
    offered2 = form->Preview()->SecondColor();
    return int(QDialog::Rejected);
  };
  emit box.activated(8);
  EXPECT_EQ(offered1, QColor(0, 0, 0));
  EXPECT_EQ(offered2, QColor(255, 255, 255));
}

TEST(ColorGradientComboBox, SettingAGradientIsSilent)
{
  ColorGradientComboBox box;
  Recorder rec(&box);
  box.SetCurrentColorGradient(QVariantMap{{"1", kRed}, {"0", kBlue}});
  // The second call replaces the whole gradient: of the two stops set before, nothing remains
  // beside the single yellow one at 0.
  box.SetCurrentColorGradient(QGradientStops{{0.0, kYellow}});
  EXPECT_TRUE(rec.order.isEmpty());
  EXPECT_EQ(box.GetCurrentColorGradientMap(), (QVariantMap{{"0", QVariant::fromValue(kYellow)}}));
}

TEST(ColorGradientWidget, DisabledPreviewShowsOnlyItsFrame)
{
  ColorGradientWidget preview(nullptr, kRed, kBlue);
  preview.resize(200, 20);
  QImage image(preview.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  preview.render(&image);
  // The samples lie a few pixels inside the ends, where the blend has barely begun, so a threshold
  // of 200 is enough.
  EXPECT_GT(image.pixelColor(3, 10).red(), 200);
  EXPECT_GT(image.pixelColor(196, 10).blue(), 200);
  preview.setEnabled(false);
  image.fill(Qt::white);
  // DrawChildren alone leaves out the window background, so the white fill survives wherever the
  // widget itself paints nothing.
  preview.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(100, 10), QColor(Qt::white));
}
