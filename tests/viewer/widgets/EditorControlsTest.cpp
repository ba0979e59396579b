/*
 * Tests the composite controls used as cell editors, apart from any tree or delegate. The two
 * slider controls keep a spin box and a slider in step, so the tests move one part, read the other
 * and count the signals of the whole. The check box combo is changed once through its own methods,
 * which stay silent, and once through its model, which counts as a user's click. The histogram is
 * drawn into a white image and checked pixel by pixel. Spies are mostly attached after the set-up,
 * so that they count the tested change alone.
 */
#include "CheckBoxComboBox.h"
#include "DoubleSpinBoxSlider.h"
#include "HistogramWidget.h"
#include "ScrollBarBox.h"
#include "SpinBoxSlider.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>

#include <gtest/gtest.h>

TEST(SpinBoxSlider, SpinBoxAndSliderShowTheSameNumber)
{
  SpinBoxSlider control;
  // The control is given its ranges through its two parts; with equal ranges the numbers pass
  // between them unchanged.
  control.m_spinBox->setRange(0, 20);
  control.m_slider->setRange(0, 20);
  QSignalSpy spy(&control, SIGNAL(valueChanged(int)));
  QSignalSpy textSpy(&control, SIGNAL(valueChanged(QString)));

  control.setValue(7);
  EXPECT_EQ(control.m_slider->value(), 7);
  control.m_slider->setValue(12);
  EXPECT_EQ(control.m_spinBox->value(), 12);
  // Moving the slider also sets the spin box, yet that inner change must not be reported a second
  // time.
  ASSERT_EQ(spy.count(), 2) << "once for 7, once for 12";
  EXPECT_EQ(spy[1][0].toInt(), 12);
  ASSERT_EQ(textSpy.count(), 2);
  EXPECT_EQ(textSpy[1][0].toString(), "12");
  EXPECT_GE(control.m_spinBox->minimumWidth(), 60);
}

namespace
{
// One run of the test: the spin box is set, the slider position checked, then the slider is moved
// and the spin box and the signal count are checked.
struct SliderCase
{
  const char* name;
  double minimum, maximum, step;
  int decimals, sliderMaximum;
  double spinValue;    // set into the spin box first
  int expectedSlider;  // slider position it gives
  int sliderMove;      // then the slider is moved here (-1: not moved)
  double expectedSpin; // the spin box after the move
  int emittedOnMove;   // valueChanged(double) emitted by the move
};
} // namespace

// The proportional mapping both ways, and moves too small for a step.
TEST(DoubleSpinBoxSlider, MapsRangeOntoWholeSliderSteps)
{
  // Position = (value - minimum) / (maximum - minimum) * slider maximum, cut to a whole number:
  // 18.74 of 100 on 200 positions is 37.48, so 37. Back, 38 is 19.0. From 18.5 that is a full step
  // of 0.5 and is taken; from 18.74 it is 0.26 and is ignored. In the first row the slider already
  // stands at 37, so setting it again does nothing.
  const SliderCase cases[] = {
      {"slider 37 is 18.5", 0, 100, 0.5, 2, 200, 18.74, 37, 37, 18.74, 0},
      {"slider 38 is 19", 0, 100, 0.5, 2, 200, 18.5, 37, 38, 19.0, 1},
      {"within a step of 18.74 stays", 0, 100, 0.5, 2, 200, 18.74, 37, 38, 18.74, 0},
      {"three decimals keep 0.505", 0, 1, 0.01, 3, 100, 0.505, 50, -1, 0.505, 0},
      {"less than a step changes nothing", 0, 100, 0.5, 2, 1000, 0, 0, 2, 0, 0},
      {"a step from the start", 0, 100, 0.5, 2, 1000, 0, 0, 5, 0.5, 1},
      {"negative minimum", -10, 10, 1, 1, 20, -10, 0, 15, 5, 1},
  };
  for (const SliderCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    DoubleSpinBoxSlider control;
    // Decimals come first because QDoubleSpinBox rounds its range and value to them; with the
    // default two, 0.505 could not be held.
    control.m_spinBox->setDecimals(c.decimals);
    control.m_spinBox->setRange(c.minimum, c.maximum);
    control.m_spinBox->setSingleStep(c.step);
    control.m_slider->setRange(0, c.sliderMaximum);
    control.setValue(c.spinValue);
    EXPECT_EQ(control.m_slider->value(), c.expectedSlider);
    EXPECT_DOUBLE_EQ(control.m_spinBox->value(), c.spinValue);

    // Attached after setValue, so that the signals of the preparation are not counted.
    QSignalSpy spy(&control, SIGNAL(valueChanged(double)));
    if (c.sliderMove >= 0)
      control.m_slider->setValue(c.sliderMove);
    EXPECT_DOUBLE_EQ(control.m_spinBox->value(), c.expectedSpin);
    EXPECT_EQ(spy.count(), c.emittedOnMove);
    if (c.sliderMove >= 0)
    {
      // When the move is too small the two parts may disagree: the slider rests at 38 while the
      // spin box still shows 18.74.
      EXPECT_EQ(control.m_slider->value(), c.sliderMove) << "the slider stays where it was put";
    }
  }
}

// A constant scalar: range [3, 3], step 0. Nothing divides by zero, the slider rests at its start and a
// move neither changes the number nor signals.
TEST(DoubleSpinBoxSlider, ConstantRangeAndStepZeroStayQuiet)
{
  DoubleSpinBoxSlider control;
  control.m_slider->setRange(0, 10);
  control.m_spinBox->setRange(0, 10);
  // Starting from the far end makes the later 0 meaningful, since the slider has to be moved back
  // there.
  control.setValue(10);
  ASSERT_EQ(control.m_slider->value(), 10);
  // The narrower range clamps 10 to 3, and this change of value is what makes the slider position
  // be worked out anew.
  control.m_spinBox->setRange(3, 3);
  control.m_spinBox->setSingleStep(0);
  EXPECT_EQ(control.m_spinBox->value(), 3);
  EXPECT_EQ(control.m_slider->value(), 0) << "a zero-width range maps to the slider's start";

  QSignalSpy spy(&control, SIGNAL(valueChanged(double)));
  control.m_slider->setValue(6);
  EXPECT_EQ(control.m_spinBox->value(), 3);
  EXPECT_EQ(spy.count(), 0);

  control.m_slider->setRange(0, 0);
  // The range [0, 1] clamps 3 to 1, which is the one signal counted below; setting the slider to 0
  // within [0, 0] changes nothing.
  control.m_spinBox->setRange(0, 1);
  control.m_spinBox->setSingleStep(0.1);
  control.m_slider->setValue(0);
  EXPECT_EQ(spy.count(), 1) << "only the range change moved the number";
}

TEST(EditorControls, ChildrenArePlacedSideBySide)
{
  DoubleSpinBoxSlider slider;
  slider.resize(200, 24);
  // A hidden widget gets its pending resize event when it is shown, so the children are placed by
  // now.
  slider.show();
  // 60 pixels, a gap of 1 and 139 make up the 200; the scroll bar box below has no gap, 40 + 160.
  EXPECT_EQ(slider.m_spinBox->geometry(), QRect(0, 0, 60, 24));
  EXPECT_EQ(slider.m_slider->geometry(), QRect(61, 0, 139, 24));

  ScrollBarBox box;
  box.resize(200, 24);
  box.show();
  EXPECT_EQ(box.LineEdit()->geometry(), QRect(0, 0, 40, 24));
  EXPECT_EQ(box.ScrollBar()->geometry(), QRect(40, 0, 160, 24));
}

TEST(CheckBoxComboBox, OnlyUserChecksSignal)
{
  CheckBoxComboBox box;
  box.addItem("a", false, 1);
  box.addItem("b", true);
  box.addItem("c", false, 3);
  QSignalSpy oneSpy(&box, SIGNAL(ItemCheckStateChanged(int, bool)));
  QSignalSpy allSpy(&box, SIGNAL(CheckedItemsChanged(QVariantList)));

  box.setCheckedItems({true, false});
  EXPECT_EQ(box.CheckedItems(), (QVariantList{true, false, false}))
      << "entries past a short list keep their state";
  box.setItemCheckState(2, true);
  // There is no entry 7, and the call is expected to leave the list as it was.
  box.setItemCheckState(7, true);
  EXPECT_EQ(box.CheckedItems(), (QVariantList{true, false, true}));
  EXPECT_EQ(oneSpy.count(), 0);
  EXPECT_EQ(allSpy.count(), 0);
  EXPECT_FALSE(box.signalsBlocked());

  auto* model = qobject_cast<QStandardItemModel*>(box.model());
  EXPECT_EQ(model->item(0)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  // Goes to the model and past the box's own methods, so this change must be reported, first for
  // the entry and then as the full list.
  model->item(1)->setCheckState(Qt::Checked); // as a click on the entry's check box
  ASSERT_EQ(oneSpy.count(), 1);
  EXPECT_EQ(oneSpy[0][0].toInt(), 1);
  EXPECT_TRUE(oneSpy[0][1].toBool());
  ASSERT_EQ(allSpy.count(), 1);
  EXPECT_EQ(allSpy[0][0].toList(), (QVariantList{true, true, true}));
  EXPECT_EQ(box.currentIndex(), 0) << "checking does not change the current entry";
}

namespace
{
// The image is 10 pixels wider than the histogram, so bars that run past its right edge would show
// up.
QImage Draw(const std::vector<qint64>& bins, int width, int height = 20)
{
  QImage image(width + 10, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  HistogramWidget widget;
  widget.SetBinData(bins.data(), int(bins.size()));
  HistogramWidget::DrawHistogram(&painter, Qt::black, QRect(0, 0, width, height), bins.data(),
                                 int(bins.size()), widget.ScalePair());
  return image;
}

int BlackInRow(const QImage& image, int y)
{
  int n = 0;
  for (int x = 0; x < image.width(); ++x)
    n += image.pixelColor(x, y) == QColor(Qt::black);
  return n;
}
} // namespace

TEST(HistogramWidget, BarsScaleToTheLargestBin)
{
  HistogramWidget widget;
  const qint64 counts[] = {5, 3, 9, 1, 9, 0, 2, 4, 6, 8};
  EXPECT_TRUE(widget.SetBinData(counts, 10));
  EXPECT_EQ(widget.ScalePair()[0], 0);
  EXPECT_EQ(widget.ScalePair()[1], 9);

  // 105 pixels, 10 bins: pitch 10, bars 9 wide
  const QImage image = Draw(std::vector<qint64>(counts, counts + 10), 105);
  // Bin 2 starts at 2 * 10 = 20 and covers 20 to 28. The ten bins end at 99, which leaves 100 to
  // 104 blank.
  EXPECT_EQ(image.pixelColor(20, 0), QColor(Qt::black)) << "the largest bin fills the height";
  EXPECT_EQ(image.pixelColor(28, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(29, 0), QColor(Qt::white)) << "one-pixel gap";
  EXPECT_EQ(image.pixelColor(50, 19), QColor(Qt::black)) << "a zero bin shows one pixel";
  EXPECT_EQ(image.pixelColor(50, 18), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(100, 19), QColor(Qt::white)) << "nothing past the last pitch";

  // Counts near the 64-bit limit scale without overflow
  const qint64 big = 4000000000000000000; // times the height of 20 exceeds the 64-bit range
  const QImage huge = Draw({big, big / 2}, 20);
  EXPECT_EQ(huge.pixelColor(0, 0), QColor(Qt::black));
  // Half the largest count gives 10 of the 20 rows, so the bar covers rows 10 to 19 and row 9
  // stays white.
  EXPECT_EQ(huge.pixelColor(10, 10), QColor(Qt::black));
  EXPECT_EQ(huge.pixelColor(10, 9), QColor(Qt::white));

  // More bins than pixels: pitch 0, every bar one pixel wide at the left edge
  const QImage narrow = Draw(std::vector<qint64>(10, 3), 5);
  EXPECT_EQ(BlackInRow(narrow, 19), 1);
  EXPECT_EQ(narrow.pixelColor(0, 0), QColor(Qt::black));
}

TEST(HistogramWidget, NoBinsOrNoPositiveCountDrawNothing)
{
  // Row 19 is where a zero bin shows its single pixel when some other bin is positive; without a
  // positive count even that is absent.
  EXPECT_EQ(BlackInRow(Draw({0, 0, 0}, 30), 19), 0);
  EXPECT_EQ(BlackInRow(Draw({-4, -2}, 30), 19), 0);
  EXPECT_EQ(BlackInRow(Draw({}, 30), 19), 0);

  HistogramWidget widget;
  const qint64 one = 4;
  widget.SetBinData(&one, 1);
  EXPECT_EQ(widget.BinCount(), 1);
  widget.SetBinData(&one, 0);
  EXPECT_EQ(widget.BinCount(), 0) << "a count below 1 keeps no bins";
  int presses = 0;
  QObject::connect(&widget, &HistogramWidget::mousePressed, [&presses] { ++presses; });
  widget.resize(50, 20);
  QImage image(50, 20, QImage::Format_RGB32);
  widget.render(&image); // paints the frame only, without dividing by zero
  EXPECT_EQ(presses, 0);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the press at once, so neither a visible window nor a running event loop is
  // needed.
  QApplication::sendEvent(&widget, &press);
  EXPECT_EQ(presses, 1);
}
