// Pictures are read by the bytes of their paths, so a folder or file name
// that is not UTF-8 reaches the file it names.
#include "common/Controls.h"
#include "support/PictureBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

using vks::test::TempDir;

namespace {

std::string encoded(const char* format, QSize size, QColor colour) {
  std::string bytes = vks::test::pictureBytes(format, size, colour);
  EXPECT_FALSE(bytes.empty()) << format;
  return bytes;
}

}  // namespace

TEST(PictureReader, OpensNamesThatAreNotUtf8) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    bool fromContent;
    QSize size;        // invalid: nothing read
    const char* error;  // part of the error text when nothing is read
  };
  const Case cases[] = {
      {"Caf\xE9 No\xEBl/example.jpg", encoded("JPG", {12, 9}, Qt::red), false, {12, 9}, ""},
      {"Caf\xE9 No\xEBl/example.png", encoded("PNG", {7, 5}, Qt::blue), false, {7, 5}, ""},
      {"\xC0 la Fen\xEAtre/Image.JPEG", encoded("JPG", {4, 3}, Qt::green), false, {4, 3}, ""},
      {"\xFF\xFE/example.jpg", encoded("PNG", {6, 2}, Qt::red), true, {6, 2}, ""},  // the extension lies
      {"Caf\xE9 No\xEBl/Temp/1/example.jpg", encoded("PNG", {10, 7}, Qt::red), true, {10, 7}, ""},
      {"Caf\xE9 No\xEBl/missing.jpg", "", false, {}, "cannot find the file"},
      {"Caf\xE9 No\xEBl/broken.jpg", "not a picture", false, {}, ""},
  };
  TempDir t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.content.empty() ? t / c.name : t.write(c.name, c.content);
    PictureReader reader(path, c.fromContent);
    const QImage image = reader.read();
    if (c.size.isValid()) {
      EXPECT_EQ(image.size(), c.size);
      EXPECT_EQ(reader.errorText(), "");
      if (!c.fromContent) {
        EXPECT_EQ(LoadPicture(path).size(), c.size);
      }
    } else {
      EXPECT_TRUE(image.isNull());
      EXPECT_NE(reader.errorText(), "");
      EXPECT_NE(reader.errorText().find(c.error), std::string::npos) << reader.errorText();
      try {
        LoadPicture(path);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot load picture \"" + path + "\""), std::string::npos);
      }
    }
  }
}

// A large picture is read at a smaller size through the reader, as the skin
// previews read theirs.
TEST(PictureReader, ReadsScaledFromANameThatIsNotUtf8) {
  TempDir t;
  const std::string path = t.write("Sk\xEFns/back.png", encoded("PNG", {400, 200}, Qt::blue));
  PictureReader picture(path, true);
  ASSERT_EQ(picture.reader().size(), QSize(400, 200));
  picture.reader().setScaledSize({40, 20});
  EXPECT_EQ(picture.read().size(), QSize(40, 20));
}
