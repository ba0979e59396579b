// Two windows of this process, linked, on one track file in RAS, LAS, LPI or PIR order (LPS the control):
// every ROI the sender makes sits on the receiver's grid where it sits on the sender's, voxel for voxel. An
// ROI from an image is taken in the track file's own voxel order on both sides (the file is read on its own
// grid, whose dimensions differ from the LPS grid's when the order permutes axes), and the receiver's "Save
// All..." writes it back onto the image's voxels.

#include "../app/ShellTestSupport.h"
#include "NetworkTestSupport.h"

#include "NetworkConnectDialog.h"
#include "NetworkConnector.h"
#include "NetworkNode.h"
#include "ROI.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using Voxel = std::array<int, 3>;
using VoxelSet = std::set<Voxel>;

// The track file's grid in its own voxel order: not a cube, no two sides alike.
constexpr int kDims[3] = {7, 5, 4};
constexpr float kVoxelSize[3] = {1.0f, 1.5f, 2.0f};

// The image, in the track file's order: a few voxels in one corner and two far from it, of values 1 to 3,
// so that a mirror along any axis and a threshold both show.
const std::map<Voxel, float>& ImageVoxels()
{
  static const std::map<Voxel, float> voxels{{{0, 0, 0}, 1}, {{1, 0, 0}, 2}, {{2, 0, 0}, 3}, {{0, 1, 0}, 2},
                                             {{0, 0, 1}, 1}, {{5, 3, 2}, 3}, {{6, 4, 3}, 2}};
  return voxels;
}

// Where a voxel of a volume stored in `order` lies on the LPS grid: each LPS axis takes the stored axis
// of its letter pair, counted from the far end when the letters differ.
Voxel ToLPS(const char* order, const Voxel& v)
{
  static const char kLPS[] = "LPS", kOpposite[] = "RAI";
  Voxel out{-1, -1, -1};
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < 3; ++j)
    {
      if (order[j] == kLPS[a])
        out[a] = v[j];
      else if (order[j] == kOpposite[a])
        out[a] = kDims[j] - 1 - v[j];
    }
  return out;
}

// The image voxels whose value lies in [low, high], on the LPS grid.
VoxelSet ExpectedVoxels(const char* order, float low, float high)
{
  VoxelSet out;
  for (const auto& [voxel, value] : ImageVoxels())
    if (low <= value && value <= high)
      out.insert(ToLPS(order, voxel));
  return out;
}

// The grid voxels the ROI marks: its mask voxels moved by its offset.
VoxelSet Marked(const ROI* roi)
{
  std::vector<float> mask(size_t(roi->GetVoxelCountOfGrid()));
  int offset[3] = {0, 0, 0}, count = 0;
  roi->GetVolumeMask(mask.data(), offset, &count);
  VoxelSet out;
  const int* d = roi->m_nDim;
  for (int z = 0; z < d[2]; ++z)
    for (int y = 0; y < d[1]; ++y)
      for (int x = 0; x < d[0]; ++x)
        if (mask[size_t((z * d[1] + y) * d[0] + x)] > 0)
          out.insert({x + offset[0], y + offset[1], z + offset[2]});
  return out;
}

std::string Text(const VoxelSet& voxels)
{
  std::string s;
  for (const Voxel& v : voxels)
    s += "(" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + ")";
  return s;
}

// Centre voxel, radius factor and normal of a sphere or disk.
std::string Placement(const ROI* roi)
{
  return QString("(%1,%2,%3) r%4 n(%5,%6,%7)")
      .arg(roi->m_nCenter[0] + roi->m_nOffset[0])
      .arg(roi->m_nCenter[1] + roi->m_nOffset[1])
      .arg(roi->m_nCenter[2] + roi->m_nOffset[2])
      .arg(roi->m_dRadius)
      .arg(roi->m_dNormal[0])
      .arg(roi->m_dNormal[1])
      .arg(roi->m_dNormal[2])
      .toStdString();
}

// The voxel-to-RAS matrix of a grid stored in `order`: each axis runs along its letter's direction.
mat44 VoxelToRas(const char* order)
{
  mat44 m;
  std::memset(&m, 0, sizeof(m));
  for (int j = 0; j < 3; ++j)
  {
    const char* p = std::strchr("RLAPSI", order[j]);
    const int row = int(p - "RLAPSI") / 2;
    const float sign = (int(p - "RLAPSI") % 2) ? -1.f : 1.f;
    m.m[row][j] = sign * kVoxelSize[j];
  }
  m.m[3][3] = 1;
  return m;
}

class NetworkROIPlacement : public ShellTest, public ::testing::WithParamInterface<const char*>
{
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    QSettings().setValue("NetworkSetting/LocaPort", int(FreePort()));
    receiver = FirstWindow();
    sender = NextWindow(receiver);
  }

  // The track file and the image beside it, both in the order under test.
  void WriteData(const char* order)
  {
    FixtureTrack t;
    t.points = {0.5f, 0.75f, 1.0f, 3.5f, 3.75f, 3.0f, 6.5f, 6.75f, 7.0f};
    ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"),
                               MakeTrackHeader(kDims[0], kDims[1], kDims[2], kVoxelSize[0], kVoxelSize[1],
                                               kVoxelSize[2], 0, 0, order),
                               {t, t}));
    VolumeFixtureSpec spec;
    spec.datatype = DT_FLOAT32;
    spec.dims = {kDims[0], kDims[1], kDims[2]};
    spec.pixdim = {kVoxelSize[0], kVoxelSize[1], kVoxelSize[2]};
    spec.SetQform(VoxelToRas(order));
    std::vector<double> values(spec.VoxelCount(), 0.0);
    for (const auto& [v, value] : ImageVoxels())
      values[size_t((v[2] * kDims[1] + v[1]) * kDims[0] + v[0])] = value;
    image = Q(WriteVolumeFixture(dir.File("mask"), VolumeForm::Nii, spec, values));
    ASSERT_FALSE(image.isEmpty());
  }

  // The sender calls the receiver, which listens; the receiver's user accepts.
  void Link()
  {
    ASSERT_TRUE(Load(receiver, Q(dir.File("tracks.trk"))));
    ASSERT_TRUE(Load(sender, Q(dir.File("tracks.trk"))));
    Entry(Menu(receiver, "Networking"), "&Allow Incoming Connection")->trigger();
    ASSERT_TRUE(receiver->GetNetworkConnector()->IsServerUp());
    const quint16 port = receiver->GetNetworkConnector()->GetLocalPort();
    prompt.dialogHandler = [port](QDialog* dialog)
    {
      if (auto* connect = qobject_cast<NetworkConnectDialog*>(dialog))
      {
        connect->findChild<QComboBox*>()->setEditText("127.0.0.1");
        connect->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)
            .at(0)
            ->setText(QString::number(port));
        connect->OnOK();
        return connect->result();
      }
      if (auto* box = qobject_cast<QMessageBox*>(dialog))
        for (QAbstractButton* b : box->buttons())
          if (b->text() == "Accept")
          {
            b->click();
            return box->result();
          }
      return int(QDialog::Rejected);
    };
    Entry(Menu(sender, "Networking"), "&New Connection...")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return sender->GetNetworkConnector()->IsConnected() &&
                 receiver->GetNetworkConnector()->IsConnected();
        }));
    intoReceiver = std::make_unique<QSignalSpy>(receiver->GetNetworkConnector()->GetNodes()[0],
                                                &NetworkNode::DataReceived);
  }

  // Everything the sender sent so far has been applied by the receiver: a message sent last has arrived.
  void Settle()
  {
    const QString marker = QString("settled %1").arg(++markers);
    sender->GetNetworkConnector()->SendMessage2(marker, 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
          for (const QList<QVariant>& args : *intoReceiver)
            if (args.at(0).toMap().value("Text").toString() == marker)
              return true;
          return false;
        }));
  }

  // The receiver's copy of the sender's ROI, or null.
  ROI* Copy(const ROI* roi) const { return receiver->GetTrackWindow()->GetROI(roi->GetID()); }

  // Makes an ROI from the sender's ROI menu; the new current ROI.
  ROI* FromMenu(const QString& entry)
  {
    Entry(Menu(sender, "ROI"), entry)->trigger();
    return sender->GetTrackWindow()->GetCurrentROI();
  }

  MainWindow* receiver = nullptr;
  MainWindow* sender = nullptr;
  QString image;
  std::unique_ptr<QSignalSpy> intoReceiver;
  int markers = 0;
};

TEST_P(NetworkROIPlacement, APeersROIsLieOnTheSendersVoxels)
{
  const char* order = GetParam();
  WriteData(order);
  if (HasFatalFailure())
    return;
  Link();
  if (HasFatalFailure())
    return;
  TrackView* view = sender->GetTrackWindow();

  {
    SCOPED_TRACE("an ROI from an image");
    prompt.fileListAnswers = {QStringList{image}};
    ROI* roi = FromMenu("&New ROI From Nifti/Analyze Image...");
    ASSERT_TRUE(roi && roi->GetType() == ROITypeFromImage);
    Settle();
    ROI* copy = Copy(roi);
    ASSERT_NE(copy, nullptr);
    const VoxelSet expected = ExpectedVoxels(order, 0.5f, 1e10f);
    EXPECT_EQ(Text(Marked(roi)), Text(expected));
    EXPECT_EQ(Text(Marked(copy)), Text(expected));

    // The receiver's "Save All..." writes the mask in the track file's order, on the image's voxels.
    TempDir saved;
    prompt.fileAnswers = QStringList{Q(saved.Path())};
    Entry(Menu(receiver, "ROI"), "Save All...")->trigger();
    nifti_1_header header;
    const std::vector<float> written =
        ReadFloats(saved.File(copy->GetName().toStdString() + ".nii"), &header);
    ASSERT_EQ(written.size(), size_t(kDims[0] * kDims[1] * kDims[2]));
    EXPECT_EQ(std::vector<int>(header.dim + 1, header.dim + 4), std::vector<int>(kDims, kDims + 3));
    VoxelSet writtenVoxels, imageVoxels;
    for (int z = 0; z < kDims[2]; ++z)
      for (int y = 0; y < kDims[1]; ++y)
        for (int x = 0; x < kDims[0]; ++x)
          if (written[size_t((z * kDims[1] + y) * kDims[0] + x)] > 0)
            writtenVoxels.insert({x, y, z});
    for (const auto& voxel : ImageVoxels())
      imageVoxels.insert(voxel.first);
    EXPECT_EQ(Text(writtenVoxels), Text(imageVoxels));

    // A new window on the image's values, then a move: the same voxels leave on both sides.
    view->SetROIThreshold(1.5, 3.0, roi);
    Settle();
    EXPECT_EQ(Text(Marked(roi)), Text(ExpectedVoxels(order, 1.5f, 3.0f)));
    EXPECT_EQ(Text(Marked(copy)), Text(Marked(roi)));
    int centre[3] = {roi->m_nCenter[0] + roi->m_nOffset[0] + 1, roi->m_nCenter[1] + roi->m_nOffset[1],
                     roi->m_nCenter[2] + roi->m_nOffset[2] + 1};
    view->SetROICenter(centre, roi);
    Settle();
    EXPECT_EQ(Text(Marked(copy)), Text(Marked(roi)));

    // "Dilate" turns it into a drawing of other voxels, on both sides.
    const VoxelSet before = Marked(roi);
    Entry(Menu(sender, "ROI"), "Dilate")->trigger();
    Settle();
    EXPECT_NE(Text(Marked(roi)), Text(before));
    EXPECT_EQ(roi->GetType(), ROITypeHandDraw);
    EXPECT_EQ(copy->GetType(), ROITypeHandDraw);
    EXPECT_EQ(Text(Marked(copy)), Text(Marked(roi)));
  }

  {
    SCOPED_TRACE("a drawing");
    ROI* roi = FromMenu("New &Hand-draw");
    ASSERT_TRUE(roi && roi->GetType() == ROITypeHandDraw);
    for (const Voxel& v : {Voxel{0, 0, 0}, Voxel{1, 0, 0}, Voxel{0, 1, 0}, Voxel{0, 0, 1}})
      roi->AddVoxel(v[0], v[1], v[2]);
    view->UpdateEditedROI(roi);
    Settle();
    ASSERT_NE(Copy(roi), nullptr);
    EXPECT_EQ(Marked(roi).size(), 4u);
    EXPECT_EQ(Text(Marked(Copy(roi))), Text(Marked(roi)));
  }

  {
    SCOPED_TRACE("a sphere and a disk away from the centre");
    int voxel[3] = {1, 1, 1};
    ROI* sphere = FromMenu("New &Sphere");
    ASSERT_TRUE(sphere && sphere->GetType() == ROITypeSphere);
    view->SetROICenter(voxel, sphere);
    ROI* disk = FromMenu("New &Disk");
    ASSERT_TRUE(disk && disk->GetType() == ROITypeDisk);
    view->SetROICenter(voxel, disk);
    double normal[3] = {0.2, 0.5, 1.0};
    view->SetROINormal(normal, disk);
    Settle();
    for (ROI* roi : {sphere, disk})
    {
      ROI* copy = Copy(roi);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(Placement(copy), Placement(roi));
    }
    EXPECT_EQ(Placement(disk), "(1,1,1) r2 n(0.2,0.5,1)");
  }
}

// LPS is the control; PIR permutes the axes, so the image's own grid is not the LPS grid.
INSTANTIATE_TEST_SUITE_P(VoxelOrders, NetworkROIPlacement,
                         ::testing::Values("RAS", "LAS", "LPI", "LPS", "PIR"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });
} // namespace
