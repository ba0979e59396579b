/*
 * Sends the viewer's modal questions, file dialogs and forms to one replaceable object. Callers
 * reach it through Get, which falls back to a shared interactive prompt when none is installed.
 * The base class answers its optional calls either through a simpler call or as if the user had
 * cancelled, so a replacement has to supply only the pure virtual ones. The interactive class
 * hands each call to the matching Qt dialog and blocks until that closes.
 */
#include "Prompt.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>

namespace
{
// Null means that the default prompt is in use. The pointer is not owned, so an installed prompt
// must outlive its installation.
Prompt* g_installed = nullptr;

Prompt* DefaultPrompt()
{
  // Built on first use and kept until the program ends, so installing another prompt does not
  // invalidate this pointer.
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
  // Null when the default was active; passing the returned value back to Install restores the
  // earlier state either way, so installations can be nested.
  Prompt* previous = g_installed;
  g_installed = prompt;
  return previous;
}

void Prompt::Warning(QWidget* parent, const QString& title, const QString& text)
{
  Information(parent, title, text);
}

QStringList Prompt::OpenFileNames(QWidget* parent, const QString& title, const QString& dir,
                                  const QString& filter)
{
  const QString name = OpenFileName(parent, title, dir, filter);
  // A cancelled choice must give an empty list, not a list holding one empty name.
  return name.isEmpty() ? QStringList() : QStringList(name);
}

QString Prompt::SaveFileNameFiltered(QWidget* parent, const QString& title, const QString& dir,
                                     const QString& filter, QString*)
{
  return SaveFileName(parent, title, dir, filter);
}

QString Prompt::ExistingDirectory(QWidget*, const QString&, const QString&)
{
  return QString();
}

QColor Prompt::Color(QWidget*, const QColor&, const QString&)
{
  return QColor();
}

int Prompt::Exec(QDialog*)
{
  return QDialog::Rejected;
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

QStringList DialogPrompt::OpenFileNames(QWidget* parent, const QString& title, const QString& dir,
                                        const QString& filter)
{
  return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

QString DialogPrompt::SaveFileNameFiltered(QWidget* parent, const QString& title, const QString& dir,
                                           const QString& filter, QString* selectedFilter)
{
  return QFileDialog::getSaveFileName(parent, title, dir, filter, selectedFilter);
}

QString DialogPrompt::ExistingDirectory(QWidget* parent, const QString& title, const QString& dir)
{
  return QFileDialog::getExistingDirectory(parent, title, dir);
}

QColor DialogPrompt::Color(QWidget* parent, const QColor& initial, const QString& title)
{
  return QColorDialog::getColor(initial, parent, title);
}

int DialogPrompt::Exec(QDialog* dialog)
{
  // A null form counts as rejected, so callers take their cancel path.
  return dialog ? dialog->exec() : int(QDialog::Rejected);
}
