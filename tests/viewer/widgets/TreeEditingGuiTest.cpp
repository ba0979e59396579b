// Mouse events go through the window, so that a move while a button is held is a drag.
#define QTEST_QPA_MOUSE_HANDLING

#include "DoubleSpinBoxSlider.h"
#include "SpinBoxSlider.h"
#include "TreeWidget.h"
#include "TreeWidgetItem.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A shown tree with a name row (line edit), a length row (spin box " mm") and an opacity row
// (double spin box with slider), edited with mouse and keys.
class TreeEditing : public ::testing::Test
{
protected:
  void SetUp() override
  {
    UseWidgetTestSettings();
    tree = std::make_unique<TreeWidget>(nullptr, "EditingWidget");
    tree->resize(400, 300);
    tree->setColumnWidth(0, 100);
    name = AddRow("Name", "Track 1", QVariant(), EditorTypeLineEdit, {});
    length =
        AddRow("Length", "3 mm", 3, EditorTypeSpinBox, {{"Range", QVariantList{0, 50}}, {"Suffix", " mm"}});
    opacity = AddRow("Opacity", "0", 0.0, EditorTypeDoubleSpinBoxSlider,
                     {{"Range", QVariantList{0.0, 10.0}}, {"SingleStep", 1.0}, {"Decimals", 1}});
    tree->show();
    tree->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
  }

  TreeWidgetItem* AddRow(const QString& label, const QString& text, const QVariant& value, int kind,
                         const QVariantMap& options)
  {
    auto* item = new TreeWidgetItem(tree.get());
    item->setColumn(0, label);
    item->setColumn(1, text, value);
    item->setEditor(1, kind, options);
    return item;
  }

  QPoint CellCentre(QTreeWidgetItem* item, int column = 1) const
  {
    const QRect row = tree->visualItemRect(item);
    const int left = tree->header()->sectionViewportPosition(column);
    return QPoint(left + tree->header()->sectionSize(column) / 3, row.center().y());
  }

  QWidget* OpenByDoubleClick(QTreeWidgetItem* item)
  {
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(item));
    QWidget* editor = nullptr;
    (void)QTest::qWaitFor([&] { return (editor = tree->itemWidget(item, 1)) != nullptr; });
    return editor;
  }

  std::unique_ptr<TreeWidget> tree;
  TreeWidgetItem* name = nullptr;
  TreeWidgetItem* length = nullptr;
  TreeWidgetItem* opacity = nullptr;
};
} // namespace

TEST_F(TreeEditing, DoubleClickOpensAndReturnCommits)
{
  QSignalSpy spy(name, SIGNAL(textChanged(QString)));
  auto* edit = qobject_cast<QLineEdit*>(OpenByDoubleClick(name));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "Track 1");
  (void)QTest::qWaitFor([&] { return edit->hasFocus(); });
  edit->selectAll();
  QTest::keyClicks(edit, "Arcuate");
  EXPECT_EQ(spy.count(), 7) << "one relay per typed character";
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree->itemWidget(name, 1) == nullptr; }));
  EXPECT_EQ(name->text(1), "Arcuate");
  EXPECT_EQ(name->data(1, TreeItemRoleValue).toString(), "Arcuate");
}

TEST_F(TreeEditing, ClickOnAnotherRowCommits)
{
  QSignalSpy spy(length, SIGNAL(valueChanged(int)));
  auto* box = qobject_cast<QSpinBox*>(OpenByDoubleClick(length));
  ASSERT_NE(box, nullptr);
  (void)QTest::qWaitFor([&] { return box->hasFocus(); });
  box->selectAll();
  QTest::keyClicks(box, "5");
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), 5);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(name, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree->itemWidget(length, 1) == nullptr; }));
  EXPECT_EQ(length->text(1), "5 mm");
  EXPECT_EQ(length->data(1, TreeItemRoleValue).toInt(), 5);
}

TEST_F(TreeEditing, EscapeWritesNothing)
{
  auto* edit = qobject_cast<QLineEdit*>(OpenByDoubleClick(name));
  ASSERT_NE(edit, nullptr);
  (void)QTest::qWaitFor([&] { return edit->hasFocus(); });
  edit->selectAll();
  QTest::keyClicks(edit, "Discarded");
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tree->itemWidget(name, 1) == nullptr; }));
  EXPECT_EQ(name->text(1), "Track 1");
  EXPECT_EQ(name->data(1, TreeItemRoleValue).toString(), "Track 1");
}

// Dragging the slider across its ten steps reaches a connected setter once per step, in order.
TEST_F(TreeEditing, SliderDragCallsTheSetterPerStep)
{
  QList<double> calls;
  QObject::connect(opacity, qOverload<double>(&TreeWidgetItem::valueChanged), [&](double v) { calls << v; });
  auto* control = qobject_cast<DoubleSpinBoxSlider*>(OpenByDoubleClick(opacity));
  ASSERT_NE(control, nullptr);
  QSlider* slider = control->m_slider;
  ASSERT_EQ(slider->maximum(), 10);
  (void)QTest::qWaitFor([&] { return slider->isVisible() && slider->width() > 100; });

  const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
  const int span = slider->width() - handle;
  const int y = slider->height() / 2;
  auto xOf = [&](int value)
  {
    return handle / 2 +
           QStyle::sliderPositionFromValue(0, 10, value, span, slider->layoutDirection() == Qt::RightToLeft);
  };
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xOf(0), y));
  for (int value = 1; value <= 10; ++value)
    QTest::mouseMove(slider, QPoint(xOf(value), y));
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(xOf(10), y));

  EXPECT_EQ(slider->value(), 10);
  EXPECT_EQ(calls, (QList<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(control->m_spinBox->value(), 10.0);
}

namespace
{
// A number row as the panels keep one: every value the editor sends is applied at once and the row is
// written again with it, signals blocked, in the panel's own format.
struct PanelRow
{
  TreeWidgetItem* item = nullptr;
  QList<double> applied;

  void Apply(double v)
  {
    applied << v;
    const QSignalBlocker block(item);
    item->setColumn(1, QString("%1 mm").arg(v), v);
  }
};

QAbstractSpinBox* NumberBox(QWidget* editor)
{
  if (auto* control = qobject_cast<DoubleSpinBoxSlider*>(editor))
    return control->m_spinBox;
  if (auto* control = qobject_cast<SpinBoxSlider*>(editor))
    return control->m_spinBox;
  return qobject_cast<QAbstractSpinBox*>(editor);
}
} // namespace

// Every number editor kind, with keys sent where the focus is: the number has the keys as soon as the
// double click opens it; what is typed is what is applied and shown, though the row is written again
// on every key; Enter on an unchanged editor applies nothing, though the cell has more digits than the
// editor; Escape applies the number it opened with again.
TEST_F(TreeEditing, EveryNumberKindAppliesWhatIsTypedAndNothingElse)
{
  struct Case
  {
    const char* name;
    int kind;
    double opened;
    const char* typed;
    double typedValue;
  };
  const QVariantMap doubles{
      {"Range", QVariantList{0.0, 100.0}}, {"SingleStep", 1.0}, {"Decimals", 2}, {"Suffix", " mm"}};
  const QVariantMap ints{{"Range", QVariantList{0, 100}}, {"SingleStep", 1}, {"Suffix", " mm"}};
  const Case cases[] = {
      {"spin box", EditorTypeSpinBox, 40, "12", 12},
      {"spin box slider", EditorTypeSpinBoxSlider, 40, "12", 12},
      {"double spin box", EditorTypeDoubleSpinBox, 80.7047, "12.5", 12.5},
      {"double spin box slider", EditorTypeDoubleSpinBoxSlider, 80.7047, "12.5", 12.5},
  };
  QWidget* const focus = nullptr;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const bool isInt = c.kind == EditorTypeSpinBox || c.kind == EditorTypeSpinBoxSlider;
    const QString openedText = QString("%1 mm").arg(c.opened);
    PanelRow row;
    row.item = AddRow(c.name, openedText, isInt ? QVariant(int(c.opened)) : QVariant(c.opened), c.kind,
                      isInt ? ints : doubles);
    if (isInt)
      QObject::connect(row.item, qOverload<int>(&TreeWidgetItem::valueChanged),
                       [&row](int v) { row.Apply(v); });
    else
      QObject::connect(row.item, qOverload<double>(&TreeWidgetItem::valueChanged),
                       [&row](double v) { row.Apply(v); });

    // Enter at once: nothing applied, the cell as it was.
    QAbstractSpinBox* box = NumberBox(OpenByDoubleClick(row.item));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }));
    QTest::keyClick(focus, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->itemWidget(row.item, 1) == nullptr; }));
    EXPECT_EQ(row.applied, QList<double>());
    EXPECT_EQ(row.item->text(1).toStdString(), openedText.toStdString());

    // Typed over the selected number, then Enter.
    box = NumberBox(OpenByDoubleClick(row.item));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }));
    QTest::keyClicks(focus, c.typed);
    EXPECT_EQ(box->text().toStdString(), std::string(c.typed) + " mm");
    QTest::keyClick(focus, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->itemWidget(row.item, 1) == nullptr; }));
    ASSERT_FALSE(row.applied.isEmpty());
    EXPECT_EQ(row.applied.last(), c.typedValue);
    EXPECT_EQ(row.item->text(1).toStdString(), QString("%1 mm").arg(c.typedValue).toStdString());

    // Typed, then Escape: the number the editor opened with is applied again.
    row.applied.clear();
    box = NumberBox(OpenByDoubleClick(row.item));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }));
    QTest::keyClicks(focus, "7");
    QTest::keyClick(focus, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->itemWidget(row.item, 1) == nullptr; }));
    EXPECT_EQ(row.applied, (QList<double>{7, c.typedValue}));
    EXPECT_EQ(row.item->text(1).toStdString(), QString("%1 mm").arg(c.typedValue).toStdString());
  }
}
