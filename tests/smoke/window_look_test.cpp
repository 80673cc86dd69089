// The pages' background colours as the desktop shell takes them from the pages and keeps
// them for the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "shell/gtk/window_look.hpp"

namespace {

namespace fs = std::filesystem;

// The rgba case shows alpha is dropped and every parsed colour is opaque. `#12` is too short, and
// 64 hex digits are too long.
TEST(PageColour, OnlyHexAndRgbTextsOfSaneLengthAreColoursAndAllAreOpaque) {
  struct Case {
    std::string text;
    bool ok;
    double red = 0, green = 0, blue = 0;
  } cases[] = {
      {"#121315", true, 0x12 / 255.0, 0x13 / 255.0, 0x15 / 255.0},
      {"rgb(246, 241, 233)", true, 246 / 255.0, 241 / 255.0, 233 / 255.0},
      {"rgba(0, 0, 0, 0.25)", true, 0, 0, 0},
      {"red", false},
      {"", false},
      {"#12", false},
      {"url(#121315)", false},
      {"#" + std::string(64, '1'), false},
  };
  for (const auto& c : cases) {
    auto colour = shell::gtk::parse_page_colour(c.text);
    ASSERT_EQ(colour.has_value(), c.ok) << c.text;
    if (!colour) continue;
    EXPECT_NEAR(colour->red, c.red, 1e-6) << c.text;
    EXPECT_NEAR(colour->green, c.green, 1e-6) << c.text;
    EXPECT_NEAR(colour->blue, c.blue, 1e-6) << c.text;
    EXPECT_EQ(colour->alpha, 1.0) << c.text;
  }
}

class PageBackgroundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrently running test processes apart.
    dir = fs::temp_directory_path() / ("quorvel-backgrounds-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = dir / "window-backgrounds";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, file;
};

TEST_F(PageBackgroundsTest, AReportedColourIsThereAtTheNextStart) {
  {
    shell::gtk::PageBackgrounds kept(file);
    EXPECT_FALSE(kept.get("popup"));
    EXPECT_TRUE(kept.set("popup", "#121315"));
    // set returns true only when the stored colour changed, so repeating the same colour reports
    // false.
    EXPECT_FALSE(kept.set("popup", "#121315"));  // unchanged: not written again
    EXPECT_TRUE(kept.set("main", "rgb(26, 25, 22)"));
    EXPECT_TRUE(kept.set("popup", "#f6f1e9"));
  }
  shell::gtk::PageBackgrounds next(file);
  ASSERT_TRUE(next.get("popup"));
  EXPECT_NEAR(next.get("popup")->red, 0xf6 / 255.0, 1e-6);
  ASSERT_TRUE(next.get("main"));
  EXPECT_NEAR(next.get("main")->blue, 22 / 255.0, 1e-6);
  // After the writes no `.part` file is left beside the kept file.
  EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST_F(PageBackgroundsTest, NoColoursAndOddLabelsAreRefusedAndADamagedFileKeepsItsGoodLines) {
  shell::gtk::PageBackgrounds kept(file);
  EXPECT_FALSE(kept.set("popup", "white"));
  EXPECT_FALSE(kept.set("", "#000000"));
  EXPECT_FALSE(kept.set("two words", "#000000"));
  // Refused colours and labels store nothing, so no file is ever created.
  EXPECT_FALSE(fs::exists(file));

  // Good lines survive among garbage, a line with a bad colour, and bytes that are not text.
  std::ofstream(file) << "main #1a1916\ngarbage\nsettings not-a-colour\n\xff\xfe\ncontrol rgb(36, 36, 38)\n";
  shell::gtk::PageBackgrounds read(file);
  EXPECT_TRUE(read.get("main"));
  EXPECT_TRUE(read.get("control"));
  EXPECT_FALSE(read.get("settings"));
  EXPECT_FALSE(read.get("garbage"));

  // With no path, colours are still kept, but only in memory.
  shell::gtk::PageBackgrounds memory(std::nullopt);  // no data folder: kept in memory only
  EXPECT_TRUE(memory.set("main", "#1a1916"));
  EXPECT_TRUE(memory.get("main"));
}

}  // namespace
