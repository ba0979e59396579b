// The statistics window on screen shows its histogram's bars and a text panel that cuts no word in two,
// and a main window's Dataset Info button opens it; the grabbed windows are kept in
// <build>/tests/artifacts/.

// Mouse events go through the window, as a person's clicks do.
#define QTEST_QPA_MOUSE_HANDLING

#include "../app/MainWindowTestSupport.h"
#include "../view/TrackViewFixture.h"
#include "DatasetInfoTreeWidget.h"
#include "OverviewPanel.h"
#include "PlotWidget.h"
#include "ScriptedPrompt.h"
#include "StatsDialog.h"
#include "TrackWindow.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <functional>

namespace
{
std::vector<FixtureTrack> Tracks()
{
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < 12; ++i)
    tracks.push_back(LineX(float(2 + i % 6), 5, 1, float(4 + i), 1));
  return tracks;
}
} // namespace

class StatsDialogGuiTest : public AttachedViewTest
{
protected:
  StatsDialogGuiTest() : AttachedViewTest(20, 20, 20, 1, 1, 1, Tracks(), 1, 0) {}
};

TEST_F(StatsDialogGuiTest, WindowShowsTheLengthHistogram)
{
  AddGroup("Track 1");
  StatsDialog dialog(view.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* plot = dialog.findChild<PlotWidget*>("plotHistogram");
  ASSERT_NE(nullptr, plot);
  EXPECT_EQ(QString("scalar0"), plot->GetXLabel()); // the first quantity without properties
  auto* scalar = dialog.findChild<QComboBox*>("comboScalar");
  scalar->setCurrentIndex(scalar->count() - 1);
  ASSERT_EQ(QString("Length"), plot->GetXLabel());
  ASSERT_EQ(50, plot->GetCount());

  const QImage window = dialog.grab().toImage();
  QDir dir(QCoreApplication::applicationDirPath() + "/../tests/artifacts");
  dir.mkpath(".");
  window.save(dir.filePath("stats_window.png"));

  const QImage image = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect area = plot->GetPlotRect();
  ASSERT_TRUE(area.isValid());
  int grey = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      grey += image.pixel(x, y) == qRgb(128, 128, 128) ? 1 : 0;
  EXPECT_GT(grey, 100);
}

namespace
{
// Three tracks with one scalar and two properties, on a 20 mm grid; the given names replace the
// properties' default ones.
QString WriteStatsTracks(const TempDir& dir, const QStringList& propertyNames = {})
{
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < 3; ++i)
  {
    FixtureTrack t;
    for (int x = 2; x <= 8 + 3 * i; ++x)
    {
      t.points.insert(t.points.end(), {float(x), 5.f + i, 5.f});
      t.scalars.push_back(float(x));
    }
    t.properties = {float(i), 10.f * i};
    tracks.push_back(t);
  }
  TRACK_HEADER header = MakeTrackHeader(20, 20, 20, 1, 1, 1, 1, 2);
  for (int i = 0; i < propertyNames.size() && i < 2; ++i)
    qstrncpy(header.property_names[i], propertyNames[i].toLatin1().constData(),
             sizeof(header.property_names[i]));
  const std::string path = dir.File("tracks.trk");
  EXPECT_TRUE(WriteTrackFile(path, header, tracks));
  return QString::fromStdString(path);
}

// The words that the text panel breaks across two lines, as laid out on screen.
QStringList BrokenWords(QTextEdit* edit)
{
  QStringList broken;
  QTextDocument* document = edit->document();
  document->size(); // lays the whole text out at the panel's width
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
  {
    const QString text = block.text();
    QTextLayout* layout = block.layout();
    for (int i = 0; i + 1 < layout->lineCount(); ++i)
    {
      const int end = layout->lineAt(i).textStart() + layout->lineAt(i).textLength();
      if (end <= 0 || end >= text.size() || text[end - 1].isSpace() || text[end].isSpace())
        continue;
      int from = end, to = end;
      while (from > 0 && !text[from - 1].isSpace())
        --from;
      while (to < text.size() && !text[to].isSpace())
        ++to;
      broken << text.mid(from, to - from);
    }
  }
  return broken;
}

// The width of a combo box's text field, where its current text is drawn.
int TextFieldWidth(const QComboBox* box)
{
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = box->isEditable();
  option.frame = box->hasFrame();
  return box->style()
      ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
      .width();
}

class StatsOfAMainWindowGui : public MainWindowTest
{
protected:
  MainWindow* Loaded(const QStringList& propertyNames = {})
  {
    MainWindow* w = new MainWindow();
    w->resize(1000, 800);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    w->LoadTrackFile(WriteStatsTracks(dir, propertyNames));
    EXPECT_TRUE(QTest::qWaitFor([w] { return !w->IsLoading() && w->GetDocument(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([w] { return !w->GetTrackWindow()->GetTrackGroups().isEmpty(); }, 30000));
    return w;
  }

  // Opens the statistics window through the view's action and runs the check on it while it is shown.
  void CheckShownStatsWindow(MainWindow* w, const std::function<void(StatsDialog*)>& check)
  {
    prompt.dialogHandler = [&](QDialog* d)
    {
      if (auto* stats = qobject_cast<StatsDialog*>(d))
      {
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        check(stats);
      }
      return int(QDialog::Rejected);
    };
    w->GetTrackWindow()->m_actViewStats->trigger();
    prompt.dialogHandler = nullptr; // the check goes out of scope
    EXPECT_EQ(prompt.Of("dialog").size(), 1);
  }

  TempDir dir;
  ScriptedPrompt prompt;
};
} // namespace

TEST_F(StatsOfAMainWindowGui, DatasetInfoViewButtonOpensTheStatisticsWindow)
{
  MainWindow* w = Loaded();
  OverviewPanel* panel = w->GetOverviewPanel();
  ASSERT_NE(panel, nullptr);
  DatasetInfoTreeWidget* tree = panel->GetDatasetInfoTree();
  panel->show();
  panel->GetTabWidget()->setCurrentWidget(tree);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  ASSERT_TRUE(QTest::qWaitFor([tree] { return tree->isVisible() && tree->topLevelItemCount() == 11; }));
  QTreeWidgetItem* row = tree->topLevelItem(10);
  ASSERT_EQ(row->text(0), "More Stats");

  // A double click on "View..." gives its button; a click on the button opens the window.
  tree->scrollToItem(row);
  const QRect cell = tree->visualRect(tree->model()->index(10, 1)).intersected(tree->viewport()->rect());
  ASSERT_FALSE(cell.isEmpty());
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());

  QPushButton* button = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&]
      {
        for (QPushButton* b : tree->viewport()->findChildren<QPushButton*>())
          if (b->isVisible() && b->text() == "View...")
            button = b;
        return button != nullptr;
      }));

  QString title;
  bool shown = false;
  QString text;
  prompt.dialogHandler = [&](QDialog* d)
  {
    auto* stats = qobject_cast<StatsDialog*>(d);
    if (!stats)
      return int(QDialog::Rejected);
    title = d->windowTitle();
    d->show();
    shown = QTest::qWaitForWindowExposed(d);
    text = stats->GetStatsText();
    return int(QDialog::Rejected);
  };
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  ASSERT_EQ(prompt.Of("dialog").size(), 1);
  EXPECT_EQ(title, "Statistics");
  EXPECT_TRUE(shown);
  EXPECT_TRUE(text.startsWith("TrackGroup:\nTrack 1\n")) << qPrintable(text);
  EXPECT_TRUE(w->GetTrackWindow()->findChildren<StatsDialog*>().isEmpty()) << "made for the one opening";
}

// The quantity list of the running window leaves room for its longest name beside its frame and arrow:
// "DataSetID" is not cut to "DataSetII".
TEST_F(StatsOfAMainWindowGui, ScalarListShowsEveryNameWhole)
{
  MainWindow* w = Loaded({"DataSetID", "FA"});
  QStringList checked;
  auto check = [&](StatsDialog* d)
  {
    auto* box = d->findChild<QComboBox*>("comboScalar");
    const QFontMetrics metrics(box->font());
    QString longest;
    for (int i = 0; i < box->count(); ++i)
    {
      checked << box->itemText(i);
      if (metrics.horizontalAdvance(box->itemText(i)) > metrics.horizontalAdvance(longest))
        longest = box->itemText(i);
    }
    // The layouts take a list's new size through posted events after the window is shown.
    const int needed = metrics.horizontalAdvance(longest);
    EXPECT_TRUE(QTest::qWaitFor([&] { return needed <= TextFieldWidth(box); }, 5000))
        << qPrintable(longest) << " needs " << needed << " pixels, the box's text field has "
        << TextFieldWidth(box);
  };
  CheckShownStatsWindow(w, check);
  EXPECT_TRUE(checked.contains("DataSetID")) << qPrintable(checked.join(", "));
}

// Every text the window writes for the data set fits its panel without a word cut in two.
TEST_F(StatsOfAMainWindowGui, StatisticsTextBreaksOnlyBetweenWords)
{
  MainWindow* w = Loaded();
  QStringList checked;
  auto check = [&](StatsDialog* d)
  {
    auto* panel = d->findChild<QTextEdit*>("textStats");
    auto* object = d->findChild<QComboBox*>("comboObject");
    auto* scalar = d->findChild<QComboBox*>("comboScalar");
    auto* yAxis = d->findChild<QComboBox*>("comboYAxis");
    EXPECT_LE(panel->width(), 150);
    for (int o = 0; o < object->count(); ++o)
      for (int q = 0; q < scalar->count(); ++q)
        for (int y = 0; y < yAxis->count(); ++y)
        {
          object->setCurrentIndex(o);
          scalar->setCurrentIndex(q);
          yAxis->setCurrentIndex(y);
          const QString where =
              object->currentText() + " / " + scalar->currentText() + " / " + yAxis->currentText();
          EXPECT_EQ(BrokenWords(panel).join(", ").toStdString(), "") << qPrintable(where) << "\n"
                                                                     << qPrintable(panel->toPlainText());
          checked << where;
        }
    QDir folder(QCoreApplication::applicationDirPath() + "/../tests/artifacts");
    folder.mkpath(".");
    d->grab().save(folder.filePath("stats_window_text.png"));
  };
  CheckShownStatsWindow(w, check);
  // "Track 1" and "All", by two properties, the scalar and the length, by both Y axis choices.
  EXPECT_EQ(checked.size(), 2 * 4 * 2);
}
