#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Every modal question, message box and file dialog of the viewer goes through the one installed
// Prompt, so that a test can install a scripted one that records what was asked and never
// blocks. The default shows QMessageBox and QFileDialog.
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

  // The installed prompt (the default one when none was installed).
  static Prompt* Get();
  // Installs a prompt (not owned; null restores the default) and returns the one installed before.
  static Prompt* Install(Prompt* prompt);
};

// The interactive prompt: message boxes and the platform's file dialogs.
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
};
