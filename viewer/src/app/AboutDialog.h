#pragma once

#include <QDialog>
#include <QString>

// The about box: the picture and the about page of the embedded resources. The page is also the one
// home of the program's version number.
class AboutDialog : public QDialog
{
  Q_OBJECT

public:
  explicit AboutDialog(QWidget* parent);

  // The about page with the build stamp after the version number.
  static QString GetAboutText();
  // The same without the credits table (the page's last table), for the splash screen.
  static QString GetAboutTextShort();

  // The steps of the two above on any page: the stamp "(Build yyyy.mm.dd)" goes in as the second
  // space-separated part after the first part containing "Version" (the third part when none does).
  static QString AddBuildStamp(const QString& page);
  // Removes the last "<table" through the first "</table>" after it; unchanged when there is none.
  static QString RemoveLastTable(const QString& text);
};
