#pragma once

#include "Prompt.h"

#include <cstdio>

// The prompt of a run that nobody watches (a command-line capture): every message goes to a stream
// (standard error), questions take their default button (else the escape button), dialogs and forms
// are cancelled. A message means something went wrong, so it is recorded for the run's exit code.
class BatchPrompt : public Prompt
{
public:
  explicit BatchPrompt(FILE* stream = stderr);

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

  // Whether a message was written since construction.
  bool ErrorReported() const { return m_bErrorReported; }
  // The installed prompt when it is a batch prompt, else null.
  static BatchPrompt* Installed();
  // The button a question without a person gets: the default when it is offered, else the escape
  // button (Cancel, then No, Abort, Close, Ignore), else NoButton.
  static QMessageBox::StandardButton Answer(QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);

private:
  void Write(const QString& line);

  FILE* m_pStream;
  bool m_bErrorReported;
};
