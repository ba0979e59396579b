/*
 * Drives the tree's item delegate by hand through the steps a view would take: create an editor,
 * load the cell, let the user change it, write the result back. A fixture holds the tree and the
 * delegate taken from it, and a table describes the editor kinds with their options, the change to
 * make and the result expected in the cell. Signals of the editor are relayed through the item
 * that owns the cell, so spies on items show whether loading stays silent and whether the right
 * row reports. The remaining tests paint single cells into an image and check pixels, or ask for
 * the row height.
 */
#include "CheckBoxComboBox.h"
#include "ColorComboBox.h"
#include "ColorGradientComboBox.h"
#include "DoubleSpinBoxSlider.h"
#include "HistogramWidget.h"
#include "ItemDelegate.h"
#include "ScrollBarBox.h"
#include "SpinBoxSlider.h"
#include "TreeWidget.h"
#include "TreeWidgetItem.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// One row per test: label in column 0, the edited cell in column 1.
struct DelegateFixture
{
  // The test settings are put in place before the tree is built. The delegate is the one the tree
  // installed for itself, so the fixture does not own it.
  DelegateFixture()
  {
    UseWidgetTestSettings();
    tree = std::make_unique<TreeWidget>(nullptr, "DelegateTestWidget");
    delegate = qobject_cast<ItemDelegate*>(tree->itemDelegate());
  }

  TreeWidgetItem* AddRow(const QString& text, const QVariant& value, int kind, const QVariantMap& options)
  {
    // Passing the tree as parent appends the row and gives the tree ownership, so the returned
    // pointer lives as long as the tree or until the row is deleted.
    auto* item = new TreeWidgetItem(tree.get());
    item->setColumn(0, "Row");
    item->setColumn(1, text, value);
    item->setEditor(1, kind, options);
    return item;
  }

  // Built from the row's current position, so it is asked for anew at each use and not stored
  // across changes to the rows.
  QModelIndex IndexOf(QTreeWidgetItem* item, int column = 1) const
  {
    return tree->model()->index(tree->indexOfTopLevelItem(item), column);
  }

  // Calls the delegate directly, so the view does not know of the editor and will not delete it
  // when editing ends. The caller has to own the result, and a unique_ptr declared after the
  // fixture releases it before the viewport it is parented to.
  QWidget* Open(QTreeWidgetItem* item)
  {
    return delegate->createEditor(tree->viewport(), QStyleOptionViewItem(), IndexOf(item));
  }

  std::unique_ptr<TreeWidget> tree;
  ItemDelegate* delegate = nullptr;
};

// Packs the counts as raw 64-bit integers in the machine's byte order, the form in which the
// "BinData" option is passed: three counts give 24 bytes.
QByteArray Bins(std::initializer_list<qint64> counts)
{
  QByteArray bytes;
  for (qint64 c : counts)
    bytes.append(reinterpret_cast<const char*>(&c), sizeof(c));
  return bytes;
}

// One editor kind from creation to write-back: the cell as set up, a check of the loaded widget, a
// change as the user would make it, and what the cell must hold afterwards.
struct KindCase
{
  const char* name;
  int kind;
  QVariantMap options;
  QString text;
  QVariant value;
  // The widget of the kind, built from the options and loaded with the cell.
  std::function<bool(QWidget*)> built;
  const char* itemSignal; // relayed signal, null when the kind relays nothing
  // May be empty; the cell is then written back from the editor just as it was loaded.
  std::function<void(QWidget*)> userChange;
  QVariant writtenValue;
  QString writtenText;
};

// For the gradient kind the options map is itself the gradient, with positions as keys and no
// named option around it.
QVariantMap RedBlue()
{
  return {{"0", QColor(Qt::red)}, {"1", QColor(Qt::blue)}};
}

// The checks in built use qobject_cast, so a widget of the wrong class fails the case. The changes
// that follow use static_cast and rely on that class being right.
std::vector<KindCase> KindCases()
{
  return {
      {"line edit",
       EditorTypeLineEdit,
       {},
       "old name",
       QVariant(),
       [](QWidget* w)
       {
         // No value is set for this cell, so the editor has to take its content from the text, and
         // writing back fills both the value and the text.
         auto* e = qobject_cast<QLineEdit*>(w);
         return e && !e->hasFrame() && !e->isReadOnly() && e->text() == "old name";
       },
       SIGNAL(textChanged(QString)),
       [](QWidget* w) { static_cast<QLineEdit*>(w)->setText("new name"); },
       "new name",
       "new name"},
      {"spin box",
       EditorTypeSpinBox,
       {{"Range", QVariantList{0, 10}}, {"SingleStep", 2}, {"Suffix", " mm"}},
       "3 mm",
       3,
       [](QWidget* w)
       {
         // The value 3 is a bare number; the suffix belongs to the display. After the change the
         // cell holds 5 as value and "5 mm" as text.
         auto* b = qobject_cast<QSpinBox*>(w);
         return b && !b->hasFrame() && b->minimum() == 0 && b->maximum() == 10 && b->singleStep() == 2 &&
                b->suffix() == " mm" && b->value() == 3;
       },
       SIGNAL(valueChanged(int)),
       [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(5); },
       5,
       "5 mm"},
      {"double spin box",
       EditorTypeDoubleSpinBox,
       {{"Decimals", 3}, {"Range", QVariantList{-1.0, 4.0}}, {"SingleStep", 0.25}, {"Prefix", "~"}},
       "~1",
       1.0,
       [](QWidget* w)
       {
         // Three decimals govern the editor, but the text written back drops trailing zeros: 2.5
         // becomes "~2.5" and not "~2.500".
         auto* b = qobject_cast<QDoubleSpinBox*>(w);
         return b && !b->hasFrame() && b->decimals() == 3 && b->minimum() == -1.0 && b->maximum() == 4.0 &&
                b->singleStep() == 0.25 && b->prefix() == "~" && b->value() == 1.0;
       },
       SIGNAL(valueChanged(double)),
       [](QWidget* w) { static_cast<QDoubleSpinBox*>(w)->setValue(2.5); },
       2.5,
       "~2.5"},
      {"spin box slider",
       EditorTypeSpinBoxSlider,
       {{"Range", QVariantList{3, 12}}, {"SingleStep", 1}},
       "4",
       4,
       [](QWidget* w)
       {
         // For whole numbers the slider takes over the range itself, so 4 is position 4 on both
         // parts.
         auto* c = qobject_cast<SpinBoxSlider*>(w);
         return c && !c->m_spinBox->hasFrame() && c->m_spinBox->minimum() == 3 &&
                c->m_spinBox->maximum() == 12 && c->m_slider->minimum() == 3 &&
                c->m_slider->maximum() == 12 && c->m_spinBox->value() == 4 && c->m_slider->value() == 4;
       },
       SIGNAL(valueChanged(int)),
       [](QWidget* w) { static_cast<SpinBoxSlider*>(w)->m_slider->setValue(7); },
       7,
       "7"},
      {"double spin box slider",
       EditorTypeDoubleSpinBoxSlider,
       {{"Decimals", 6}, {"Range", QVariantList{0.0, 0.001}}, {"SingleStep", 0.000001}},
       "0.0005",
       0.0005,
       [](QWidget* w)
       {
         // The slider gets one position per step: 0.001 / 0.000001 = 1000, and 0.0005 lies at 500.
         // The small number set afterwards is written in exponent form, as "1.2e-05".
         auto* c = qobject_cast<DoubleSpinBoxSlider*>(w);
         return c && !c->m_spinBox->hasFrame() && c->m_spinBox->decimals() == 6 &&
                c->m_slider->minimum() == 0 && c->m_slider->maximum() == 1000 &&
                c->m_spinBox->value() == 0.0005 && c->m_slider->value() == 500;
       },
       SIGNAL(valueChanged(double)),
       [](QWidget* w) { static_cast<DoubleSpinBoxSlider*>(w)->m_spinBox->setValue(0.000012); },
       0.000012,
       "1.2e-05"},
      {"push button",
       EditorTypePushButton,
       {{"Text", "Go"}},
       "View...",
       QVariant(),
       [](QWidget* w)
       {
         // The text of the cell wins over the "Text" option: after loading the button reads
         // "View..." and not "Go".
         auto* b = qobject_cast<QPushButton*>(w);
         return b && b->text() == "View...";
       },
       SIGNAL(buttonReleased()),
       [](QWidget* w) { static_cast<QPushButton*>(w)->click(); },
       "View...",
       "View..."},
      {"combo box",
       EditorTypeComboBox,
       {{"ItemText", QStringList{"Line", "Tube", "Shaded"}},
        {"ItemData", QVariantList{10, 20, 30, 40}},
        {"ItemSelectable", QVariantList{true, false}}},
       "Line",
       0,
       [](QWidget* w)
       {
         // The lists differ in length on purpose. The fourth data value has no entry to go to and
         // is ignored, entry 1 is switched off by the second flag, and entry 2, for which there is
         // no flag, stays enabled.
         auto* c = qobject_cast<QComboBox*>(w);
         auto* m = c ? qobject_cast<QStandardItemModel*>(c->model()) : nullptr;
         return c && m && !c->hasFrame() && !c->isEditable() && c->count() == 3 && c->currentIndex() == 0 &&
                c->itemData(2, Qt::UserRole).toInt() == 30 && !(m->item(1)->flags() & Qt::ItemIsEnabled) &&
                (m->item(2)->flags() & Qt::ItemIsEnabled);
       },
       SIGNAL(selectionChanged(int)),
       [](QWidget* w) { static_cast<QComboBox*>(w)->setCurrentIndex(2); },
       2,
       "Shaded"},
      {"colour combo box",
       EditorTypeColorComboBox,
       {},
       "",
       "#00ff00",
       [](QWidget* w)
       {
         // The colour comes from the cell's value, a name such as "#00ff00". Writing back stores
         // the new name as value and leaves the text empty.
         auto* c = qobject_cast<ColorComboBox*>(w);
         return c && !c->hasFrame() && c->count() == 13 && c->GetCurrentColor() == QColor(0, 255, 0);
       },
       SIGNAL(colorChanged(QColor)),
       [](QWidget* w) { emit static_cast<ColorComboBox*>(w)->activated(8); },
       "#0000ff",
       ""},
      {"check box",
       EditorTypeCheckBox,
       {},
       "Enabled",
       false,
       [](QWidget* w)
       {
         // The label of the box is the cell's text and its state the cell's value, so a toggle
         // changes the value to true and leaves "Enabled" alone.
         auto* b = qobject_cast<QCheckBox*>(w);
         return b && !b->isTristate() && b->text() == "Enabled" && !b->isChecked();
       },
       SIGNAL(toggled(bool)),
       [](QWidget* w) { static_cast<QCheckBox*>(w)->setChecked(true); },
       true,
       "Enabled"},
      {"scroll bar box",
       EditorTypeScrollBarBox,
       {},
       "12",
       12,
       [](QWidget* w) { return qobject_cast<ScrollBarBox*>(w) != nullptr; },
       nullptr,
       nullptr,
       12,
       "12"},
      {"histogram",
       EditorTypeHistogram,
       {{"BinData", Bins({4, 0, 9})}},
       "",
       QVariant(),
       [](QWidget* w)
       {
         // The left margin of 3 pixels matches the painted cell, whose bars also start 3 pixels
         // in, so they do not jump when the editor opens.
         auto* h = qobject_cast<HistogramWidget*>(w);
         return h && h->BinCount() == 3 && h->ScalePair()[0] == 0 && h->ScalePair()[1] == 9 &&
                h->contentsMargins() == QMargins(3, 0, 0, 0);
       },
       SIGNAL(mousePressed()),
       [](QWidget* w)
       {
         QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
         QApplication::sendEvent(w, &press);
       },
       "",
       ""},
      {"gradient combo box", EditorTypeSpectrumComboBox, RedBlue(), "", QVariant(),
       [](QWidget* w)
       {
         // The gradient is read from the options, red to blue. Choosing entry 0 then makes it
         // black to white, and the item relays the map form alone.
         auto* c = qobject_cast<ColorGradientComboBox*>(w);
         return c && c->GetCurrentColorGradient() ==
                         QGradientStops{{0.0, QColor(Qt::red)}, {1.0, QColor(Qt::blue)}};
       },
       SIGNAL(colorGradientChanged(QVariantMap)),
       [](QWidget* w) { emit static_cast<ColorGradientComboBox*>(w)->activated(0); },
       QVariantMap{{"0", QColor(0, 0, 0)}, {"1", QColor(255, 255, 255)}}, ""},
      {"selectable text",
       EditorTypeSelectableText,
       {},
       "tracks.trk",
       QVariant(),
       [](QWidget* w)
       {
         auto* e = qobject_cast<QLineEdit*>(w);
         return e && e->isReadOnly() && !e->hasFrame() && e->text() == "tracks.trk";
       },
       nullptr,
       nullptr,
       "tracks.trk",
       "tracks.trk"},
      {"check box combo box",
       EditorTypeCheckBoxComboBox,
       {{"ItemText", QStringList{"a", "b", "c"}},
        {"ItemCheckState", QVariantList{true}},
        {"ItemData", QVariantList{7}}},
       "a",
       QVariantList{false, true, false},
       [](QWidget* w)
       {
         // The "ItemCheckState" option ticks the first entry, but the loaded value {false, true,
         // false} replaces it. "ItemData" has one element, which goes to the first entry.
         auto* c = qobject_cast<CheckBoxComboBox*>(w);
         return c && !c->hasFrame() && c->count() == 3 && c->itemData(0, Qt::UserRole).toInt() == 7 &&
                c->CheckedItems() == QVariantList{false, true, false};
       },
       SIGNAL(checkedItemsChanged(QVariantList)),
       [](QWidget* w)
       {
         // Ticking entry 0 in the model acts as a user's click and gives {true, true, false}. The
         // text stays "a", because the current entry has not moved.
         auto* model = qobject_cast<QStandardItemModel*>(static_cast<QComboBox*>(w)->model());
         model->item(0)->setCheckState(Qt::Checked);
       },
       QVariantList{true, true, false},
       "a"},
  };
}
} // namespace

// Every editor kind: the widget and its options, loading that never reaches the item's signal (also
// when loaded again), one relay per user change, the value and text written back, and no editor at
// all on a disabled cell.
TEST(ItemDelegate, EveryEditorKindBuildsLoadsRelaysAndWritesBack)
{
  qRegisterMetaType<QGradientStops>("QGradientStops");
  for (const KindCase& c : KindCases())
  {
    SCOPED_TRACE(c.name);
    DelegateFixture f;
    TreeWidgetItem* item = f.AddRow(c.text, c.value, c.kind, c.options);
    EXPECT_TRUE(item->isEditable(1) || c.kind == EditorTypeSelectableText);

    std::unique_ptr<QWidget> editor(f.Open(item));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->focusPolicy(), Qt::ClickFocus);
    EXPECT_TRUE(editor->autoFillBackground());

    // Made before the first load, so that a signal escaping while the cell is loaded is counted.
    std::unique_ptr<QSignalSpy> spy;
    if (c.itemSignal)
      spy = std::make_unique<QSignalSpy>(item, c.itemSignal);
    f.delegate->setEditorData(editor.get(), f.IndexOf(item));
    EXPECT_TRUE(c.built(editor.get()));
    // The second load matters for the connections: if loading connected the editor again, the
    // single change below would be relayed twice.
    f.delegate->setEditorData(editor.get(), f.IndexOf(item));
    if (spy)
    {
      EXPECT_EQ(spy->count(), 0) << "loading must not reach the item";
    }

    if (c.userChange)
      c.userChange(editor.get());
    if (spy)
    {
      EXPECT_EQ(spy->count(), 1) << "one relay after two loads";
    }

    // The write changes the item while the editor is still open, which can load the editor again.
    // The spy count is therefore checked once more afterwards.
    f.delegate->setModelData(editor.get(), f.tree->model(), f.IndexOf(item));
    EXPECT_EQ(item->data(1, TreeItemRoleValue), c.writtenValue);
    EXPECT_EQ(item->text(1), c.writtenText);
    if (spy)
    {
      EXPECT_EQ(spy->count(), 1) << "writing back reloads the open editor without a relay";
    }

    // The first editor is deleted before the cell is switched off, so the next call has to decide
    // afresh whether to create one.
    editor.reset();
    item->enable(1, false);
    EXPECT_EQ(f.Open(item), nullptr) << "a disabled cell gets no editor";
    // Enabling the cell again must bring the editor back, which shows that the kind and the
    // options survive being disabled.
    item->enable(1, true);
    std::unique_ptr<QWidget> again(f.Open(item));
    EXPECT_TRUE(again);
  }
}

TEST(ItemDelegate, CellsWithoutEditorOrItemGetNone)
{
  DelegateFixture f;
  auto* plain = new QTreeWidgetItem(f.tree.get(), QStringList{"plain", "value"});
  // The row does carry an editor kind, so the class of the item is the one thing that can keep the
  // editor from being made.
  plain->setData(1, TreeItemRoleEditorType, EditorTypeLineEdit);
  EXPECT_EQ(f.Open(plain), nullptr) << "no TreeWidgetItem in the row";

  TreeWidgetItem* none = f.AddRow("x", QVariant(), EditorTypeNone, {});
  EXPECT_EQ(f.Open(none), nullptr);
  TreeWidgetItem* outside = f.AddRow("x", QVariant(), 14, {});
  EXPECT_EQ(f.Open(outside), nullptr);
  // This row never had setEditor called, unlike the two above, which were given a kind that yields
  // no editor.
  auto* unset = new TreeWidgetItem(f.tree.get());
  unset->setColumn(1, "x");
  EXPECT_EQ(f.Open(unset), nullptr);
}

TEST(ItemDelegate, NumberOptionsWithShortRangeKeepDefaults)
{
  DelegateFixture f;
  // A range needs two numbers. With one, both limits keep the widget's defaults, while the prefix
  // beside it is still applied.
  TreeWidgetItem* item = f.AddRow("1", 1, EditorTypeSpinBox, {{"Range", QVariantList{5}}, {"Prefix", "n="}});
  std::unique_ptr<QWidget> editor(f.Open(item));
  auto* box = qobject_cast<QSpinBox*>(editor.get());
  ASSERT_TRUE(box);
  // Compared with a fresh QSpinBox, so the test does not repeat Qt's default limits as numbers.
  EXPECT_EQ(box->minimum(), QSpinBox().minimum());
  EXPECT_EQ(box->maximum(), QSpinBox().maximum());
  f.delegate->setEditorData(box, f.IndexOf(item));
  box->setValue(7);
  f.delegate->setModelData(box, f.tree->model(), f.IndexOf(item));
  EXPECT_EQ(item->text(1), "n=7");
}

// A scalar that never varies gives the range [3, 3] and step 0: the slider keeps one position and
// moving it neither changes the number nor signals.
TEST(ItemDelegate, ConstantRangeWithStepZeroLeavesSliderAtOnePosition)
{
  // Three ways to end up without usable steps: no width and no step, a width of 1 with step 0, and
  // no width with the step left out.
  for (const QVariantMap& options : {QVariantMap{{"Range", QVariantList{3.0, 3.0}}, {"SingleStep", 0.0}},
                                     QVariantMap{{"Range", QVariantList{0.0, 1.0}}, {"SingleStep", 0.0}},
                                     QVariantMap{{"Range", QVariantList{3.0, 3.0}}}})
  {
    DelegateFixture f;
    TreeWidgetItem* item = f.AddRow("3", 3.0, EditorTypeDoubleSpinBoxSlider, options);
    std::unique_ptr<QWidget> editor(f.Open(item));
    auto* control = qobject_cast<DoubleSpinBoxSlider*>(editor.get());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->m_slider->minimum(), 0);
    EXPECT_EQ(control->m_slider->maximum(), 0);
    f.delegate->setEditorData(control, f.IndexOf(item));
    // Remembered and not written as 3, because in the second case the range [0, 1] clamps the
    // loaded 3 to 1.
    const double before = control->m_spinBox->value();
    QSignalSpy spy(item, SIGNAL(valueChanged(double)));
    // Tries a step as from the keyboard and then a direct move; with the slider's range at [0, 0]
    // both leave it at 0.
    control->m_slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    control->m_slider->setValue(1);
    EXPECT_EQ(control->m_slider->value(), 0);
    EXPECT_EQ(control->m_spinBox->value(), before);
    EXPECT_EQ(spy.count(), 0);
  }
}

// Two combo rows edited one after the other: only the row whose editor changed relays the entry's data.
TEST(ItemDelegate, OnlyTheOwningItemRelaysTheChosenEntryData)
{
  DelegateFixture f;
  const QVariantMap options{{"ItemText", QStringList{"Off", "On"}}, {"ItemData", QVariantList{"off", "on"}}};
  TreeWidgetItem* first = f.AddRow("Off", 0, EditorTypeComboBox, options);
  TreeWidgetItem* second = f.AddRow("Off", 0, EditorTypeComboBox, options);
  // This overload carries the data of the chosen entry, here "on", and not its index.
  QSignalSpy firstSpy(first, SIGNAL(selectionChanged(QVariant)));
  QSignalSpy secondSpy(second, SIGNAL(selectionChanged(QVariant)));
  QSignalSpy delegateSpy(f.delegate, SIGNAL(selectionChanged(QVariant)));

  // The first row is opened a second time after the other one. A connection left over from an
  // earlier editor would show as extra signals: the rows must count 2 and 1, and the delegate,
  // which reports for both, 3.
  for (TreeWidgetItem* item : {first, second, first})
  {
    std::unique_ptr<QWidget> editor(f.Open(item));
    f.delegate->setEditorData(editor.get(), f.IndexOf(item));
    static_cast<QComboBox*>(editor.get())->setCurrentIndex(1);
    f.delegate->setModelData(editor.get(), f.tree->model(), f.IndexOf(item));
    // Puts the cell back to entry 0. Otherwise the third pass would open on entry 1, and setting
    // index 1 again would be no change and send no signal.
    item->setColumn(1, "Off", 0);
  }
  ASSERT_EQ(firstSpy.count(), 2);
  ASSERT_EQ(secondSpy.count(), 1);
  EXPECT_EQ(firstSpy[0][0].toString(), "on");
  EXPECT_EQ(secondSpy[0][0].toString(), "on");
  EXPECT_EQ(delegateSpy.count(), 3);
}

TEST(ItemDelegate, ComboValueBelowZeroOpensOnFirstEntryWithoutRelay)
{
  DelegateFixture f;
  TreeWidgetItem* item =
      f.AddRow("", -1, EditorTypeComboBox, {{"ItemText", QStringList{"A", "B"}}, {"Editable", true}});
  std::unique_ptr<QWidget> editor(f.Open(item));
  // The spy is in place before loading, so moving from -1 to the first entry would be noticed if
  // it were relayed.
  QSignalSpy spy(item, SIGNAL(selectionChanged(int)));
  f.delegate->setEditorData(editor.get(), f.IndexOf(item));
  auto* combo = static_cast<QComboBox*>(editor.get());
  EXPECT_TRUE(combo->isEditable());
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(spy.count(), 0);
}

TEST(ItemDelegate, LineEditKeepsItsCursorWhenTheSameTextIsLoaded)
{
  DelegateFixture f;
  TreeWidgetItem* item = f.AddRow("Track 1", QVariant(), EditorTypeLineEdit, {});
  std::unique_ptr<QWidget> editor(f.Open(item));
  auto* edit = static_cast<QLineEdit*>(editor.get());
  f.delegate->setEditorData(edit, f.IndexOf(item));
  // QLineEdit::setText moves the cursor to the end, which is 7 for "Track 1". Finding it still at
  // 3 shows that equal text is not set again, so a reload does not disturb someone who is typing.
  edit->setCursorPosition(3);
  item->setColumn(1, "Track 1");
  f.delegate->setEditorData(edit, f.IndexOf(item));
  EXPECT_EQ(edit->cursorPosition(), 3);
}

namespace
{
// The painted image together with the cell's rectangle in it.
struct PaintedCell
{
  QImage image;
  QRect rect;
};

// Paints column 1 of the item's row into a white 100 x 20 image.
PaintedCell Paint(DelegateFixture& f, TreeWidgetItem* item, bool enabled = true, bool selected = false)
{
  PaintedCell cell{QImage(100, 20, QImage::Format_RGB32), QRect(0, 0, 100, 20)};
  cell.image.fill(Qt::white);
  // The option is filled by hand because no view prepares it. The two flags set the state the cell
  // is drawn in; they do not touch the item's or the tree's own enabled state, which tests change
  // separately.
  QStyleOptionViewItem option;
  option.rect = cell.rect;
  option.widget = f.tree.get();
  option.palette = f.tree->palette();
  option.state = QStyle::State_None;
  if (enabled)
    option.state |= QStyle::State_Enabled;
  if (selected)
    option.state |= QStyle::State_Selected;
  QPainter painter(&cell.image);
  f.delegate->paint(&painter, option, f.IndexOf(item));
  return cell;
}

QColor At(const PaintedCell& c, int x, int y)
{
  return c.image.pixelColor(x, y);
}
} // namespace

TEST(ItemDelegate, HintGlyphOnEditableEnabledCellsOnly)
{
  DelegateFixture f;
  TreeWidgetItem* editable = f.AddRow("", QVariant(), EditorTypeDoubleSpinBoxSlider, {});
  TreeWidgetItem* text = f.AddRow("", QVariant(), EditorTypeSelectableText, {});
  const QColor gray(Qt::lightGray);
  // The last column and the first and last row of the 100 x 20 cell. The glyph is placed from the
  // right edge, so its stem lies at x = 94 and the left side of its box at 90.
  const int R = 99, T = 0, B = 19;

  PaintedCell cell = Paint(f, editable);
  EXPECT_EQ(At(cell, R - 7, T + 5), gray);
  EXPECT_EQ(At(cell, R - 3, B - 4), gray);
  EXPECT_EQ(At(cell, R - 5, 10), gray) << "the I-beam's stem";
  EXPECT_EQ(At(cell, R - 9, 10), gray) << "the box's left side";
  EXPECT_EQ(At(cell, R - 7, 10), QColor(Qt::white));

  EXPECT_EQ(At(Paint(f, text), R - 5, 10), QColor(Qt::white)) << "selectable text shows no hint";
  editable->enable(1, false);
  EXPECT_EQ(At(Paint(f, editable), R - 5, 10), QColor(Qt::white)) << "a disabled cell shows no hint";
  // Each switch is turned back before the next is tried, so that a missing glyph has a single
  // cause.
  editable->enable(1, true);
  f.tree->ShowEditorHint(false);
  EXPECT_EQ(At(Paint(f, editable), R - 5, 10), QColor(Qt::white));
  f.tree->ShowEditorHint(true);
  f.tree->setEnabled(false);
  // Paint still passes the enabled drawing state here, so the hint vanishes because of the tree's
  // own state.
  EXPECT_EQ(At(Paint(f, editable), R - 5, 10), QColor(Qt::white)) << "a disabled tree shows no hint";
}

// Swatches and gradient bars: filled and outlined in black between L + 3 and R - 4, or R - 14 while
// the hint is on; drawn disabled, only a light gray outline.
TEST(ItemDelegate, SwatchAndGradientBarEndsFollowTheHint)
{
  DelegateFixture f;
  TreeWidgetItem* colour = f.AddRow("", "#ff0000", EditorTypeColorComboBox, {});
  TreeWidgetItem* gradient = f.AddRow("", QVariant(), EditorTypeSpectrumComboBox, RedBlue());
  const int y = 10;
  for (bool hint : {true, false})
  {
    SCOPED_TRACE(hint ? "hint on" : "hint off");
    f.tree->ShowEditorHint(hint);
    // Gives 85 with the hint and 95 without; the 10 pixels between are left free for the glyph.
    const int right = hint ? 99 - 14 : 99 - 4;

    PaintedCell cell = Paint(f, colour);
    EXPECT_EQ(At(cell, 3, y), QColor(Qt::black));
    EXPECT_EQ(At(cell, 4, y), QColor(Qt::red));
    EXPECT_EQ(At(cell, right - 1, y), QColor(Qt::red));
    EXPECT_EQ(At(cell, right, y), QColor(Qt::black));
    EXPECT_EQ(At(cell, right + 1, y), QColor(Qt::white));
    // From top to bottom the swatch covers rows 2 to 16 of the 20, and row 17 is white again.
    EXPECT_EQ(At(cell, 50, 2), QColor(Qt::black)) << "top edge";
    EXPECT_EQ(At(cell, 50, 19 - 3), QColor(Qt::black)) << "bottom edge";
    EXPECT_EQ(At(cell, 50, 19 - 2), QColor(Qt::white));

    PaintedCell bar = Paint(f, gradient);
    EXPECT_EQ(At(bar, right, y), QColor(Qt::black));
    // Near the ends the bar has already blended a little towards the other colour, so the samples
    // are compared with limits and not with pure red and blue.
    EXPECT_GT(At(bar, 5, y).red(), 200);
    EXPECT_LT(At(bar, 5, y).blue(), 50);
    EXPECT_GT(At(bar, right - 2, y).blue(), 200);
    EXPECT_LT(At(bar, right - 2, y).red(), 50);

    // The item itself is still enabled; leaving out the drawing state is what reduces the swatch
    // to its outline.
    PaintedCell off = Paint(f, colour, false);
    EXPECT_EQ(At(off, 3, y), QColor(Qt::lightGray));
    EXPECT_EQ(At(off, right, y), QColor(Qt::lightGray));
    EXPECT_EQ(At(off, 40, y), QColor(Qt::white)) << "drawn disabled: outline only";
    PaintedCell offBar = Paint(f, gradient, false);
    EXPECT_EQ(At(offBar, 3, y), QColor(Qt::lightGray));
    EXPECT_EQ(At(offBar, 40, y), QColor(Qt::white));
  }
  // A cell without a glyph (switched off) still ends its swatch where the hint would be.
  f.tree->ShowEditorHint(true);
  colour->enable(1, false);
  PaintedCell noGlyph = Paint(f, colour);
  EXPECT_EQ(At(noGlyph, 99 - 14, y), QColor(Qt::black));
  // x = 94 is the column of the glyph's stem, so white here confirms that the space is kept but
  // nothing is drawn in it.
  EXPECT_EQ(At(noGlyph, 99 - 5, y), QColor(Qt::white));
  // Enabled again first, so that the missing swatch below is due to the value and not to the
  // cell's state.
  colour->enable(1, true);

  colour->setColumn(1, "", "not a colour");
  f.tree->ShowEditorHint(false);
  EXPECT_EQ(At(Paint(f, colour), 3, y), QColor(Qt::white)) << "no swatch for a value that names no colour";
}

TEST(ItemDelegate, HistogramCellPaintsItsBinData)
{
  DelegateFixture f;
  f.tree->ShowEditorHint(false);
  // 97 pixels from L + 3 = 3 to 99: four bins at a pitch of 24, the largest filling the height
  TreeWidgetItem* item = f.AddRow("", QVariant(), EditorTypeHistogram, {{"BinData", Bins({10, 0, 5, 10})}});
  PaintedCell cell = Paint(f, item);
  const QColor bar(64, 64, 64);
  // The first bar covers x = 3 to 25, column 26 is the gap, and the next bins start at 27, 51 and
  // 75. The count 5 is half of the largest, 10, so its bar fills rows 10 to 19.
  EXPECT_EQ(At(cell, 3, 0), bar);
  EXPECT_EQ(At(cell, 3 + 22, 0), bar);
  EXPECT_EQ(At(cell, 3 + 23, 19), QColor(Qt::white)) << "one-pixel gap";
  EXPECT_EQ(At(cell, 27, 19), bar) << "a zero bin is one pixel high";
  EXPECT_EQ(At(cell, 27, 18), QColor(Qt::white));
  EXPECT_EQ(At(cell, 51, 10), bar);
  EXPECT_EQ(At(cell, 51, 9), QColor(Qt::white));
  EXPECT_EQ(At(Paint(f, item, true, true), 3, 0), QColor(192, 192, 192)) << "selected cells use light bars";
}

TEST(ItemDelegate, RowHeightIsASpinBoxLessFour)
{
  DelegateFixture f;
  TreeWidgetItem* item = f.AddRow("some text", QVariant(), EditorTypeLineEdit, {});
  QStyleOptionViewItem option;
  option.font = f.tree->font();
  // The qualified call skips the delegate's own override and gives the plain Qt size for the same
  // option and index, from which the width is derived.
  const QSize base =
      static_cast<QItemDelegate*>(f.delegate)->QItemDelegate::sizeHint(option, f.IndexOf(item));
  const QSize hint = f.delegate->sizeHint(option, f.IndexOf(item));
  EXPECT_EQ(hint.width(), base.width() - 10);
  // The height follows a spin box and not the text, so rows do not depend on what they contain and
  // an editor opens at nearly its natural height.
  EXPECT_EQ(hint.height(), QSpinBox().minimumSizeHint().height() - 4);
}
