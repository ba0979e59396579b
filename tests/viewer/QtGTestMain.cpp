#include <gtest/gtest.h>

#include <QApplication>
#include <QSurfaceFormat>
#include <QVTKOpenGLNativeWidget.h>

// Viewer tests need a QApplication before any widget, pixmap or VTK/Qt window exists.
int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS(); // test discovery at build time: no display needed

  QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Corvanel");
  QCoreApplication::setApplicationName("Velumine");
  return RUN_ALL_TESTS();
}
