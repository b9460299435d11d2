/*
 * Draws the slider puzzle in memory and packs it as two PNG files. draw_puzzle() paints a random
 * background on a float canvas, copies the piece out of it, then darkens the same shape in place
 * as the gap; inside_piece() is the one test of that shape, so piece and gap match pixel for
 * pixel. Both pictures end as 8-bit RGBA buffers that encode_png() filters, compresses with zlib
 * and wraps in PNG chunks.
 */
#include "captcha/image.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace merivane::server {
namespace {

// Most significant byte first, the order PNG uses for its numbers: 320 becomes 00 00 01 40.
void put_u32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length counts the data alone, while the checksum covers the type and the data; a reader
// rejects the chunk if either is off. `type` must have four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Three floats per pixel, so that many translucent layers add up without rounding at each one.
// at() does not check its coordinates; blend() ignores those outside the canvas.
struct Canvas {
  int w, h;
  std::vector<float> px;  // RGB, 0..255
  Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 3, 0.f) {}
  float* at(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 3]; }
  void blend(int x, int y, const float c[3], float a) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float* p = at(x, y);
    for (int k = 0; k < 3; ++k) p[k] = p[k] * (1 - a) + c[k] * a;
  }
};

// The piece's outline: a rounded body with a round tab on top and a round notch on the right.
bool inside_piece(float x, float y, int pw, int ph) {
  // All measures follow from the piece's size. For 56 x 44 the radius is 7.04, the body starts at
  // y 8.45 and ends at x 47.55, which leaves room for the circles within the piece's box.
  const float tab_r = ph * 0.16f;
  const float top = tab_r * 1.2f;  // the body starts below the tab
  const float right = pw - tab_r * 1.2f;
  const float r = 5.f;
  auto in_rounded = [&](float px, float py) {
    if (px < 0 || py < top || px > right || py > ph - 1) return false;
    // The nearest point of the body shrunk by r on each side. Along the straight sides the
    // distance to it is at most r anyway, so only the corners are cut round. The clamps need a
    // body at least 2r wide and high.
    float cx = std::clamp(px, r, right - r);
    float cy = std::clamp(py, top + r, ph - 1 - r);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
  };
  float tx = right / 2.f, ty = top;
  bool tab = (x - tx) * (x - tx) + (y - ty) * (y - ty) <= tab_r * tab_r;
  float nx = right + 0.5f, ny = top + (ph - top) / 2.f;
  bool knob = (x - nx) * (x - nx) + (y - ny) * (y - ny) <= tab_r * tab_r;
  // Both circles are joined to the body, so the right one sticks out just as the top one does: for
  // a width of 56 it reaches x 55.09.
  return in_rounded(x, y) || tab || knob;
}

}  // namespace

// The input has four bytes per pixel in either case; without `alpha` the fourth is skipped and the
// file holds RGB.
std::string encode_png(const uint8_t* rgba, int w, int h, bool alpha) {
  const int bpp = alpha ? 4 : 3;
  std::string raw;
  raw.reserve(static_cast<size_t>(h) * (w * bpp + 1));
  for (int y = 0; y < h; ++y) {
    raw.push_back(1);  // "Sub" filter: smooth gradients compress far better
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
      const uint8_t* l = x > 0 ? p - 4 : nullptr;
      for (int k = 0; k < bpp; ++k) {
        // Difference to the same channel of the pixel on the left, modulo 256; the first pixel of
        // a row is stored as it is. 10 after 250 gives -240, stored as 16, and a reader gets back
        // 250 + 16 = 266, which is 10 again.
        raw.push_back(static_cast<char>(p[k] - (l ? l[k] : 0)));
      }
    }
  }
  // The bound is the largest size zlib can need, so the output always has room. compress2 then
  // sets cap to the size really used, and the string is cut to it.
  uLongf cap = compressBound(raw.size());
  std::string z(cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &cap,
                reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6) != Z_OK) {
    throw std::runtime_error("png compression failed");
  }
  z.resize(cap);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_u32(ihdr, static_cast<uint32_t>(w));
  put_u32(ihdr, static_cast<uint32_t>(h));
  // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then the standard compression and filter methods
  // and no interlacing. With width and height this makes the 13 bytes IHDR must have.
  ihdr += std::string{8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

// gap_x and gap_y must not be negative: only the right and bottom borders are checked below. The
// draws come from one generator in a fixed order, so adding or moving one changes everything drawn
// after it for the same seed.
PuzzlePictures draw_puzzle(uint64_t seed, const PuzzleSize& s, int gap_x, int gap_y) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> u(0.f, 1.f);
  Canvas bg(s.canvas_w, s.canvas_h);

  // A soft diagonal gradient between two random hues.
  float c0[3], c1[3];
  for (int k = 0; k < 3; ++k) {
    c0[k] = 60 + u(rng) * 170;
    c1[k] = 60 + u(rng) * 170;
  }
  for (int y = 0; y < s.canvas_h; ++y) {
    for (int x = 0; x < s.canvas_w; ++x) {
      // Runs from 0 in the top left corner to just under 1 in the bottom right: (319 + 159 * 0.7)
      // / (320 + 112) is about 0.996 for 320 x 160.
      float t = (x + y * 0.7f) / (s.canvas_w + s.canvas_h * 0.7f);
      float* p = bg.at(x, y);
      for (int k = 0; k < 3; ++k) p[k] = c0[k] * (1 - t) + c1[k] * t;
    }
  }
  // Random translucent discs and bars, so the gap has texture around it.
  int shapes = 14 + static_cast<int>(u(rng) * 10);
  for (int i = 0; i < shapes; ++i) {
    float col[3] = {u(rng) * 255, u(rng) * 255, u(rng) * 255};
    float a = 0.25f + u(rng) * 0.45f;
    float cx = u(rng) * s.canvas_w, cy = u(rng) * s.canvas_h;
    if (u(rng) < 0.6f) {
      float r = 8 + u(rng) * 40;
      // The disc's bounding box, cut to the canvas, so only pixels near it are tested.
      int x0 = std::max(0, static_cast<int>(cx - r)),
          x1 = std::min(s.canvas_w - 1, static_cast<int>(cx + r));
      int y0 = std::max(0, static_cast<int>(cy - r)),
          y1 = std::min(s.canvas_h - 1, static_cast<int>(cy + r));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) bg.blend(x, y, col, a);
    } else {
      float angle = u(rng) * 3.14159f, len = 40 + u(rng) * 120, half = 3 + u(rng) * 8;
      float dx = std::cos(angle), dy = std::sin(angle);
      for (int y = 0; y < s.canvas_h; ++y)
        for (int x = 0; x < s.canvas_w; ++x) {
          float rx = x - cx, ry = y - cy;
          // The pixel's offset from the centre, turned into the bar's own axes. `len` is the full
          // length and is halved in the test below; `half` is already half the thickness.
          float along = rx * dx + ry * dy, across = -rx * dy + ry * dx;
          if (std::fabs(along) <= len / 2 && std::fabs(across) <= half) bg.blend(x, y, col, a);
        }
    }
  }

  // The piece takes the background's pixels before the gap is cut.
  std::vector<uint8_t> piece(static_cast<size_t>(s.piece_w) * s.piece_h * 4, 0);
  for (int y = 0; y < s.piece_h; ++y) {
    for (int x = 0; x < s.piece_w; ++x) {
      // Shapes are tested at pixel centres, hence the 0.5. Pixels skipped here keep the zeros of
      // the buffer and stay fully transparent.
      if (!inside_piece(x + 0.5f, y + 0.5f, s.piece_w, s.piece_h)) continue;
      int bx = gap_x + x, by = gap_y + y;
      if (bx >= s.canvas_w || by >= s.canvas_h) continue;
      const float* p = bg.at(bx, by);
      // A pixel is on the edge when the centre of one of its four direct neighbours lies outside
      // the shape; this gives the piece a white outline.
      bool edge = !inside_piece(x - 0.5f, y + 0.5f, s.piece_w, s.piece_h) ||
                  !inside_piece(x + 1.5f, y + 0.5f, s.piece_w, s.piece_h) ||
                  !inside_piece(x + 0.5f, y - 0.5f, s.piece_w, s.piece_h) ||
                  !inside_piece(x + 0.5f, y + 1.5f, s.piece_w, s.piece_h);
      uint8_t* q = &piece[(static_cast<size_t>(y) * s.piece_w + x) * 4];
      for (int k = 0; k < 3; ++k) {
        float v = edge ? 255.f : p[k];
        q[k] = static_cast<uint8_t>(std::clamp(v, 0.f, 255.f));
      }
      q[3] = 255;
    }
  }
  // The gap: darkened, with a light rim.
  for (int y = 0; y < s.piece_h; ++y) {
    for (int x = 0; x < s.piece_w; ++x) {
      if (!inside_piece(x + 0.5f, y + 0.5f, s.piece_w, s.piece_h)) continue;
      int bx = gap_x + x, by = gap_y + y;
      if (bx >= s.canvas_w || by >= s.canvas_h) continue;
      float* p = bg.at(bx, by);
      bool edge = !inside_piece(x - 0.5f, y + 0.5f, s.piece_w, s.piece_h) ||
                  !inside_piece(x + 1.5f, y + 0.5f, s.piece_w, s.piece_h) ||
                  !inside_piece(x + 0.5f, y - 0.5f, s.piece_w, s.piece_h) ||
                  !inside_piece(x + 0.5f, y + 1.5f, s.piece_w, s.piece_h);
      // Written into the background itself, which is why the piece had to be copied first. A
      // channel of 200 becomes 90, so the texture still shows through.
      for (int k = 0; k < 3; ++k) p[k] = edge ? 235.f : p[k] * 0.45f;
    }
  }

  std::vector<uint8_t> rgba(static_cast<size_t>(s.canvas_w) * s.canvas_h * 4);
  for (size_t i = 0, n = static_cast<size_t>(s.canvas_w) * s.canvas_h; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Clamped before the cast, since converting a float outside the range of uint8_t is
      // undefined; the fraction is dropped.
      rgba[i * 4 + k] = static_cast<uint8_t>(std::clamp(bg.px[i * 3 + k], 0.f, 255.f));
    }
    rgba[i * 4 + 3] = 255;
  }
  // The background is opaque and goes out as RGB; the piece needs its alpha channel for the
  // transparent surroundings.
  return PuzzlePictures{encode_png(rgba.data(), s.canvas_w, s.canvas_h, false),
                        encode_png(piece.data(), s.piece_w, s.piece_h, true)};
}

}  // namespace merivane::server
