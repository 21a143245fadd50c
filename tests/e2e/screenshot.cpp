/*
 * Captures the whole display into a file under the artifacts folder with ImageMagick's import,
 * then decodes that file with gdk-pixbuf into a flat row-major RGB array for pixel checks.
 * screenshot_when repeats the capture under the same name, overwriting the file, until a predicate
 * accepts an image or the limit passes.
 */
#include "screenshot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdlib>
#include <thread>

#ifndef VESSMARK_E2E_ARTIFACTS
#define VESSMARK_E2E_ARTIFACTS "."
#endif

namespace vessmark::e2e {

std::string artifacts_dir() { return VESSMARK_E2E_ARTIFACTS; }

Rgb Image::at(int x, int y) const {
  // Coordinates outside the image give black rather than failing.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  // Row-major: in a 4-wide image, (1, 2) is element 2*4+1 = 9.
  return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

bool Image::blank() const {
  // An image with no pixels counts as blank, since the loop never runs.
  for (const auto& p : pixels_)
    if (p.r != pixels_[0].r || p.g != pixels_[0].g || p.b != pixels_[0].b) return false;
  return true;
}

Image screenshot(const std::string& name) {
  Image image;
  image.path_ = artifacts_dir() + "/" + name;
  gchar* quoted = g_shell_quote(image.path_.c_str());
  std::string command = std::string("import -window root ") + quoted + " 2>/dev/null";
  g_free(quoted);
  // A failed command or an unreadable file returns an image whose path is set but whose width is
  // 0, so ok() is false.
  if (std::system(command.c_str()) != 0) return image;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(image.path_.c_str(), nullptr);
  if (pixbuf == nullptr) return image;
  int w = gdk_pixbuf_get_width(pixbuf);
  int h = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels_.reserve(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows may be padded, so each row starts at y*stride; only the first three channels are
      // kept, which drops any alpha.
      const guint8* p = data + y * stride + x * channels;
      image.pixels_.push_back({p[0], p[1], p[2]});
    }
  }
  image.width_ = w;
  image.height_ = h;
  g_object_unref(pixbuf);
  return image;
}

Image screenshot_when(const std::string& name, const std::function<bool(const Image&)>& ready,
                      std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Image image = screenshot(name);
    // ready is consulted only on a decoded image; at the deadline the last image is returned even
    // if it is not ok.
    if ((image.ok() && ready(image)) || std::chrono::steady_clock::now() >= deadline) return image;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace vessmark::e2e
