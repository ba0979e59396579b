#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QSplitter;

// The column of docks beside the 3-D view: the overview and the property dock stacked in one
// splitter. Normally part of its main window; in single-panel mode a small window of its own.
class ControlPanel : public QWidget
{
  Q_OBJECT

public:
  explicit ControlPanel(QWidget* parent = nullptr);
  ~ControlPanel() override;

  // Appends the widget to the splitter; a widget already added is ignored.
  void AddWidget(QWidget* widget);
  QSplitter* GetSplitter() const { return m_splitter; }

  // Size, position (default (0, 40)) and splitter of a floating panel.
  void RestoreSettings();
  void SaveSettings();
  void RestoreSplitterSetting();
  void SaveSplitterSetting();

signals:
  void WidgetShown(bool shown);
  void GeometryChanged();
  void SplitterMoved(int pos, int index);

protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

private:
  QSplitter* m_splitter;
  QList<QPointer<QWidget>> m_listWidgets;
};
