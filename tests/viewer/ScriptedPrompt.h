#pragma once

#include "Prompt.h"

#include <QList>
#include <QString>
#include <QStringList>

// A prompt that answers from a script and records every question, for as long as it lives.
class ScriptedPrompt : public Prompt
{
public:
  struct Record
  {
    QString kind; // "information", "question", "open", "save"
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
  QMessageBox::StandardButton questionAnswer = QMessageBox::No;

private:
  Prompt* m_previous = nullptr;
};
