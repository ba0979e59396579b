#include "MainApplication.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace
{
TEST(Version, ComesFromTheEmbeddedAboutPage)
{
  const QString version = MainApplication::GetVersionString();
  EXPECT_EQ(version, "0.1.0");
  MainApplication::InitResources();
  QFile page(":/about.html");
  ASSERT_TRUE(page.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString html = QString::fromUtf8(page.readAll());
  // The page is the one home of the number: it appears there exactly once, after "Version".
  EXPECT_TRUE(html.contains("Version " + version + " "));
  EXPECT_EQ(html.count(version), 1);
}

TEST(Version, IsTheWordAfterTheStandaloneWordVersion)
{
  struct Case
  {
    const char* html;
    const char* version;
  };
  const Case cases[] = {
      {"<p><b>Tool</b> Version 2.3.4 for you</p>", "2.3.4"},
      {"<p>Version 1.0 beta</p><p>Version 9.9 later</p>", "1.0"},
      {"<p>Release 1.0 now</p>", ""},
      {"<p>version 1.0 now</p>", ""},         // case-sensitive
      {"<p>MyVersion 1.0 now</p>", ""},       // the whole word must match
      {"<p>Tool Version</p>", ""},            // nothing follows
      {"<p>Tool Version</p><p>3.0</p>", ""},  // the next block is not the next word
      {"<p>Version <i>4.5</i> x</p>", "4.5"}, // markup is gone in the plain text
  };
  for (const Case& c : cases)
    EXPECT_EQ(MainApplication::VersionFromPage(c.html), QString(c.version)) << c.html;
}
} // namespace
