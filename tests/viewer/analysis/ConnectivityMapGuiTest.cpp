/*
 * Shows the connectivity dialog on screen and judges it by the pixels it paints. The fixture
 * computes a three-label map on the test's thread, attaches it to the segmentation and only then
 * gives that to the dialog, so the table opens on finished values. The tests grab the table's
 * viewport as an image, compare cell colours with the expected grey levels, and send clicks and
 * spin box changes through the real widgets.
 */
#include "DialogConnectivityMap.h"

#include "ConnectivityMapData.h"
#include "ConnectivityMapDelegate.h"
#include "LabelTrackFixtures.h"
#include "LoadThroughThread.h"
#include "ROIData.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QtTest/QTest>

#include <memory>

namespace
{
// Rendered images are kept for a look by eye in <build>/tests/artifacts.
void KeepImage(const QImage& image, const QString& name)
{
  // Relative to the test program's own folder, so the place does not depend on the working
  // directory. The checks read the image in memory, not the saved file.
  const QString folder = QCoreApplication::applicationDirPath() + "/../tests/artifacts";
  QDir().mkpath(folder);
  image.save(folder + "/" + name);
}

class ConnectivityMapGuiTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    LabelTrackPaths paths;
    ASSERT_TRUE(WriteLabelTrackFixture(m_dir.File("lt"), &paths));
    ASSERT_EQ(LoadTrackFile(m_doc, paths.tracks), 0);
    const int dim[3] = {m_doc.m_nDim[0], m_doc.m_nDim[1], m_doc.m_nDim[2]};
    m_seg = new Segmentation(dim, m_doc.m_fVoxelSize);
    ASSERT_TRUE(m_seg->Load(QString::fromStdString(paths.labels), QString::fromStdString(paths.table)));
    // The map as the dialog's worker computes it, here on this thread.
    auto* map = new ConnectivityMapData(m_seg);
    auto request = std::make_unique<ConnectivityMapData::Request>();
    request->groups.push_back(std::make_unique<TrackGroupData>(m_doc.m_tracks, m_doc.m_nNumberOfTracks, dim,
                                                               m_doc.m_fVoxelSize, -1, 0));
    request->roi = std::make_unique<ROIData>(dim, m_doc.m_fVoxelSize);
    map->Compute(std::move(request), &m_doc);
    m_seg->SetConnectivityMapData(map);

    m_dialog = std::make_unique<DialogConnectivityMap>();
    m_dialog->SetSegmentation(m_seg);
    m_dialog->show();
    // The window has to be exposed before cells are located, clicked or grabbed, since their
    // rectangles depend on the final layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_table = m_dialog->findChild<QTableView*>("tableViewConnectivity");
    ASSERT_NE(m_table, nullptr);
  }

  void TearDown() override
  {
    // The dialog goes before the segmentation it displays, and the flush at the end carries out
    // deletions that were only posted.
    m_dialog.reset();
    delete m_seg;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QImage Grab() const
  {
    // Lets pending layout and repaint events through first, so that the image shows the state
    // after the last change.
    QCoreApplication::processEvents();
    return m_table->viewport()->grab().toImage();
  }
  // The middle pixel of a cell.
  QColor Centre(const QImage& image, int row, int column) const
  {
    // visualRect is in viewport coordinates, and Grab takes the viewport, so the cell's centre can
    // be used directly as a pixel position.
    const QRect r = m_table->visualRect(m_table->model()->index(row, column));
    return image.pixelColor(r.center());
  }

  TempDir m_dir;
  TrackDoc m_doc;
  Segmentation* m_seg = nullptr;
  std::unique_ptr<DialogConnectivityMap> m_dialog;
  QTableView* m_table = nullptr;
};

TEST_F(ConnectivityMapGuiTest, CellsAreWhiteForTheStrongestPairBlackForNoneAndRedOutlinedWhenChosen)
{
  // The label lists' change selects the cell of the first label with itself.
  auto* list1 = m_dialog->findChild<QComboBox*>("comboBoxLabel1");
  auto* list2 = m_dialog->findChild<QComboBox*>("comboBoxLabel2");
  ASSERT_EQ(list1->count(), 3);
  EXPECT_EQ(list1->itemText(1), "2 Middle");
  // Each entry carries its label number as data, which is one above its index here: index 2 holds
  // label 3.
  EXPECT_EQ(list1->itemData(2).toInt(), 3);
  QImage image = Grab();
  KeepImage(image, "connectivity_map.png");
  EXPECT_EQ(Centre(image, 0, 1), QColor(255, 255, 255)) << "Left-Middle, the strongest pair";
  EXPECT_EQ(Centre(image, 2, 0), QColor(0, 0, 0)) << "no track joins Left and Right";
  EXPECT_EQ(Centre(image, 1, 1), QColor(0, 0, 0)) << "the diagonal";
  // Middle-Right is 2.5 against a maximum of 6: 2.5 x 255 / 6 = 106.25, truncated.
  EXPECT_EQ(Centre(image, 1, 2), QColor(106, 106, 106));

  // A click on the Middle-Right cell: outlined in red, the lists follow, the value is shown rounded.
  QList<QVariant> clicked;
  QObject::connect(m_dialog.get(), &DialogConnectivityMap::ConnectivityElementClicked,
                   [&clicked](Segmentation*, int column, int row) {
                     clicked = {column, row};
                   });
  // Row 1 is Middle and column 2 is Right, an off-diagonal cell, so swapped rows and columns would
  // show in the checks below.
  const QRect cell = m_table->visualRect(m_table->model()->index(1, 2));
  QTest::mouseClick(m_table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  image = Grab();
  KeepImage(image, "connectivity_map_selected.png");
  // The outline is sampled on the left edge at half height; the centre must keep its grey, as the
  // selection may not paint over the value.
  EXPECT_EQ(image.pixelColor(cell.topLeft() + QPoint(0, cell.height() / 2)), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(cell.center()), QColor(106, 106, 106));
  // The first list follows the column and the second the row.
  EXPECT_EQ(list1->currentIndex(), 2);
  EXPECT_EQ(list2->currentIndex(), 1);
  EXPECT_EQ(m_dialog->findChild<QLabel*>("labelMapValue")->text(), "3") << "2.5 rounds up";
  // The signal reports label numbers, not indices, with the column first: column 2 is label 3 and
  // row 1 is label 2.
  EXPECT_EQ(clicked, (QList<QVariant>{3, 2}));
}

TEST_F(ConnectivityMapGuiTest, PixelSizeFiveLaysTheCellsOutAtFivePixels)
{
  m_dialog->findChild<QSpinBox*>("spinBoxGridSize")->setValue(5);
  // Gives the view a chance to apply the new cell size before its widths and heights are read.
  QCoreApplication::processEvents();
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_EQ(m_table->columnWidth(k), 5);
    EXPECT_EQ(m_table->rowHeight(k), 5);
  }
  // Three cells of 5 pixels span x = 0 to 14, and y = 2 is the middle of the first row. Checking
  // every pixel also shows that no grid line or gap lies between the cells.
  const QImage image = Grab();
  KeepImage(image, "connectivity_map_5px.png");
  // Row 0: black, white, black, five pixels each.
  for (int x = 0; x < 15; ++x)
    EXPECT_EQ(image.pixelColor(x, 2), x >= 5 && x < 10 ? QColor(255, 255, 255) : QColor(0, 0, 0)) << x;
}
} // namespace
