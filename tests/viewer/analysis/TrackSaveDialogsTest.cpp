// The track save dialogs, the brief loader and the two track tool windows, driven through their
// controls on a view of a small document; every box and file dialog goes through the scripted prompt.

#include "../view/TrackViewFixture.h"
#include "DialogLoadBrief.h"
#include "DialogSaveAllTracks.h"
#include "DialogSaveTrack.h"
#include "FilterAnimationDialog.h"
#include "ScriptedPrompt.h"
#include "WidgetConvolutionTrackGroup.h"
#include "WidgetTrackFrame.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>
#include "ColorComboBox.h"

namespace
{
// Decodes the bytes as UTF-8, which is what QString::fromStdString assumes.
QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

// Opens without the Text flag, so the bytes reach the disk unchanged, zero bytes and line ends
// included. WriteOnly empties an existing file first, which lets one path be reused for case after
// case. The file closes when f goes out of scope, so the content is complete on disk once the
// function has returned true; a short write returns false.
bool WriteBytes(const std::string& path, const QByteArray& bytes)
{
  QFile f(Q(path));
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class TrackSaveDialogsTest : public AttachedViewTest
{
protected:
  // The three 20s are the grid size that the convolution test relies on when it copies 20 * 20 *
  // 20 floats out of a map. Changing them here means changing that count too.
  TrackSaveDialogsTest() : AttachedViewTest(20, 20, 20, 1, 1, 1, {LineX(5.5f, 5.5f, 2.5f, 12.5f)}) {}

  // A member of the fixture, so each test starts with an empty record of questions and no queued
  // answers. Tests queue file names in fileAnswers or install dialogHandler before the call that
  // opens a box, then read what was asked from asked or, by kind, from Of().
  ScriptedPrompt prompt;
};

TEST_F(TrackSaveDialogsTest, SaveTrackRefusesABlankNameAndTrimsTheRest)
{
  DialogSaveTrack dialog(view.get());
  EXPECT_TRUE(dialog.GetSaveMeanScalars());
  EXPECT_FALSE(dialog.GetSaveScalars());
  auto* edit = dialog.findChild<QLineEdit*>("m_editTrackFile");
  ASSERT_NE(edit, nullptr);
  // One name is empty and one holds only white space; both must count as blank, so the check has
  // to come after trimming.
  for (const char* blank : {"", "   \t "})
  {
    edit->setText(blank);
    // Sets a known result before each try, so the check after OnOK tells what this call did and
    // not what an earlier one left behind.
    dialog.setResult(QDialog::Rejected);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "'" << blank << "' stays open";
  }
  // One message for each blank name. This is an ASSERT because the lines below index into the
  // list.
  ASSERT_EQ(prompt.asked.size(), 2);
  EXPECT_EQ(prompt.asked[0].title, "Error");
  EXPECT_EQ(prompt.asked[0].text, "Please enter the track file name.");

  // Only the outer spaces go: the name comes back as "/data/out.trk" and OnOK now accepts without
  // a further question.
  edit->setText("  /data/out.trk ");
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetTrackFilename(), "/data/out.trk");
}

TEST_F(TrackSaveDialogsTest, SaveTrackBrowsingMovesTheFolderAndCancellingKeepsBoth)
{
  DialogSaveTrack dialog(view.get());
  dialog.SetLastDir("/start");
  auto* edit = dialog.findChild<QLineEdit*>("m_editTrackFile");
  edit->setText("typed.trk");
  // No answer has been queued in fileAnswers, and the scripted prompt plays that as the user
  // cancelling.
  dialog.OnButtonOpen(); // cancelled
  EXPECT_EQ(dialog.GetTrackFilename(), "typed.trk");
  EXPECT_EQ(dialog.GetLastDir(), "/start");
  // The cancelled dialog is still recorded, which lets the test check that it opened in the folder
  // given to SetLastDir.
  ASSERT_EQ(prompt.Of("save").size(), 1);
  EXPECT_EQ(prompt.Of("save")[0].title, "Save Track File");
  EXPECT_EQ(prompt.Of("save")[0].dir, "/start");
  EXPECT_EQ(prompt.Of("save")[0].text, "Track Files (*.trk);;All Files (*)");

  // The last folder is taken from the chosen file: "/elsewhere/sub/new.trk" gives
  // "/elsewhere/sub", and the whole path replaces the typed name.
  prompt.fileAnswers = QStringList{"/elsewhere/sub/new.trk"};
  dialog.OnButtonOpen();
  EXPECT_EQ(dialog.GetTrackFilename(), "/elsewhere/sub/new.trk");
  EXPECT_EQ(dialog.GetLastDir(), "/elsewhere/sub");
}

TEST_F(TrackSaveDialogsTest, SaveAllEnablingFollowsRowsAndTypesAndTheFirstTypeWins)
{
  TrackGroup* a = AddGroup("A");
  AddGroup("B");
  DialogSaveAllTracks dialog(view.get());
  QTreeWidget* tree = dialog.GetTreeWidget();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "A");
  // The row carries its group's ID as user data, so a row can be matched to a group without going
  // by its text, which need not be unique.
  EXPECT_EQ(tree->topLevelItem(0)->data(0, Qt::UserRole).toInt(), a->GetID());
  // The controls are found by object name, so renaming one in the form makes the lookup return
  // null here although everything still compiles.
  QPushButton* saveAll = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::SaveAll);
  auto* trk = dialog.findChild<QCheckBox*>("checkBoxSaveTrk");
  auto* volume = dialog.findChild<QCheckBox*>("checkBoxSaveVolume");
  auto* ends = dialog.findChild<QCheckBox*>("checkBoxSaveEndPoints");

  struct Case
  {
    // The first five flags are the ticks to set; enabled and type are the expected outcome. The
    // types are numbered 0 for trk, 1 for volume, 2 for end points and -1 when none is ticked.
    bool rowA, rowB, trk, volume, ends;
    bool enabled;
    int type;
  };
  // Saving needs at least one ticked row and one ticked type. The type ignores the rows: the
  // second case has no row ticked and still reports 0. With several types ticked the lowest number
  // wins, so volume and end points together give 1, and all three give 0.
  const Case cases[] = {
      {true, true, true, false, false, true, 0},   {false, false, true, false, false, false, 0},
      {false, true, true, false, false, true, 0},  {true, true, false, false, true, true, 2},
      {true, true, false, true, true, true, 1},    {true, false, true, true, true, true, 0},
      {true, true, false, false, false, false, -1}};
  for (const Case& c : cases)
  {
    tree->topLevelItem(0)->setCheckState(0, c.rowA ? Qt::Checked : Qt::Unchecked);
    tree->topLevelItem(1)->setCheckState(0, c.rowB ? Qt::Checked : Qt::Unchecked);
    // Setting a check state in code does not emit itemClicked, so the user's click is sent by
    // hand. It matters between the first two cases: the type boxes keep their state and send
    // nothing, so only the tree's signals can lead to the button being disabled.
    emit tree->itemClicked(tree->topLevelItem(0), 0);
    trk->setChecked(c.trk);
    volume->setChecked(c.volume);
    ends->setChecked(c.ends);
    EXPECT_EQ(saveAll->isEnabled(), c.enabled) << c.rowA << c.rowB << c.trk << c.volume << c.ends;
    EXPECT_EQ(dialog.GetSaveType(), c.type) << c.rowA << c.rowB << c.trk << c.volume << c.ends;
  }
}

TEST_F(TrackSaveDialogsTest, SaveAllLeavesOutAGroupDeletedWhileOpen)
{
  TrackGroup* a = AddGroup("A");
  TrackGroup* b = AddGroup("B");
  DialogSaveAllTracks dialog(view.get());
  // The dialog built its rows while A still existed. GetTrackGroups must therefore check the rows
  // against the view's present groups when it is called, or it would hand out a group that has
  // been deleted.
  view->DeleteTrackGroup(a, false);
  EXPECT_EQ(dialog.GetTrackGroups(), QList<TrackGroup*>{b});
}

TEST_F(TrackSaveDialogsTest, SaveAllFromTheDialogWritesTheTickedGroupsAndABlankFolderNothing)
{
  AddGroup("A");
  AddGroup("B/C");
  const QString out = Q(data.Dir().Path());
  // The handler captures this by reference, so it types whatever the variable holds when the
  // dialog opens. Each run below sets it before calling SaveAllTrackGroups.
  QString folderText;
  prompt.dialogHandler = [&](QDialog* d)
  {
    auto* dialog = qobject_cast<DialogSaveAllTracks*>(d);
    // Any other dialog that comes up is turned down, so it cannot be mistaken for the one under
    // test.
    if (!dialog)
      return int(QDialog::Rejected);
    // Trk comes before end points when the type is chosen, so it has to be off for the
    // _endpoints.nii files to be written.
    dialog->findChild<QCheckBox*>("checkBoxSaveTrk")->setChecked(false);
    dialog->findChild<QCheckBox*>("checkBoxSaveEndPoints")->setChecked(true);
    QTreeWidget* tree = dialog->GetTreeWidget();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      tree->topLevelItem(i)->setCheckState(0, tree->topLevelItem(i)->text(0) == "Track 1" ? Qt::Unchecked
                                                                                          : Qt::Checked);
    dialog->findChild<QLineEdit*>("lineEditDir")->setText(folderText);
    return int(QDialog::Accepted);
  };

  // The spaces around the folder must be trimmed, or the files would not be found under out below.
  folderText = "  " + out + " ";
  view->SaveAllTrackGroups();
  ASSERT_EQ(prompt.Of("dialog").size(), 1);
  EXPECT_EQ(prompt.Of("dialog")[0].title, "Save All Track Groups");
  EXPECT_TRUE(QFileInfo::exists(out + "/A_endpoints.nii"));
  // One file-name component per group name.
  EXPECT_TRUE(QFileInfo::exists(out + "/B_C_endpoints.nii"));
  EXPECT_FALSE(QFileInfo::exists(out + "/Track 1_endpoints.nii"));
  EXPECT_TRUE(prompt.Of("information").isEmpty());

  // The record of questions is not cleared between the runs. The check above found no information
  // box, so the single one counted below belongs to this run.
  folderText = "   ";
  view->SaveAllTrackGroups();
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "Error");
  EXPECT_EQ(prompt.Of("information")[0].text, "Error occured during saving. Please check your files.");
  // A relative path, looked up in the working folder: that is where a file would land if the blank
  // folder were simply joined with the name.
  EXPECT_FALSE(QFileInfo::exists("A_endpoints.nii")) << "nothing lands in the working folder";
}

TEST_F(TrackSaveDialogsTest, BriefFilesLoadUpToAZeroByteAsUtf8OrLatin1)
{
  DialogLoadBrief dialog(view.get());
  const std::string path = data.Dir().File("brief.txt");
  struct Case
  {
    // The raw file content and the text the dialog should show for it.
    QByteArray bytes;
    QString text;
  };
  // The first array needs its size because a plain char pointer would end at the zero: 16
  // characters, the zero, 7 more and the literal's own terminator make 25. In the third case the
  // bytes FC DF are not valid UTF-8, so they must be read as Latin-1, giving "üß". Its literal is
  // split because the hex escape would otherwise take the following "e" as another digit. The last
  // case shows that white space around the text is dropped.
  const Case cases[] = {{QByteArray("name(A);skip(10)\0name(B)", 25), "name(A);skip(10)"},
                        {QString("name(Grüße ½)").toUtf8(), QString("name(Grüße ½)")},
                        {QByteArray("name(Gr\xfc\xdf"
                                    "e)"),
                         QString("name(Grüße)")},
                        {QByteArray("\n  name(X)\n\n"), "name(X)"}};
  for (const Case& c : cases)
  {
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    // Each load uses up one answer, so a new one is queued for every case.
    prompt.fileAnswers = QStringList{Q(path)};
    dialog.OnButtonLoad();
    EXPECT_EQ(dialog.GetBriefString(), c.text);
  }
  EXPECT_EQ(prompt.Of("open")[0].title, "Open Text File");
  EXPECT_EQ(prompt.Of("open")[0].text, "Text files (*.*)");

  // A file that cannot be read leaves the text as it was, without a word.
  prompt.fileAnswers = QStringList{Q(data.Dir().File("missing.txt"))};
  // The expected text is what the last case of the loop left in the dialog.
  dialog.OnButtonLoad();
  EXPECT_EQ(dialog.GetBriefString(), "name(X)");
  EXPECT_TRUE(prompt.Of("information").isEmpty());
}

TEST_F(TrackSaveDialogsTest, BriefWrittenByTheViewLoadsBackUnchanged)
{
  TrackGroup* tg = AddGroup(QString("Fasern ÄÖ"));
  const std::string path = data.Dir().File("saved_brief.txt");
  // The same path twice: the first answer goes to the save dialog of SaveTrackGroupAsBrief, the
  // second to the open dialog of OnButtonLoad.
  prompt.fileAnswers = QStringList{Q(path), Q(path)};
  view->SaveTrackGroupAsBrief(tg);
  DialogLoadBrief dialog(view.get());
  dialog.OnButtonLoad();
  // Loading trims the text, so the group's own brief is trimmed before the comparison.
  EXPECT_EQ(dialog.GetBriefString(), tg->GetBriefString().trimmed());
  // The comparison above would also hold if the brief left the name out, so this checks that the
  // name is there with its umlauts intact.
  EXPECT_TRUE(dialog.GetBriefString().contains(QString("Fasern ÄÖ")));
}

TEST_F(TrackSaveDialogsTest, FramePairsFollowEachOtherAndTheGroupGetsTheValueOnce)
{
  TrackGroup* tg = AddGroup("F");
  // Both values are set before the window sees the group, and neither can be shown as it is: 12.75
  // has a fraction and 150 lies beyond the controls' range.
  tg->m_dFrameRange[0] = 12.75;
  tg->m_dFrameRange[1] = 150;
  WidgetTrackFrame window(view.get());
  window.SetTrackGroup(tg);
  struct
  {
    // Gives the controls short names. The initialisers below follow the order of these members, so
    // a new member needs its lookup at the same place.
    QDoubleSpinBox *doubleSpinBoxX1, *doubleSpinBoxX2, *doubleSpinBoxY1, *doubleSpinBoxGap;
    QSlider *sliderX1, *sliderX2, *sliderY1, *sliderGap, *sliderNeighbor;
    QSpinBox* spinBoxNeighbor;
  } form{window.findChild<QDoubleSpinBox*>("doubleSpinBoxX1"),
         window.findChild<QDoubleSpinBox*>("doubleSpinBoxX2"),
         window.findChild<QDoubleSpinBox*>("doubleSpinBoxY1"),
         window.findChild<QDoubleSpinBox*>("doubleSpinBoxGap"),
         window.findChild<QSlider*>("sliderX1"),
         window.findChild<QSlider*>("sliderX2"),
         window.findChild<QSlider*>("sliderY1"),
         window.findChild<QSlider*>("sliderGap"),
         window.findChild<QSlider*>("sliderNeighbor"),
         window.findChild<QSpinBox*>("spinBoxNeighbor")};
  auto* ui = &form;
  ASSERT_NE(ui->spinBoxNeighbor, nullptr);
  EXPECT_EQ(ui->doubleSpinBoxX1->value(), 12);
  EXPECT_EQ(ui->sliderX1->value(), 12);
  EXPECT_EQ(tg->m_dFrameRange[0], 12.75) << "showing changes nothing";
  // 150 is cut to the end of each control, 99 on the slider and 99.99 in the spin box.
  EXPECT_EQ(ui->sliderX2->value(), 99);
  EXPECT_DOUBLE_EQ(ui->doubleSpinBoxX2->value(), 99.99);

  // The gap slider counts tenths: 25 stands for 2.5, and the group receives that value.
  ui->sliderGap->setValue(25);
  EXPECT_EQ(ui->doubleSpinBoxGap->text(), "2.50");
  EXPECT_DOUBLE_EQ(tg->m_dDistanceThreshold, 2.5);
  // 3.47 would be 34.7 on the slider, which drops the fraction and shows 34. Moving the slider
  // this way must not write 3.4 back, so the group is checked to hold the typed 3.47.
  ui->doubleSpinBoxGap->setValue(3.47);
  EXPECT_EQ(ui->sliderGap->value(), 34);
  EXPECT_DOUBLE_EQ(tg->m_dDistanceThreshold, 3.47);

  // One crop control sends all four entries, the others as the group has them.
  const double y2 = tg->m_dFrameRange[3];
  ui->sliderY1->setValue(7);
  EXPECT_EQ(ui->doubleSpinBoxY1->value(), 7);
  EXPECT_EQ(tg->m_dFrameRange[2], 7);
  // Still 12.75 although the control shows 12: the untouched entries come from the group, not from
  // the rounded display.
  EXPECT_EQ(tg->m_dFrameRange[0], 12.75);
  EXPECT_EQ(tg->m_dFrameRange[3], y2);

  // Once the group is gone the pairs still follow each other and nothing else happens.
  view->DeleteTrackGroup(tg, false);
  // The window must drop its reference when the group is deleted. From here on the test looks at
  // the controls only and no longer at tg.
  EXPECT_EQ(window.GetTrackGroup(), nullptr);
  ui->sliderGap->setValue(40);
  EXPECT_EQ(ui->doubleSpinBoxGap->text(), "4.00");
  ui->spinBoxNeighbor->setValue(70);
  EXPECT_EQ(ui->sliderNeighbor->value(), 70);
}

TEST_F(TrackSaveDialogsTest, ConvolutionReportsEachInvalidFieldInOrderAndAnEmptySave)
{
  TrackGroup* tg = AddGroup("Conv");
  WidgetConvolutionTrackGroup window(view.get());
  struct
  {
    QComboBox* comboBoxROI;
    QLineEdit *lineEditKValue, *lineEditPhaseThreshold, *lineEditMagThreshold;
    ColorComboBox* widgetColorPicker;
  } form{window.findChild<QComboBox*>("comboBoxROI"), window.findChild<QLineEdit*>("lineEditKValue"),
         window.findChild<QLineEdit*>("lineEditPhaseThreshold"),
         window.findChild<QLineEdit*>("lineEditMagThreshold"),
         window.findChild<ColorComboBox*>("widgetColorPicker")};
  auto* ui = &form;
  ASSERT_NE(ui->widgetColorPicker, nullptr);
  // A colour chosen before any group reaches none.
  emit ui->widgetColorPicker->colorChanged(Qt::green);
  window.SetTrackGroup(tg);
  EXPECT_EQ(window.windowTitle(), "Conv");
  // The view has no disk yet, so the list is empty and even valid fields lead to no map in this
  // test.
  EXPECT_EQ(ui->comboBoxROI->count(), 0);

  struct Case
  {
    const char *k, *phase, *magnitude;
    QStringList messages;
  };
  // All the fields are checked before giving up: the second case gets two messages, K before
  // phase. Spaces around a number and exponent notation are accepted, so the last case asks
  // nothing.
  const Case cases[] = {{"abc", "0", "1.0", {"Invalid K value input"}},
                        {"x", "y", "1.0", {"Invalid K value input", "Invalid phase value input"}},
                        {" 2.5 ", "0", "z", {"Invalid magnitude value input"}},
                        {" 2.5 ", "1e-1", "1.0", {}}};
  for (const Case& c : cases)
  {
    // Leaves only this case's messages to be collected below.
    prompt.asked.clear();
    ui->lineEditKValue->setText(c.k);
    ui->lineEditPhaseThreshold->setText(c.phase);
    ui->lineEditMagThreshold->setText(c.magnitude);
    window.OnCompute();
    QStringList shown;
    for (const auto& r : prompt.asked)
      shown << r.text;
    EXPECT_EQ(shown, c.messages) << c.k << " " << c.phase << " " << c.magnitude;
  }
  EXPECT_EQ(tg->GetConvMapMagnitude(), nullptr) << "no disk: nothing computed";

  prompt.asked.clear();
  prompt.fileAnswers = QStringList{Q(data.Dir().File("map.nii"))};
  // The file dialog comes first and the failure is reported afterwards, so one save question and
  // one information box are expected.
  window.OnSave();
  ASSERT_EQ(prompt.Of("save").size(), 1);
  EXPECT_EQ(prompt.Of("save")[0].title, "Save Volume File");
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].text, "Cannot save map to file");
}

// Values the number conversion reads but no map can use: each is refused by its field's message,
// whichever field holds it, and nothing is computed.
TEST_F(TrackSaveDialogsTest, ConvolutionRefusesNonFiniteNumbersInEachField)
{
  TrackGroup* tg = AddGroup("Conv");
  // A disk must exist here. Without one no map is ever computed, and the null checks in the loop
  // would pass whatever the fields held.
  ASSERT_NE(view->ROINewDisk(), nullptr);
  WidgetConvolutionTrackGroup window(view.get());
  window.SetTrackGroup(tg);
  ASSERT_EQ(window.findChild<QComboBox*>("comboBoxROI")->count(), 1);
  // fields, messages and valid share one index, so their order must stay the same.
  QLineEdit* fields[] = {window.findChild<QLineEdit*>("lineEditKValue"),
                         window.findChild<QLineEdit*>("lineEditPhaseThreshold"),
                         window.findChild<QLineEdit*>("lineEditMagThreshold")};
  const char* const messages[] = {"Invalid K value input", "Invalid phase value input",
                                  "Invalid magnitude value input"};
  const char* const valid[] = {"1.0", "0", "1.0"};
  auto* compute = window.findChild<QPushButton*>("pushButtonCompute");
  ASSERT_NE(compute, nullptr);

  // Eighteen combinations of field and value. " NaN " adds spaces and mixed case, and 1e999 is
  // written like an ordinary number but is far beyond the largest double, about 1.8e308.
  for (int field = 0; field < 3; ++field)
    for (const char* value : {"nan", "inf", "-inf", " NaN ", "+inf", "1e999"})
    {
      SCOPED_TRACE(std::string(messages[field]) + " <" + value + ">");
      // Puts valid numbers into all three fields before spoiling one, so exactly one message can
      // be expected and the value from the previous round is gone.
      for (int other = 0; other < 3; ++other)
        fields[other]->setText(valid[other]);
      fields[field]->setText(value);
      prompt.asked.clear();
      // Goes through the button, so the connection from its click to the computation is tested as
      // well.
      compute->click();
      ASSERT_EQ(prompt.asked.size(), 1);
      EXPECT_EQ(prompt.asked[0].kind, "information");
      EXPECT_EQ(prompt.asked[0].title, "Error");
      EXPECT_EQ(prompt.asked[0].text, messages[field]);
      EXPECT_EQ(tg->GetConvMapMagnitude(), nullptr);
    }

  // The same window computes once every field holds a number.
  for (int field = 0; field < 3; ++field)
    fields[field]->setText(valid[field]);
  prompt.asked.clear();
  // Shows that the refusals left the window usable and that the null maps above came from the bad
  // values, not from a missing disk or group.
  compute->click();
  EXPECT_TRUE(prompt.asked.isEmpty());
  EXPECT_NE(tg->GetConvMapMagnitude(), nullptr);
}

TEST_F(TrackSaveDialogsTest, ConvolutionKeepsTheChosenDiskWhenShownAgain)
{
  TrackGroup* tg = AddGroup("Conv");
  view->ROINewDisk();
  ROI* first = view->GetCurrentROI();
  ASSERT_NE(first, nullptr);
  first->SetName("first");
  WidgetConvolutionTrackGroup window(view.get());
  window.SetTrackGroup(tg);
  view->ROINewDisk();
  view->GetCurrentROI()->SetName("second");
  // Showing the group again refreshes the list. The new disk must appear in it without taking the
  // selection away from "first".
  window.SetTrackGroup(tg);
  auto* combo = window.findChild<QComboBox*>("comboBoxROI");
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "first");
  EXPECT_EQ(combo->currentText(), "first");
  // Choosing the second entry rules out a refresh that simply falls back to index 0, which the
  // check above could not tell apart.
  combo->setCurrentIndex(1);
  window.SetTrackGroup(tg);
  EXPECT_EQ(combo->currentText(), "second");
}

TEST_F(TrackSaveDialogsTest, ConvolutionComputesOnTheChosenDiskSavesBothVolumesAndForgetsADeletedDisk)
{
  TrackGroup* tg = AddGroup("Conv");
  ROI* disk = view->ROINewDisk();
  ASSERT_NE(disk, nullptr);
  WidgetConvolutionTrackGroup window(view.get());
  window.SetTrackGroup(tg);
  // No field has been touched, so this also checks that the window's initial values are valid.
  window.OnCompute();
  EXPECT_TRUE(prompt.asked.isEmpty());
  ASSERT_NE(tg->GetConvMapMagnitude(), nullptr);
  const QString base = Q(data.Dir().File("conv"));
  // The chosen name is only a pattern: "conv.nii" becomes "conv.Mag.nii" and "conv.Phase.nii".
  prompt.fileAnswers = QStringList{base + ".nii"};
  window.OnSave();
  EXPECT_TRUE(prompt.Of("information").isEmpty());
  EXPECT_TRUE(QFileInfo::exists(base + ".Mag.nii"));
  EXPECT_TRUE(QFileInfo::exists(base + ".Phase.nii"));

  // The listed disk is deleted from the view: Compute leaves the group's map alone.
  const std::vector<float> before(tg->GetConvMapMagnitude(), tg->GetConvMapMagnitude() + 20 * 20 * 20);
  // The window is not told directly. Its list was filled earlier, and Compute has to notice that
  // the disk is no longer there.
  view->DeleteROI(disk, false);
  window.findChild<QLineEdit*>("lineEditKValue")->setText("2.5");
  window.OnCompute();
  // The pointer is fetched again and checked before 8000 floats are read through it.
  ASSERT_NE(tg->GetConvMapMagnitude(), nullptr);
  EXPECT_EQ(std::vector<float>(tg->GetConvMapMagnitude(), tg->GetConvMapMagnitude() + 20 * 20 * 20), before);
  EXPECT_TRUE(prompt.Of("information").isEmpty());
}

TEST(FilterAnimationFrames, FramesAreNumberedWithThreeDigitsAtLeast)
{
  // Three digits is the least width, not a limit: 7 is padded to 007, while 1234 keeps all four
  // digits.
  EXPECT_EQ(FilterAnimationDialog::FramePath("/data/run/frame", 7, "png"), "/data/run/frame007.png");
  EXPECT_EQ(FilterAnimationDialog::FramePath("p", 1234, "tiff"), "p1234.tiff");
}
} // namespace
