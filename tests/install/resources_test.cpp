/*
 * Checks that every SVG picture in the Qt resources loads without warnings, declares the expected
 * default size and viewBox, and covers at least a quarter of its pixels when drawn. Each Picture
 * in kPictures becomes one instance of the parameterised test, and NameOf gives each instance a
 * name. Before the first instance runs, the suite creates one QGuiApplication on the offscreen
 * platform, unless an application already exists. Collect is installed as the message handler only
 * while a picture is loaded and drawn, so it records just that picture's warnings.
 */
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace {

// A resource path and the pixel size that its SVG must declare, both as its default size and as
// its viewBox.
struct Picture {
  const char* path;
  int width;
  int height;
};

// gtest calls this to print a parameter in failure messages, so a failure shows the path and not
// the bytes of the struct.
void PrintTo(const Picture& p, std::ostream* os) { *os << p.path; }

constexpr Picture kPictures[] = {
    {":/buttons/101.svg", 22, 22}, {":/buttons/111.svg", 22, 22}, {":/buttons/112.svg", 22, 22},
    {":/buttons/113.svg", 22, 22}, {":/buttons/114.svg", 22, 22}, {":/buttons/115.svg", 22, 22},
    {":/buttons/116.svg", 22, 22}, {":/buttons/121.svg", 22, 22}, {":/buttons/241.svg", 22, 22},
    {":/x86dasm.svg", 32, 32},
    {":/banner.svg", 247, 41},
};

// Qt SVG reports some faults, such as unresolved references, only as warnings and still loads
// the picture.
QStringList g_messages;
// Keeps warnings and worse and drops debug and info output, so a picture loads cleanly only if Qt
// reports no warning or error while loading and drawing it.
void Collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) g_messages << message;
}

class PictureTest : public testing::TestWithParam<Picture> {
 protected:
  static void SetUpTestSuite() {
    // The offscreen platform lets the test run without a display, and a platform already set in
    // the environment is left as it is.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QGuiApplication keeps references to argc and argv for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "resources_test";
    static char* argv[] = {name, nullptr};
    // If another application object already exists, app_ stays null and TearDownTestSuite resets
    // nothing.
    if (!QGuiApplication::instance()) app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  static std::unique_ptr<QGuiApplication> app_;
};

std::unique_ptr<QGuiApplication> PictureTest::app_;

TEST_P(PictureTest, LoadsCleanlyAtItsSizeAndDrawsSomething) {
  const Picture& p = GetParam();
  ASSERT_TRUE(QFile::exists(p.path));

  g_messages.clear();
  // The previous handler is restored right after drawing, so that only messages from this load and
  // render are collected.
  const QtMessageHandler previous = qInstallMessageHandler(Collect);
  QSvgRenderer renderer{QString(p.path)};
  QImage image(p.width, p.height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  qInstallMessageHandler(previous);

  EXPECT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.defaultSize(), QSize(p.width, p.height));
  EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, p.width, p.height));
  EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();

  // Counts the pixels with any opacity at all. For a 22 by 22 button that is 484 pixels, and the
  // picture must paint at least 121 of them.
  int painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
  EXPECT_GE(painted, p.width * p.height / 4) << "mostly empty";
}

std::string NameOf(const testing::TestParamInfo<Picture>& info) {
  // Adding 2 skips the ":/" prefix, and every other character that is not a letter or digit
  // becomes '_', so ":/buttons/101.svg" turns into "buttons_101_svg".
  std::string name = info.param.path + 2;  // after ":/"
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Resources, PictureTest, testing::ValuesIn(kPictures), NameOf);

}  // namespace
