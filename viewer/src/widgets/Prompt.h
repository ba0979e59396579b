#pragma once

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// Every modal question, message box, file dialog and modal form of the viewer goes through the one
// installed Prompt, so that a test can install a scripted one that records what was asked and never
// blocks. The default shows QMessageBox, QFileDialog and QColorDialog and runs forms with exec().
class Prompt
{
public:
  virtual ~Prompt();

  // A message with the button OK.
  virtual void Information(QWidget* parent, const QString& title, const QString& text) = 0;
  // The same as a warning; a prompt without its own form records it as a message.
  virtual void Warning(QWidget* parent, const QString& title, const QString& text);
  // A question with the given buttons; returns the button chosen (the escape button when closed).
  virtual QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) = 0;
  // A file to open / a file to save to; empty when the user cancels.
  virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) = 0;
  virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) = 0;
  // Several files to open; empty when the user cancels. By default one file through OpenFileName.
  virtual QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& dir,
                                    const QString& filter);
  // A file to save to with the filter the user picked (selectedFilter in: the one to preselect; out:
  // the one chosen). By default SaveFileName, leaving selectedFilter as it was.
  virtual QString SaveFileNameFiltered(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter, QString* selectedFilter);
  // An existing folder; empty when the user cancels. By default cancelled.
  virtual QString ExistingDirectory(QWidget* parent, const QString& title, const QString& dir);
  // A colour; an invalid colour when the user cancels. By default cancelled.
  virtual QColor Color(QWidget* parent, const QColor& initial, const QString& title);
  // Runs a modal form and returns its result (QDialog::Accepted or Rejected). By default rejected
  // without showing it.
  virtual int Exec(QDialog* dialog);

  // The installed prompt (the default one when none was installed).
  static Prompt* Get();
  // Installs a prompt (not owned; null restores the default) and returns the one installed before.
  static Prompt* Install(Prompt* prompt);
};

// The interactive prompt: message boxes, the platform's file and colour dialogs, forms run modally.
class DialogPrompt : public Prompt
{
public:
  void Information(QWidget* parent, const QString& title, const QString& text) override;
  void Warning(QWidget* parent, const QString& title, const QString& text) override;
  QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) override;
  QString OpenFileName(QWidget* parent, const QString& title, const QString& dir,
                       const QString& filter) override;
  QString SaveFileName(QWidget* parent, const QString& title, const QString& dir,
                       const QString& filter) override;
  QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& dir,
                            const QString& filter) override;
  QString SaveFileNameFiltered(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter, QString* selectedFilter) override;
  QString ExistingDirectory(QWidget* parent, const QString& title, const QString& dir) override;
  QColor Color(QWidget* parent, const QColor& initial, const QString& title) override;
  int Exec(QDialog* dialog) override;
};
