/*
 * Tests the dialog that asks for a segmentation volume and an optional look up table, first alone
 * and then as the main window uses it. Alone, its controls are set directly and OK is pressed.
 * Through the main window, a handler installed in the prompt fills in the form when the dialog
 * opens, and the tests then look at the view's segmentations and the remembered table. The prompt
 * also records message boxes and file choosers, so a test clears that record before it counts what
 * a single step asked.
 */
#include "DialogLoadSegmentation.h"

#include "Segmentation.h"
#include "TrackDoc.h"
#include "VolumeFixtures.h"
#include "widgets/MainWindowTreeTest.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

namespace
{
// The form's controls, found by their object names.
struct Form
{
  // A control that is not found stays null and can be checked by the test. The button box is the
  // exception: its OK button is fetched right here, so it has to exist.
  explicit Form(QDialog* d)
      : dialog(d), segmentation(d->findChild<QLineEdit*>("m_editSegmentationFile")),
        lut(d->findChild<QLineEdit*>("m_editLUTFile")), check(d->findChild<QCheckBox*>("m_checkLUT")),
        openSegmentation(d->findChild<QToolButton*>("m_btnSegmentation")),
        openLUT(d->findChild<QToolButton*>("m_btnLUT")),
        ok(d->findChild<QDialogButtonBox*>("m_buttonBox")->button(QDialogButtonBox::Ok))
  {
  }
  // Presses OK; the dialog's result afterwards.
  int PressOK()
  {
    // The result is reset first so that an earlier acceptance can't be mistaken for this one.
    // click() runs the handlers before it returns, so the result is final by then, and a refused
    // OK leaves it at Rejected.
    dialog->setResult(QDialog::Rejected);
    ok->click();
    return dialog->result();
  }

  QDialog* dialog;
  QLineEdit* segmentation;
  QLineEdit* lut;
  QCheckBox* check;
  QToolButton* openSegmentation;
  QToolButton* openLUT;
  QPushButton* ok;
};

class SegmentationDialog : public MainWindowTreeTest
{
};

class SegmentationLoading : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    MainWindowTreeTest::SetUp();
    ASSERT_TRUE(LoadSmallTracks());
  }

  QString WriteLabels(const std::string& name, int size = 10)
  {
    // Label 3 sits at index 11, so the size must be at least 3: 3 cubed is 27 values, while 2
    // cubed is just 8. The default of 10 fits the loaded tracks, and another size makes a volume
    // on a different grid.
    std::vector<double> values(size * size * size, 0);
    values[11] = 3;
    VolumeFixtureSpec spec;
    spec.dims = {size, size, size};
    return QString::fromStdString(WriteVolumeFixture(dir.File(name), VolumeForm::Nii, spec, values));
  }
  QString WriteLUT(const std::string& name)
  {
    // The table names label 3, the same one that WriteLabels puts in the volume.
    EXPECT_TRUE(WriteWholeFile(dir.File(name), "3 Thalamus 0 118 14\n"));
    return QString::fromStdString(dir.File(name));
  }

  // Answers the dialog with these names; an empty table name unticks "Apply look up table". Records the
  // table field and folder the dialog was shown with.
  void Answer(const QString& volume, const QString& lut)
  {
    // The handler runs later, when the main window opens the dialog, and by then the arguments of
    // this call may be gone. That is why both names are captured by value.
    prompt.dialogHandler = [this, volume, lut](QDialog* d)
    {
      Form form(d);
      // The marker keeps an unticked box apart from a ticked one with an empty field. The state
      // has to be read before the lines below overwrite it.
      shownLUT = form.check->isChecked() ? form.lut->text() : QString("(unticked)");
      shownDir = static_cast<DialogLoadSegmentation*>(d)->GetLastDir();
      form.segmentation->setText(volume);
      form.check->setChecked(!lut.isEmpty());
      form.lut->setText(lut);
      return form.PressOK();
    };
  }

  QString shownLUT;
  QString shownDir;
};
} // namespace

TEST_F(SegmentationDialog, FormStartsWithTheTableSwitchedOff)
{
  DialogLoadSegmentation dialog(window);
  Form form(&dialog);
  EXPECT_EQ(dialog.windowTitle(), "Load Segmentation");
  EXPECT_TRUE(dialog.isModal());
  EXPECT_EQ(dialog.maximumWidth(), 424);
  ASSERT_NE(form.segmentation, nullptr);
  ASSERT_NE(form.openSegmentation, nullptr);
  ASSERT_NE(form.openLUT, nullptr);
  EXPECT_EQ(form.check->text(), "Apply look up table");
  EXPECT_FALSE(form.check->isChecked());
  EXPECT_FALSE(form.lut->isEnabled());
  EXPECT_FALSE(form.openLUT->isEnabled());
  form.check->setChecked(true);
  EXPECT_TRUE(form.lut->isEnabled());
  EXPECT_TRUE(form.openLUT->isEnabled());

  // The blanks around the name are dropped when it is read from the dialog, not in the field.
  form.lut->setText("  table.txt ");
  EXPECT_EQ(dialog.GetLUTFilename(), "table.txt");
  form.check->setChecked(false);
  EXPECT_EQ(dialog.GetLUTFilename(), "") << "no table while unticked, whatever the field holds";
  dialog.SetLUTFilename("");
  EXPECT_TRUE(form.check->isChecked()) << "setting a table name ticks the box, even an empty one";
}

TEST_F(SegmentationDialog, OKRefusesEmptyNames)
{
  struct Case
  {
    const char* volume;
    bool apply;
    const char* lut;
    const char* message; // null: accepted
  };
  // A name of blanks counts as empty, because names are trimmed. Only a ticked box makes the table
  // name necessary, so the fourth case passes with an empty one.
  const Case cases[] = {
      {"", false, "", "Please enter the segmentation file name."},
      {"   ", true, "t.txt", "Please enter the segmentation file name."},
      {"labels.nii", true, "  ", "Please enter the look up table file name."},
      {"labels.nii", false, "", nullptr},
      {" labels.nii ", true, "t.txt", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.volume) + "|" + c.lut);
    // A new dialog for each case, so no tick or text is carried over from the one before.
    DialogLoadSegmentation dialog(window);
    Form form(&dialog);
    form.segmentation->setText(c.volume);
    form.check->setChecked(c.apply);
    form.lut->setText(c.lut);
    prompt.asked.clear();
    const int result = form.PressOK();
    if (c.message)
    {
      EXPECT_EQ(result, QDialog::Rejected);
      ASSERT_EQ(prompt.asked.size(), 1);
      EXPECT_EQ(prompt.asked[0].title, "Error");
      EXPECT_EQ(prompt.asked[0].text, c.message);
    }
    else
    {
      EXPECT_EQ(result, QDialog::Accepted);
      EXPECT_TRUE(prompt.asked.isEmpty());
      EXPECT_EQ(dialog.GetSegmentationFilename(), "labels.nii");
    }
  }
}

TEST_F(SegmentationDialog, ChoosersFillTheFieldsAndMoveTheFolder)
{
  DialogLoadSegmentation dialog(window);
  Form form(&dialog);
  dialog.SetLastDir("/data/start");
  // The list answers one chooser. The next chooser finds it used up and counts as cancelled.
  prompt.fileAnswers = QStringList{"/data/seg/aseg.nii.gz"};
  form.openSegmentation->click();
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_EQ(prompt.asked[0].title, "Open Segmentation File");
  EXPECT_EQ(prompt.asked[0].dir, "/data/start");
  EXPECT_EQ(prompt.asked[0].text, "Segmentation Files (*.nii *.nii.gz *.img);;All Files (*)");
  EXPECT_EQ(form.segmentation->text(), "/data/seg/aseg.nii.gz");
  EXPECT_EQ(dialog.GetLastDir(), "/data/seg");

  // The table button is disabled until the box is ticked, and click() does nothing on a disabled
  // button.
  form.check->setChecked(true);
  form.openLUT->click(); // cancelled
  EXPECT_EQ(form.lut->text(), "");
  EXPECT_EQ(dialog.GetLastDir(), "/data/seg");
  prompt.fileAnswers = QStringList{"/data/lut/colors.txt"};
  form.openLUT->click();
  // The record was not cleared in between, so it holds the segmentation chooser, the cancelled one
  // and this one. The last one starts in the folder where the segmentation was picked, as both
  // choosers share it.
  ASSERT_EQ(prompt.asked.size(), 3);
  EXPECT_EQ(prompt.asked[2].title, "Open Look up Table File");
  EXPECT_EQ(prompt.asked[2].dir, "/data/seg");
  EXPECT_EQ(prompt.asked[2].text, "LUT Files (*.*)");
  EXPECT_EQ(dialog.GetLUTFilename(), "/data/lut/colors.txt");
}

TEST_F(SegmentationLoading, DialogLoadsTheSegmentationAndRemembersItsTable)
{
  const QString volume = WriteLabels("aseg");
  const QString lut = WriteLUT("colors.txt");

  // First showing: the box is ticked with an empty field, so OK asks for a table.
  prompt.dialogHandler = [this](QDialog* d)
  {
    Form form(d);
    shownLUT = form.check->isChecked() ? form.lut->text() : QString("(unticked)");
    form.segmentation->setText("x.nii");
    return form.PressOK();
  };
  window->FileOpenSegmentation();
  EXPECT_EQ(shownLUT, "");
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].text, "Please enter the look up table file name.");
  EXPECT_EQ(view->GetCurrentSegmentation(), nullptr);

  Answer(volume, lut);
  window->FileOpenSegmentation();
  Segmentation* seg = view->GetCurrentSegmentation();
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->GetName(), "aseg");
  EXPECT_EQ(seg->GetLabelName(3), "Thalamus");
  EXPECT_EQ(window->GetLUTFile(), lut);
  EXPECT_EQ(shownDir, window->GetLastDir());

  // The next showing offers that table; a load without one forgets it.
  Answer(volume, "");
  window->FileOpenSegmentation();
  // The handler noted this before it changed the form, so it is the table of the previous load.
  EXPECT_EQ(shownLUT, lut);
  EXPECT_EQ(view->GetSegmentations().size(), 2);
  EXPECT_EQ(window->GetLUTFile(), "");
}

TEST_F(SegmentationLoading, FailedLoadIsReportedAndKeepsTheTable)
{
  ASSERT_TRUE(window->LoadSegmentationFile(WriteLabels("first"), WriteLUT("colors.txt")));
  const QString remembered = window->GetLUTFile();

  // The volume has 8 voxels a side, which does not fit the grid of the tracks. The other table is
  // a good file, yet it must not replace the remembered one when the volume fails.
  Answer(WriteLabels("wrong_grid", 8), WriteLUT("other.txt"));
  prompt.asked.clear();
  window->FileOpenSegmentation();
  const auto boxes = prompt.Of("information");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0].title, "Error");
  EXPECT_EQ(boxes[0].text, "Can not load segmentation file. ");
  EXPECT_EQ(window->GetLUTFile(), remembered);
  EXPECT_EQ(view->GetSegmentations().size(), 1);

  // Nothing asked, nothing loaded.
  prompt.asked.clear();
  // An empty volume name means there is nothing to do, which counts as success; the table name
  // given with it has no effect.
  EXPECT_TRUE(window->LoadSegmentationFile("", "x"));
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_EQ(view->GetSegmentations().size(), 1);
}

// Stands outside the fixtures, whose set-up waits for a loaded track file, while this test needs a
// window that is still loading. It therefore prepares the settings, the folder and the prompt
// itself.
TEST(SegmentationLoadingWhileBusy, RefusedWhileATrackFileLoads)
{
  UseWidgetTestSettings();
  TempDir dir;
  ScriptedPrompt prompt;
  ASSERT_TRUE(
      WriteSyntheticTrackFile(dir.File("big.trk"), MakeTrackHeader(40, 40, 40, 1, 1, 1), 40000, 60, 80));
  auto* window = new MainWindow();
  window->LoadTrackFile(QString::fromStdString(dir.File("big.trk")));
  // The refusal can only be tested while the load is running, so a file that loaded too quickly
  // stops the test here.
  ASSERT_TRUE(window->IsLoading());
  window->FileOpenSegmentation();
  ASSERT_EQ(prompt.asked.size(), 1);
  EXPECT_EQ(prompt.asked[0].kind, "information");
  EXPECT_EQ(prompt.asked[0].title, "still running");
  EXPECT_EQ(prompt.asked[0].text, "still running");
  window->close();
  // The window list is static and shared by the whole test program. Waiting until it is empty also
  // keeps the folder and the prompt alive until the window is gone, as both are destroyed when the
  // test ends.
  EXPECT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 30000));
}
