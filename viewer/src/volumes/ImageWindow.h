#pragma once

#include "ROIUndoStore.h"

#include <QPointer>
#include <QWidget>

class ImageData;
class ImageDrawingBoard;
class ImageScrollArea;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QScrollArea;
class QSlider;
class QSplitter;
class QToolButton;
class ROI;
class SpinBoxSlider;
class TrackView;
class TrackWindow;

// The 2-D image panel of a main window: three slice boards (one per axis) in their scroll frames, each
// with a visibility box and a slice control under it, and a side panel with the image controls and the
// ROI tools (new-ROI menu, Move, Draw, Erase, Undo, Redo and the four shapes). It mirrors the 3-D view's
// slice state, hands the user's choices to the view and keeps the undo history of the current hand-drawn
// ROI's voxels (emptied whenever the view's current ROI changes). It must sit in its main window's widget
// tree when it is made, after the 3-D view.
class ImageWindow : public QWidget
{
  Q_OBJECT

public:
  explicit ImageWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~ImageWindow() override;

  // Fills the side panel; called once by the main window after its 3-D view exists.
  void CreateControls();
  void SaveSettings();
  void RestoreSettings();
  void SaveSplitterSetting();
  void RestoreSplitterSetting();

  ImageDrawingBoard* GetBoard(int axis) const { return axis >= 0 && axis < 3 ? m_board[axis] : nullptr; }
  ImageScrollArea* GetScrollArea(int axis) const
  {
    return axis >= 0 && axis < 3 ? m_scrollArea[axis] : nullptr;
  }
  SpinBoxSlider* GetSliceControl(int axis) const
  {
    return axis >= 0 && axis < 3 ? m_sliceControl[axis] : nullptr;
  }
  QCheckBox* GetVisibilityBox(int axis) const
  {
    return axis >= 0 && axis < 3 ? m_checkVisible[axis] : nullptr;
  }
  QComboBox* GetMapCombo() const { return m_comboMap; }
  QSlider* GetSliceOpacitySlider() const { return m_sliderSliceOpacity; }
  QSlider* GetOverlayOpacitySlider() const { return m_sliderOverlayOpacity; }
  QSplitter* GetSplitter() const { return m_splitter; }
  // The smallest width that shows the boards at their smallest and every control of the side panel.
  int GetWidthForControls() const;
  QAction* GetMoveAction() const { return m_actMove; }
  QAction* GetDrawAction() const { return m_actDraw; }
  QAction* GetEraseAction() const { return m_actErase; }
  QAction* GetUndoAction() const { return m_actUndo; }
  QAction* GetRedoAction() const { return m_actRedo; }
  QAction* GetRectAction() const { return m_actRect; }
  QAction* GetEllipseAction() const { return m_actEllipse; }
  QAction* GetFreeHandAction() const { return m_actFreeHand; }
  QAction* GetFillAction() const { return m_actFill; }
  QActionGroup* GetShapeGroup() const { return m_groupShapes; }
  const ROIUndoStore& GetUndoStore() const { return m_undoStore; }

signals:
  void ROIEdited(ROI* roi);
  void WidgetShown(bool shown);

public slots:
  void Initialize();
  void SetSliceOpacity(int value);
  void UpdateSliceOpacity(double opacity);
  void SetOverlayOpacity(int value);
  void UpdateOverlayOpacity(int value);
  void SetAlignment(bool vertical);
  void EnableControls(bool enable);
  void UpdateMapList(ImageData* current);
  void ROIUndo();
  void ROIRedo();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private slots:
  void SetSliceNumber(int value);
  void SetSliceVisibility(bool visible);
  void UpdateSliceNumber(int axis, int slice);
  void UpdateSliceVisibility(int axis, bool visible);
  void UpdateROIAction();
  void ValidateROIAction(ROI* roi);
  void AppendUndoBuffer(ROI* roi);
  void ClearUndoBuffer();

private:
  TrackWindow* View() const { return m_view; }
  void CreateActions();
  QToolButton* CreateToolButton(QAction* action, QWidget* parent);
  // Undo and Redo follow the history.
  void UpdateUndoActions();
  // Gives the side panel the width its controls ask for, as far as the boards can give way.
  void FitSidePanel();

  QPointer<TrackWindow> m_view;
  QGridLayout* m_layoutBoards = nullptr;
  ImageDrawingBoard* m_board[3] = {nullptr, nullptr, nullptr};
  SpinBoxSlider* m_sliceControl[3] = {nullptr, nullptr, nullptr};
  QCheckBox* m_checkVisible[3] = {nullptr, nullptr, nullptr};
  QHBoxLayout* m_layoutControl[3] = {nullptr, nullptr, nullptr};
  ImageScrollArea* m_scrollArea[3] = {nullptr, nullptr, nullptr};
  QScrollArea* m_scrollControls = nullptr;
  QWidget* m_widgetControls = nullptr;
  QComboBox* m_comboMap = nullptr;
  QSlider* m_sliderSliceOpacity = nullptr;
  QSlider* m_sliderOverlayOpacity = nullptr;
  QAction* m_actMove = nullptr;
  QAction* m_actDraw = nullptr;
  QAction* m_actErase = nullptr;
  QAction* m_actRect = nullptr;
  QAction* m_actEllipse = nullptr;
  QAction* m_actFreeHand = nullptr;
  QAction* m_actFill = nullptr;
  QAction* m_actRedo = nullptr;
  QAction* m_actUndo = nullptr;
  QActionGroup* m_groupShapes = nullptr;
  QPointer<QAction> m_actSmooth; // the 3-D view's slice interpolation
  int m_nDim[3] = {0, 0, 0};
  QSplitter* m_splitter = nullptr;
  bool m_bControlsCreated = false;
  ROIUndoStore m_undoStore;
};
