#pragma once

#include "Prompt.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A prompt that answers from a script and records every question, for as long as it lives.
class ScriptedPrompt : public Prompt
{
public:
  struct Record
  {
    QString kind; // "information", "question", "open", "openfiles", "save", "folder", "color", "dialog"
    QString title;
    QString text; // the message, or the filter of a file dialog
    QString dir;  // the start folder of a file dialog
  };

  ScriptedPrompt() { m_previous = Prompt::Install(this); }
  ~ScriptedPrompt() override { Prompt::Install(m_previous); }

  void Information(QWidget*, const QString& title, const QString& text) override
  {
    asked.append({"information", title, text, QString()});
  }
  QMessageBox::StandardButton Question(QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) override
  {
    asked.append({"question", title, text, QString()});
    return questionAnswer;
  }
  QString OpenFileName(QWidget*, const QString& title, const QString& dir, const QString& filter) override
  {
    asked.append({"open", title, filter, dir});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  }
  QString SaveFileName(QWidget*, const QString& title, const QString& dir, const QString& filter) override
  {
    asked.append({"save", title, filter, dir});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  }

  QStringList OpenFileNames(QWidget*, const QString& title, const QString& dir, const QString& filter) override
  {
    asked.append({"openfiles", title, filter, dir});
    return fileListAnswers.isEmpty() ? QStringList() : fileListAnswers.takeFirst();
  }
  QString SaveFileNameFiltered(QWidget*, const QString& title, const QString& dir, const QString& filter,
                               QString* selectedFilter) override
  {
    asked.append({"save", title, filter, dir});
    if (selectedFilter && !selectedFilterAnswer.isEmpty())
      *selectedFilter = selectedFilterAnswer;
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  }
  QString ExistingDirectory(QWidget*, const QString& title, const QString& dir) override
  {
    asked.append({"folder", title, QString(), dir});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  }
  QColor Color(QWidget*, const QColor& initial, const QString& title) override
  {
    asked.append({"color", title, initial.name(), QString()});
    return colorAnswer;
  }
  int Exec(QDialog* dialog) override
  {
    asked.append({"dialog", dialog ? dialog->windowTitle() : QString(), QString(), QString()});
    return dialogHandler ? dialogHandler(dialog) : int(QDialog::Rejected);
  }

  QList<Record> Of(const QString& kind) const
  {
    QList<Record> out;
    for (const Record& r : asked)
      if (r.kind == kind)
        out << r;
    return out;
  }

  QList<Record> asked;
  QStringList fileAnswers; // the answers of the file dialogs, in order; empty: cancelled
  QList<QStringList> fileListAnswers; // the answers of multi-file dialogs, in order
  QString selectedFilterAnswer;       // the filter a save dialog reports as chosen; empty: unchanged
  QMessageBox::StandardButton questionAnswer = QMessageBox::No;
  QColor colorAnswer; // invalid: cancelled
  // Fills in and answers a modal form (QDialog::Accepted or Rejected); none: rejected.
  std::function<int(QDialog*)> dialogHandler;

private:
  Prompt* m_previous = nullptr;
};
