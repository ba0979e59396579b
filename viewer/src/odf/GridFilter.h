#pragma once

#include <QList>
#include <QObject>

class GridElement;
class GridGroup;

// Decides, one element at a time, whether an element of a grid group is shown. The group runs its
// enabled filters in order and hides an element at the first one that rejects it. Every setter that
// changes a value emits Modified(), which the owning group turns into a re-filtering request.
class GridFilter : public QObject
{
  Q_OBJECT

public:
  enum
  {
    GridFilterTypeLength = 0,
    GridFilterTypeSlice = 1,
    GridFilterTypeROI = 2,
  };
  enum
  {
    TestModeAnyPart = 0,
    TestModeSeedPoint = 1,
    TestModeNoPart = 2,
  };

  GridFilter(double low, double high);
  // The base part of a copy: thresholds and enabled flag; an identifier of its own.
  explicit GridFilter(const GridFilter* other);
  ~GridFilter() override;

  virtual void SetThreshold(double low, double high);
  virtual void SetThreshold(const double* th);
  virtual int GetType() const = 0;
  // True when the element passes.
  virtual bool Test(GridGroup* group, GridElement* element, long index) = 0;

  // Tests one element of the group unless an earlier filter hid it; true when this call hid it.
  bool Run(GridGroup* group, GridElement* element, long index);

  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_bEnabled; }
  double GetLowThreshold() const { return m_dLowThreshold; }
  double GetHighThreshold() const { return m_dHighThreshold; }
  int GetID() const { return m_nID; }

  // Identifiers of every grid filter alive (unique among them).
  static QList<int> m_nExistingIDs;

signals:
  void Modified();

protected:
  void AssignID();

  double m_dLowThreshold = 0;
  double m_dHighThreshold = 0;
  bool m_bEnabled = true;
  int m_nID = 0;
};
