/*
 * Answers each prompt at once, without showing anything: a line goes to the stream, and the caller
 * gets a fixed button, an empty choice or a rejected dialog. Installed() recovers the batch type
 * from the shared prompt, so its error flag can be read. Information and warnings set that flag;
 * questions and cancelled choosers leave it alone.
 */
#include "BatchPrompt.h"

#include <QDialog>

BatchPrompt::BatchPrompt(FILE* stream) : m_pStream(stream), m_bErrorReported(false) {}

BatchPrompt* BatchPrompt::Installed()
{
  return dynamic_cast<BatchPrompt*>(Prompt::Get());
}

void BatchPrompt::Write(const QString& line)
{
  // Passing the text through %s keeps percent signs in a message literal; the flush gets the line
  // out even if the run later ends abruptly.
  std::fprintf(m_pStream, "%s\n", line.toLocal8Bit().constData());
  std::fflush(m_pStream);
}

void BatchPrompt::Information(QWidget*, const QString&, const QString& text)
{
  Write(text);
  m_bErrorReported = true;
}

void BatchPrompt::Warning(QWidget*, const QString&, const QString& text)
{
  Write(text);
  m_bErrorReported = true;
}

QMessageBox::StandardButton BatchPrompt::Answer(QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
  // With Yes|No and default Yes the answer is Yes; with Save|Cancel and no default the loop finds
  // Cancel; with Ok alone and no default it is NoButton.
  if (defaultButton != QMessageBox::NoButton && buttons.testFlag(defaultButton))
    return defaultButton;
  for (QMessageBox::StandardButton escape :
       {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Close, QMessageBox::Ignore})
    if (buttons.testFlag(escape))
      return escape;
  return QMessageBox::NoButton;
}

QMessageBox::StandardButton BatchPrompt::Question(QWidget*, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
  // The two-argument arg() fills both places in one pass, so a "%2" inside the question's own text
  // stays as it is.
  Write(QStringLiteral("%1 (%2: answered without asking)").arg(text, title));
  return Answer(buttons, defaultButton);
}

QString BatchPrompt::OpenFileName(QWidget*, const QString& title, const QString&, const QString&)
{
  Write(QStringLiteral("%1: no file chosen in a batch run").arg(title));
  return QString();
}

QString BatchPrompt::SaveFileName(QWidget*, const QString& title, const QString&, const QString&)
{
  Write(QStringLiteral("%1: no file chosen in a batch run").arg(title));
  return QString();
}

QStringList BatchPrompt::OpenFileNames(QWidget*, const QString& title, const QString&, const QString&)
{
  Write(QStringLiteral("%1: no file chosen in a batch run").arg(title));
  return QStringList();
}

QString BatchPrompt::SaveFileNameFiltered(QWidget*, const QString& title, const QString&, const QString&,
                                          QString*)
{
  Write(QStringLiteral("%1: no file chosen in a batch run").arg(title));
  return QString();
}

QString BatchPrompt::ExistingDirectory(QWidget*, const QString& title, const QString&)
{
  Write(QStringLiteral("%1: no folder chosen in a batch run").arg(title));
  return QString();
}

// The invalid colour is what the colour combo boxes test for with isValid() to keep their present
// colour.
QColor BatchPrompt::Color(QWidget*, const QColor&, const QString& title)
{
  Write(QStringLiteral("%1: no colour chosen in a batch run").arg(title));
  return QColor();
}

int BatchPrompt::Exec(QDialog* dialog)
{
  Write(QStringLiteral("%1: cancelled in a batch run").arg(dialog ? dialog->windowTitle() : QString()));
  return QDialog::Rejected;
}
