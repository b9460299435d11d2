// Pictures of the slider puzzle: a procedural background with a gap and the loose piece, both
// PNG. Nothing in the pictures' encoding reveals where the gap is.
#pragma once

#include <cstdint>
#include <string>

namespace merivane::server {

struct PuzzleSize {
  int canvas_w = 320, canvas_h = 160, piece_w = 56, piece_h = 44;
};

struct PuzzlePictures {
  std::string background_png;
  std::string piece_png;
};

PuzzlePictures draw_puzzle(uint64_t seed, const PuzzleSize& size, int gap_x, int gap_y);

// RGBA pixels, row by row, to a PNG file in memory.
std::string encode_png(const uint8_t* rgba, int w, int h, bool alpha);

}  // namespace merivane::server
