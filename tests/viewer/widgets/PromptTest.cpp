/*
 * Checks that scripted prompts nest: each one takes over Prompt::Get() when it is built and gives
 * way to its predecessor at the end of its scope, down to the dialog-based default.
 */
#include "Prompt.h"
#include "ScriptedPrompt.h"

#include <gtest/gtest.h>

TEST(Prompt, InstalledPromptAnswersUntilItIsRemoved)
{
  Prompt* const standard = Prompt::Get();
  ASSERT_NE(dynamic_cast<DialogPrompt*>(standard), nullptr) << "message boxes and file dialogs by default";
  {
    ScriptedPrompt outer;
    EXPECT_EQ(Prompt::Get(), &outer);
    {
      ScriptedPrompt inner;
      inner.fileAnswers = QStringList{"/data/a.trk"};
      EXPECT_EQ(Prompt::Get()->OpenFileName(nullptr, "Open", "/data", "Track Files (*.trk)"), "/data/a.trk");
      // The call before used up the one scripted answer, so this returns an empty string, as a
      // cancelled file dialog would.
      EXPECT_EQ(Prompt::Get()->OpenFileName(nullptr, "Open", "/data", "Track Files (*.trk)"), QString());
      Prompt::Get()->Information(nullptr, "Error", "Header not match.");
      ASSERT_EQ(inner.asked.size(), 3);
      EXPECT_EQ(inner.asked[2].text, "Header not match.");
    }
    EXPECT_EQ(Prompt::Get(), &outer) << "the one installed before comes back";
    EXPECT_TRUE(outer.asked.isEmpty());
  }
  EXPECT_EQ(Prompt::Get(), standard);
  EXPECT_EQ(Prompt::Install(nullptr), nullptr);
  EXPECT_EQ(Prompt::Get(), standard);
}
