/*
 * Drives a real, shown RenderWindow and looks at what comes out of it: saved files, pixels on the
 * screen, VTK events and picked objects. The fixture puts one lit red sphere into the scene and
 * waits until the window is exposed before it sets the camera and renders, as the tests rely on
 * that first picture. Input is made of synthetic Qt events delivered to the window, while
 * observers on its interactor record what is passed on to VTK. The tests need a platform on which
 * a window can be shown and OpenGL works.
 */
#include "RenderWindow.h"
#include "TempDir.h"
#include "VelumineInteractor.h"
#include "VtkObserver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QMouseEvent>
#include <QTest>

#include <vtkActor.h>
#include <vtkBMPReader.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkImageReader2.h>
#include <vtkJPEGReader.h>
#include <vtkNew.h>
#include <vtkObject.h>
#include <vtkPNGReader.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkTIFFReader.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The two differ so that an image saved with width and height swapped fails the size checks.
const int kWidth = 240;
const int kHeight = 180;

// Deriving from RenderWindow gives the tests access to its renderer, which they need to add an
// actor and reset the camera.
class ProbeRenderWindow : public RenderWindow
{
public:
  vtkRenderer* MainRenderer() { return m_renderer; }
};

// A shown render window with a red sphere filling the middle of a black, non-square view.
class RenderWindowGui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    sphere->SetThetaResolution(32);
    sphere->SetPhiResolution(32);
    mapper->SetInputConnection(sphere->GetOutputPort());
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(1, 0, 0);
    window = std::make_unique<ProbeRenderWindow>();
    window->MainRenderer()->AddActor(actor);
    window->resize(kWidth, kHeight);
    window->show();
    // Rendering needs a window that is really on the screen. If it never appears, the fatal check
    // in SetUp keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Fits the view to the sphere, which must already be in the scene. This puts it in the middle
    // of the picture and leaves the corners black, as the pixel and picking tests expect.
    window->MainRenderer()->ResetCamera();
    window->Render();
  }

  // Left at VTK's defaults, a radius of 0.5 around the origin; the picking test depends on both.
  vtkNew<vtkSphereSource> sphere;
  vtkNew<vtkPolyDataMapper> mapper;
  vtkNew<vtkActor> actor;
  std::unique_ptr<ProbeRenderWindow> window;
  TempDir dir;
};

// Lighting darkens the red, so the limits ask for a clear dominance of red and not for pure 255,
// 0, 0.
bool IsRed(const unsigned char* rgb)
{
  return rgb[0] > 100 && rgb[1] < 40 && rgb[2] < 40;
}
bool IsBlack(const unsigned char* rgb)
{
  return rgb[0] < 10 && rgb[1] < 10 && rgb[2] < 10;
}

// Returning a smart pointer keeps the image alive after its reader is gone. The format test needs
// that, as its reader is a temporary that ends with the call.
vtkSmartPointer<vtkImageData> ReadImage(vtkImageReader2* reader, const std::string& path)
{
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

// The image operator's line of a PostScript image: "width height 8".
bool PostScriptImageSize(const std::string& text, int& width, int& height)
{
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
  {
    int bits = 0;
    char rest = 0;
    // The trailing %c catches anything after the third number: "240 180 8" converts 3 items, "240
    // 180 8 x" converts 4 and is passed over. Lines that don't qualify may still overwrite width
    // and height, so these count only when the result is true.
    if (std::sscanf(line.c_str(), "%d %d %d %c", &width, &height, &bits, &rest) == 3 && bits == 8)
      return true;
  }
  return false;
}

} // namespace

TEST_F(RenderWindowGui, SaveImageWritesEachFormatAtTheMagnification)
{
  struct Case
  {
    const char* name;                                         // as given to SaveImage
    const char* file;                                         // as written
    std::string magic;                                        // leading bytes
    // A function instead of a reader, so that each run gets a new one with nothing left from the
    // file before.
    std::function<vtkSmartPointer<vtkImageReader2>()> reader; // null: PostScript
  };
  // An unknown or missing extension gets .png appended, so view.tga becomes view.tga.png. Known
  // ones are matched in any case and the name is kept as given. The TIFF mark is built with its
  // length, 4, because it ends in a zero byte at which a plain literal would be cut.
  const std::vector<Case> cases = {
      {"view.png", "view.png", "\x89PNG", [] { return vtkSmartPointer<vtkPNGReader>::New(); }},
      {"view", "view.png", "\x89PNG", [] { return vtkSmartPointer<vtkPNGReader>::New(); }},
      {"view.tga", "view.tga.png", "\x89PNG", [] { return vtkSmartPointer<vtkPNGReader>::New(); }},
      {"VIEW.JPG", "VIEW.JPG", "\xFF\xD8\xFF", [] { return vtkSmartPointer<vtkJPEGReader>::New(); }},
      {"view.jpeg", "view.jpeg", "\xFF\xD8\xFF", [] { return vtkSmartPointer<vtkJPEGReader>::New(); }},
      {"view.bmp", "view.bmp", "BM", [] { return vtkSmartPointer<vtkBMPReader>::New(); }},
      {"view.Tif", "view.Tif", std::string("II*\0", 4), [] { return vtkSmartPointer<vtkTIFFReader>::New(); }},
      {"view.tiff", "view.tiff", std::string("II*\0", 4),
       [] { return vtkSmartPointer<vtkTIFFReader>::New(); }},
      {"view.ps", "view.ps", "%!PS", nullptr},
  };
  for (int magnification : {1, 2})
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(magnification));
      // A new folder for each run: several cases write view.png, and a file left by an earlier one
      // could hide that nothing was written.
      TempDir out;
      ASSERT_TRUE(window->SaveImage(QString::fromStdString(out.File(c.name)), false, magnification));
      const std::string bytes = ReadWholeFile(out.File(c.file));
      ASSERT_GE(bytes.size(), c.magic.size());
      EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
      if (c.reader)
      {
        vtkSmartPointer<vtkImageData> image = ReadImage(c.reader(), out.File(c.file));
        // At magnification 2 the 240 x 180 view gives 480 x 360 pixels.
        EXPECT_EQ(image->GetDimensions()[0], kWidth * magnification);
        EXPECT_EQ(image->GetDimensions()[1], kHeight * magnification);
      }
      else
      {
        int width = 0, height = 0;
        ASSERT_TRUE(PostScriptImageSize(bytes, width, height));
        EXPECT_EQ(width, kWidth * magnification);
        EXPECT_EQ(height, kHeight * magnification);
      }
    }
}

TEST_F(RenderWindowGui, RenderedSphereShowsInTheSavedImage)
{
  const std::string path = dir.File("sphere.png");
  ASSERT_TRUE(window->SaveImage(QString::fromStdString(path), false, 2));
  vtkNew<vtkPNGReader> reader;
  vtkSmartPointer<vtkImageData> image = ReadImage(reader, path);
  ASSERT_EQ(image->GetDimensions()[0], 2 * kWidth);
  // Points at the first colour byte of a pixel. VTK counts rows from the bottom and QImage from
  // the top, which makes no difference here, as only the centre and the corners are probed.
  auto at = [&](int x, int y) { return static_cast<const unsigned char*>(image->GetScalarPointer(x, y, 0)); };
  // In the doubled image of 480 x 360 the centre is at (240, 180), which is the window's own width
  // and height.
  EXPECT_TRUE(IsRed(at(kWidth, kHeight))) << "the middle is the sphere";
  EXPECT_TRUE(IsBlack(at(5, 5)));
  EXPECT_TRUE(IsBlack(at(2 * kWidth - 5, 2 * kHeight - 5)));
  // The on-screen picture shows it as well.
  const QImage screen = window->grabFramebuffer();
  // Holds for a device pixel ratio of 1, since the grabbed picture is measured in device pixels.
  ASSERT_EQ(screen.width(), kWidth);
  const QColor middle = screen.pixelColor(kWidth / 2, kHeight / 2);
  EXPECT_GT(middle.red(), 100);
  EXPECT_LT(middle.green(), 40);
  EXPECT_EQ(screen.pixelColor(3, 3), QColor(Qt::black));
}

TEST_F(RenderWindowGui, SaveImageAntialiasesOnRequestAndRestoresTheSetting)
{
  ASSERT_FALSE(window->GetAntialiasing());
  const std::string plain = dir.File("plain.png");
  const std::string smooth = dir.File("smooth.png");
  ASSERT_TRUE(window->SaveImage(QString::fromStdString(plain), false, 1));
  ASSERT_TRUE(window->SaveImage(QString::fromStdString(smooth), true, 1));
  EXPECT_FALSE(window->GetAntialiasing());
  // Scene, camera and size are the same for both files, so smoothing is the only thing that can
  // make them differ.
  EXPECT_NE(ReadWholeFile(plain), ReadWholeFile(smooth)) << "the silhouette was smoothed";
  // And anti-aliasing that was on stays on.
  window->SetAntialiasing(1, false);
  // The reverse case: a plain save must not leave the window without the anti-aliasing it had.
  ASSERT_TRUE(window->SaveImage(QString::fromStdString(dir.File("again.png")), false, 1));
  EXPECT_TRUE(window->GetAntialiasing());
}

TEST_F(RenderWindowGui, SaveImageFailsWhenTheFileCannotBeWritten)
{
  // This switch applies to the whole process, so it is turned on again after the loop. The checks
  // in between are non-fatal, so a failure can't skip that step.
  vtkObject::GlobalWarningDisplayOff(); // the writers' own complaints
  for (const char* name : {"view.png", "view.jpg", "view.bmp", "view.tif", "view.ps", "scene.wrl"})
  {
    SCOPED_TRACE(name);
    const std::string path = dir.File(std::string("no-such-folder/") + name);
    EXPECT_FALSE(window->SaveImage(QString::fromStdString(path), false, 1));
  }
  vtkObject::GlobalWarningDisplayOn();
  // The folder exists this time; the magnification of 0 alone makes the save fail.
  EXPECT_FALSE(window->SaveImage(QString::fromStdString(dir.File("zero.png")), false, 0));
}

TEST_F(RenderWindowGui, SaveImageWritesTheSceneAsVrml)
{
  const std::string path = dir.File("scene.wrl");
  ASSERT_TRUE(window->SaveImage(QString::fromStdString(path), false, 3));
  const std::string text = ReadWholeFile(path);
  // Searching backwards from position 0 can match only at the start, so this tests what the text
  // begins with.
  EXPECT_EQ(text.rfind("#VRML V2.0", 0), 0u);
  EXPECT_NE(text.find("IndexedFaceSet"), std::string::npos) << "the sphere's surface";
}

TEST_F(RenderWindowGui, KeyPressesNeverReachVtkButReleasesDo)
{
  VelumineInteractor* interactor = window->GetInteractor();
  int presses = 0, characters = 0, releases = 0, exits = 0;
  // The observers count what the interactor passes on. Each keyClick sends a press and a release,
  // so two keys should give two releases and nothing else.
  Observer press(interactor, vtkCommand::KeyPressEvent, [&] { presses++; });
  Observer character(interactor, vtkCommand::CharEvent, [&] { characters++; });
  Observer release(interactor, vtkCommand::KeyReleaseEvent, [&] { releases++; });
  Observer exit(interactor, vtkCommand::ExitEvent, [&] { exits++; });
  // 'w' would turn the sphere into a wireframe, 'e' would end the application.
  QTest::keyClick(window.get(), Qt::Key_W);
  QTest::keyClick(window.get(), Qt::Key_E);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(characters, 0);
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(releases, 2);
  EXPECT_EQ(actor->GetProperty()->GetRepresentation(), VTK_SURFACE);
}

TEST_F(RenderWindowGui, ClickIsReportedBeforeVtkSeesTheReleaseAndDragsAreNot)
{
  // Both sides append to one list, so the test checks the order of the Qt signal and the VTK event
  // as well as whether they came.
  std::vector<std::string> order;
  QObject::connect(window.get(), &RenderWindow::MouseReleasedWithoutMove,
                   [&](QMouseEvent* e)
                   { order.push_back(e->button() == Qt::RightButton ? "right click" : "click"); });
  // The trackball style holds the interactor's focus while a button is down, so the release itself
  // reaches no other observer; the style's answer to it, the end of the interaction, does.
  Observer release(window->GetInteractor(), vtkCommand::EndInteractionEvent,
                   [&] { order.push_back("vtk release"); });

  QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(50, 60));
  EXPECT_EQ(order, (std::vector<std::string>{"click", "vtk release"}));

  order.clear();
  // Moving a single pixel between press and release is enough to make it a drag: the click signal
  // stays away, while VTK still ends its interaction.
  QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(50, 60));
  {
    // a move sent to the window (QTest::mouseMove would move the X pointer shared with other GUI tests)
    QMouseEvent move(QEvent::MouseMove, QPoint(51, 60), window->mapToGlobal(QPoint(51, 60)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
  }
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(51, 60));
  EXPECT_EQ(order, (std::vector<std::string>{"vtk release"}));

  order.clear();
  // Another button with a modifier held is reported in the same way and the same order.
  QTest::mouseClick(window.get(), Qt::RightButton, Qt::ControlModifier, QPoint(70, 20));
  EXPECT_EQ(order, (std::vector<std::string>{"right click", "vtk release"}));
}

TEST_F(RenderWindowGui, WheelZoomsAndIsAnnounced)
{
  QSignalSpy wheeled(window.get(), &RenderWindow::RenderTriggeredByWheel);
  const double before = window->GetCamera()->GetDistance();
  const QPoint pos(kWidth / 2, kHeight / 2);
  // An angle delta of 120 is one notch of a common mouse wheel, and positive means away from the
  // user. sendEvent() delivers it at once, so the results can be checked without waiting.
  QWheelEvent forward(pos, window->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
  QApplication::sendEvent(window.get(), &forward);
  EXPECT_EQ(wheeled.count(), 1);
  // Zooming in moves the camera closer to its focal point.
  EXPECT_LT(window->GetCamera()->GetDistance(), before);
}

TEST_F(RenderWindowGui, PickingFindsTheSphereExceptInStereo)
{
  double pos[3] = {0, 0, 0};
  EXPECT_EQ(window->PickObject(QPoint(kWidth / 2, kHeight / 2), nullptr, pos), actor.GetPointer());
  // The sphere is centred on the origin, so the length of the picked position is its radius. The
  // tolerance covers the flat facets, which lie slightly inside the true sphere.
  EXPECT_NEAR(std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]), 0.5, 0.02) << "on the surface";
  EXPECT_EQ(window->PickObject(QPoint(3, 3)), nullptr);

  // Choosing the type also turns stereo on, as the next check confirms. The pick at the centre,
  // which found the sphere before, must then give null.
  window->SetStereoTypeToAnaglyph();
  ASSERT_TRUE(window->GetStereoRender());
  EXPECT_EQ(window->PickObject(QPoint(kWidth / 2, kHeight / 2)), nullptr);
  window->StereoRenderOff();
  EXPECT_FALSE(window->GetStereoRender());
}

TEST_F(RenderWindowGui, CrystalEyesWithoutStereoHardwareStaysMono)
{
  // This type depends on stereo support in the graphics hardware, so the expectation of mono holds
  // only where the tests run without it.
  window->SetStereoTypeToCrystalEyes();
  EXPECT_FALSE(window->GetStereoRender());
  const QImage screen = window->grabFramebuffer();
  EXPECT_GT(screen.pixelColor(kWidth / 2, kHeight / 2).red(), 100) << "the view still renders";
}
