/*
 * Checks the text of the about box as plain strings, then the box itself. The string tests call
 * the dialog's static functions without making a window: one puts the build stamp after the
 * version number, another cuts the last table to give the short text. Later tests apply the same
 * expectations to the real page and its credits. Expected stamps come from one helper, so no date
 * is written into the tests.
 */
#include "AboutDialog.h"
#include "MyUtils.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTest>

namespace
{
QString Stamp()
{
  return QString("(Build %1)").arg(QString::fromStdString(CMyUtils::getTimeStamp('.')));
}

TEST(AboutText, BuildStampIsDatedWithFullStops)
{
  // The other tests compare with Stamp() itself and would accept any shape it took, so its form is
  // pinned here: four, two and two digits, with escaped dots that match nothing but full stops.
  EXPECT_TRUE(QRegularExpression("^\\(Build \\d{4}\\.\\d{2}\\.\\d{2}\\)$").match(Stamp()).hasMatch())
      << qPrintable(Stamp());
}

TEST(AboutText, BuildStampFollowsTheVersionNumber)
{
  struct Case
  {
    const char* page;
    const char* expected; // %s marks the stamp
  };
  // The text is taken in parts split at spaces, and each part is followed by a space again, hence
  // the trailing space in every result. A closing tag joined to the number belongs to its part, so
  // in the second case the stamp lands after the </p>.
  const Case cases[] = {
      {"<p>Tool Version 0.6.1 here</p>", "<p>Tool Version 0.6.1 %s here</p> "},
      {"<p>Tool Version 0.6.1</p>", "<p>Tool Version 0.6.1</p> %s "},
      {"<p><b>Version</b> 1.2 x", "<p><b>Version</b> 1.2 %s x "},
      // Runs of spaces survive the split and join.
      {"a  Version 1.0  b", "a  Version 1.0 %s  b "},
      // No version word: the stamp becomes the third part.
      {"one two three four", "one two %s three four "},
      {"one", "one %s "},
      {"Version", "Version %s "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AboutDialog::AddBuildStamp(c.page), QString(c.expected).replace("%s", Stamp())) << c.page;
}

TEST(AboutText, ShortTextDropsOnlyTheLastTable)
{
  struct Case
  {
    const char* text;
    const char* expected;
  };
  // A last table without its end tag leaves the text whole, even when an earlier table is closed,
  // as in the last case.
  const Case cases[] = {
      {"<p>a</p><table><tr><td>c</td></tr></table><p>z</p>", "<p>a</p><p>z</p>"},
      {"<table>1</table>mid<table border=1>2</table>end", "<table>1</table>midend"},
      {"<p>no table</p>", "<p>no table</p>"},
      {"<p>a</p><table>unclosed", "<p>a</p><table>unclosed"},
      {"<table>1</table>mid<table>2", "<table>1</table>mid<table>2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AboutDialog::RemoveLastTable(c.text), QString(c.expected)) << c.text;
}

TEST(AboutText, EmbeddedPageCarriesVersionStampAndCredits)
{
  const QString full = AboutDialog::GetAboutText();
  const QString brief = AboutDialog::GetAboutTextShort();
  const QString versionLine = "Version 0.1.0 " + Stamp();
  EXPECT_TRUE(full.contains(versionLine)) << qPrintable(full);
  EXPECT_TRUE(brief.contains(versionLine)) << qPrintable(brief);
  for (const char* credit : {"VTK", "pugixml", "QVTKOpenGLNativeWidget"})
  {
    EXPECT_TRUE(full.contains(credit)) << credit;
    EXPECT_FALSE(brief.contains(credit)) << credit;
  }
  // Left without its closing bracket so that a table tag with attributes is found too.
  EXPECT_FALSE(brief.contains("<table"));
  EXPECT_TRUE(brief.contains("Corvanel"));
}

TEST(AboutText, EveryLinkedLibraryIsCreditedWithItsLicence)
{
  struct Case
  {
    const char* library;
    const char* licence;
  };
  const Case cases[] = {
      {"Qt", "LGPL"},           {"VTK", "BSD licence"},     {"nifticlib", "public domain"},
      {"zlib", "zlib licence"}, {"pugixml", "MIT licence"},
  };
  const QString full = AboutDialog::GetAboutText();
  for (const Case& c : cases)
  {
    // The credit is one row of the table: the library's name in bold, then its licence.
    const QRegularExpression row(QString("<tr><td><b>%1</b></td><td>([^<]*)").arg(c.library));
    const QRegularExpressionMatch match = row.match(full);
    // Stops at a missing row, since there would be no licence cell to compare. The cell may say
    // more than the expected words.
    ASSERT_TRUE(match.hasMatch()) << c.library;
    EXPECT_TRUE(match.captured(1).contains(c.licence)) << c.library << ": " << qPrintable(match.captured(1));
  }
}

TEST(AboutDialog, ShowsPageAndPictureCentredOnParentAndClosesOnOk)
{
  QWidget parent;
  parent.move(100, 80);
  parent.resize(801, 601);
  AboutDialog box(&parent);
  EXPECT_EQ(box.windowTitle(), "About Velumine");

  const QSize hint = box.sizeHint();
  // Checked before show(), so the constructor must do the placing. The odd parent size rounds
  // down: 801 / 2 is 400 and 601 / 2 is 300.
  EXPECT_EQ(box.pos(), QPoint(100 + 400 - hint.width() / 2, 80 + 300 - hint.height() / 2));

  QTextBrowser* browser = box.findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("Version 0.1.0 " + Stamp()));
  EXPECT_TRUE(browser->openExternalLinks());
  bool havePicture = false;
  // A label without a picture returns a null pixmap, so one label with a picture is enough.
  for (QLabel* label : box.findChildren<QLabel*>())
    havePicture = havePicture || !label->pixmap(Qt::ReturnByValue).isNull();
  EXPECT_TRUE(havePicture);

  box.show();
  // The click below needs a window that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // Fixed size: the box takes its contents' size and cannot be resized.
  EXPECT_EQ(box.minimumSize(), box.maximumSize());
  QPushButton* ok = box.findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_TRUE(ok->isDefault());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(box.isVisible());
}
} // namespace
