/*
 * Checks the prompt used when nobody can answer: file, folder and colour requests return nothing,
 * dialogs are rejected, and questions take their default or escape button. Text goes to a stream
 * that the test reads back, and a warning marks the run as failed. The prompt is installed
 * globally, so the test must put the previous one back.
 */
#include "BatchPrompt.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <cstdio>
#include <string>

namespace
{
// What the prompt wrote to its stream so far.
std::string Written(FILE* stream)
{
  std::fflush(stream);
  // The position equals the size because the stream stands at its end, which each call restores.
  const long size = std::ftell(stream);
  std::string text(size_t(size), '\0');
  std::rewind(stream);
  const size_t read = std::fread(&text[0], 1, text.size(), stream);
  text.resize(read);
  // Returning to the end lets later messages append, and C requires a reposition between reading
  // and writing on one stream.
  std::fseek(stream, 0, SEEK_END);
  return text;
}

TEST(BatchPrompt, QuestionsTakeTheDefaultElseTheEscapeButton)
{
  using B = QMessageBox;
  struct Case
  {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton answer;
  };
  const Case cases[] = {
      {B::Yes | B::No, B::Yes, B::Yes},     {B::Yes | B::No | B::Cancel, B::NoButton, B::Cancel},
      {B::Yes | B::No, B::NoButton, B::No}, {B::Save | B::Discard | B::Cancel, B::Save, B::Save},
      {B::Yes | B::No, B::Cancel, B::No}, // a default that is not offered is no answer
      {B::Ok, B::NoButton, B::NoButton},    {B::Retry | B::Abort, B::NoButton, B::Abort},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BatchPrompt::Answer(c.buttons, c.defaultButton), c.answer) << int(c.buttons);
}

TEST(BatchPrompt, MessagesGoToTheStreamAndMarkTheRunFailedDialogsAreCancelled)
{
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  BatchPrompt prompt(stream);
  Prompt* previous = Prompt::Install(&prompt);
  EXPECT_EQ(BatchPrompt::Installed(), &prompt);

  // Nobody to answer: nothing chosen, nothing run, and none of this is a failure.
  EXPECT_TRUE(prompt.OpenFileName(nullptr, "Open", "/d", "*.trk").isEmpty());
  EXPECT_TRUE(prompt.SaveFileName(nullptr, "Save", "/d", "*.trk").isEmpty());
  EXPECT_TRUE(prompt.OpenFileNames(nullptr, "Open", "/d", "*.trk").isEmpty());
  EXPECT_TRUE(prompt.ExistingDirectory(nullptr, "Folder", "/d").isEmpty());
  EXPECT_FALSE(prompt.Color(nullptr, Qt::red, "Colour").isValid());
  QDialog form;
  EXPECT_EQ(prompt.Exec(&form), int(QDialog::Rejected));
  EXPECT_EQ(
      prompt.Question(nullptr, "Save", "Save changes?", QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
      QMessageBox::No);
  EXPECT_FALSE(prompt.ErrorReported());
  EXPECT_NE(Written(stream).find("Save changes?"), std::string::npos);

  prompt.Warning(nullptr, "Error", "Error occured during saving.");
  EXPECT_TRUE(prompt.ErrorReported());
  // The failure flag is already set by the warning, so this call tests the text alone.
  prompt.Information(nullptr, "Error", "Can not open file a.trk.");
  const std::string text = Written(stream);
  EXPECT_NE(text.find("Error occured during saving.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Can not open file a.trk.\n"), std::string::npos) << text;

  // Must come before the local prompt is destroyed and its stream closed, or the global pointer
  // would dangle.
  Prompt::Install(previous);
  EXPECT_EQ(BatchPrompt::Installed(), nullptr);
  std::fclose(stream);
}
} // namespace
