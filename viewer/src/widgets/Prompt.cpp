#include "Prompt.h"

#include <QFileDialog>

namespace
{
Prompt* g_installed = nullptr;

Prompt* DefaultPrompt()
{
  static DialogPrompt prompt;
  return &prompt;
}
} // namespace

Prompt::~Prompt() = default;

Prompt* Prompt::Get()
{
  return g_installed ? g_installed : DefaultPrompt();
}

Prompt* Prompt::Install(Prompt* prompt)
{
  Prompt* previous = g_installed;
  g_installed = prompt;
  return previous;
}

void Prompt::Warning(QWidget* parent, const QString& title, const QString& text)
{
  Information(parent, title, text);
}

void DialogPrompt::Warning(QWidget* parent, const QString& title, const QString& text)
{
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void DialogPrompt::Information(QWidget* parent, const QString& title, const QString& text)
{
  QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton DialogPrompt::Question(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
  return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

QString DialogPrompt::OpenFileName(QWidget* parent, const QString& title, const QString& dir,
                                   const QString& filter)
{
  return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString DialogPrompt::SaveFileName(QWidget* parent, const QString& title, const QString& dir,
                                   const QString& filter)
{
  return QFileDialog::getSaveFileName(parent, title, dir, filter);
}
