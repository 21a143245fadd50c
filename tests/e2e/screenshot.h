#pragma once
// Screenshots of the test display (ImageMagick's `import -window root`), kept
// in the build tree's e2e-artifacts folder and read back for pixel checks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vessmark::e2e {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

class Image {
 public:
  bool ok() const { return width_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  // Every pixel has the same colour (a display that shows nothing).
  bool blank() const;
  const std::string& path() const { return path_; }

 private:
  friend Image screenshot(const std::string& name);
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
  std::string path_;
};

// Takes a screenshot of the whole display into the artifacts folder.
Image screenshot(const std::string& name);
// Takes screenshots until `ready` holds for one or `limit` has passed, and
// gives the last: for a check of what the display shows once it has painted.
Image screenshot_when(const std::string& name, const std::function<bool(const Image&)>& ready,
                      std::chrono::milliseconds limit);

std::string artifacts_dir();

}  // namespace vessmark::e2e
