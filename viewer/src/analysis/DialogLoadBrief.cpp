/*
 * Fills a text editor from a chosen file or by typing and leaves the text there for the caller to
 * fetch after acceptance. Loading replaces the whole text, and decoding picks the encoding from
 * the bytes themselves.
 */
#include "DialogLoadBrief.h"

#include "MainWindow.h"
#include "Prompt.h"
#include "ui_DialogLoadBrief.h"

#include <QFile>
#include <QTextCodec>

DialogLoadBrief::DialogLoadBrief(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_DialogLoadBrief>())
{
  ui->setupUi(this);
  connect(ui->pushButtonLoad, &QPushButton::clicked, this, &DialogLoadBrief::OnButtonLoad);
  connect(ui->pushButtonApply, &QPushButton::clicked, this, &DialogLoadBrief::OnButtonApply);
}

DialogLoadBrief::~DialogLoadBrief() = default;

QString DialogLoadBrief::GetBriefString() const
{
  return ui->textEdit->toPlainText().trimmed();
}

QString DialogLoadBrief::DecodeBrief(const QByteArray& bytes)
{
  const int zero = bytes.indexOf('\0');
  const QByteArray text = zero < 0 ? bytes : bytes.left(zero);
  QTextCodec::ConverterState state;
  const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(text.constData(), text.size(), &state);
  // Invalid characters reveal bytes that cannot be UTF-8, remaining ones a sequence cut off at the
  // end. "caf" followed by the single byte 0xE9 fails this test and is read as Latin-1, giving
  // "café".
  if (state.invalidChars == 0 && state.remainingChars == 0)
    return utf8;
  return QString::fromLatin1(text);
}

bool DialogLoadBrief::LoadBriefFile(const QString& path)
{
  // Text mode turns CRLF line ends into plain newlines before decoding. The editor is touched only
  // after the file has opened.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return false;
  ui->textEdit->setPlainText(DecodeBrief(file.readAll()));
  return true;
}

void DialogLoadBrief::OnButtonLoad()
{
  MainWindow* window = MainWindow::GetMainWindow(this);
  const QString name = Prompt::Get()->OpenFileName(
      this, tr("Open Text File"), window ? window->GetLastDir() : QString(), tr("Text files (*.*)"));
  // A file that cannot be read leaves the editor as it is, silently.
  if (!name.isEmpty())
    LoadBriefFile(name);
}

void DialogLoadBrief::OnButtonApply()
{
  accept();
}
