// The picture into the window, by one of two paths: a renderer (a GPU
// scales the picture's texture), or the window's framebuffer (our own
// scaler writes the rows the frame changed; a mode-13h picture it converts
// from its palette indices as it scales). Only what changed is put.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pc/render.h"
#include "pc/window.h"
#include "scaler.h"

namespace pc::sdl {

class WindowPresenter {
 public:
  // `ren` null: the framebuffer path.
  WindowPresenter(SDL_Window* win, SDL_Renderer* ren) : win_(win), ren_(ren) {}
  ~WindowPresenter() { release(); }
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Renders what the machine's frame changed and puts it in the window.
  void present(Machine& m);
  // The textures and the shadow surface go (before the renderer does).
  void release();

  bool full = true;      // redraw everything (new size, new mode, new surface)
  bool exposed = false;  // put the whole window again as it is

  bool uses_renderer() const { return ren_ != nullptr; }
  std::uint64_t presented() const { return presented_; }
  std::uint64_t unchanged() const { return unchanged_; }

 private:
  // What the framebuffer path draws from: the rendered picture (RGBA words),
  // or the mode-13h picture's indices and colours.
  struct Source {
    int w = 0, h = 0;
    const std::uint8_t* changed = nullptr;  // h flags
    const std::uint32_t* pixels = nullptr;  // the rendered picture, or null
    const IndexedPicture* indexed = nullptr;
  };
  // Marks the source rows to put again: those the frame changed, or all;
  // converts rendered ones to the surface's pixel format.
  bool find_changes(const Source& src, bool all);
  bool new_source(int w, int h);
  void present_framebuffer(const Source& src);
  void present_renderer();
  bool texture_mismatch() const;
  bool usual_layout() const { return rshift_ == 16 && gshift_ == 8 && bshift_ == 0; }
  std::uint32_t surface_pixel(std::uint32_t rgba) const;

  SDL_Window* win_;
  SDL_Renderer* ren_;
  SDL_Texture* tex_ = nullptr;     // the picture at its own size
  SDL_Texture* up_ = nullptr;      // the picture at a whole-number upscale, for sharp drawing
  SDL_Surface* shadow_ = nullptr;  // 32-bit picture for window surfaces of other formats

  RenderHistory history_;            // the picture shown, and which rows the last frame changed
  IndexedPicture indexed_;           // the framebuffer path's mode-13h picture
  bool indexed_shown_ = false;       // the last picture put came from indexed_
  std::array<std::uint32_t, 256> table_{};  // indexed_'s colours in the surface's pixel format
  std::vector<std::uint32_t> conv_;  // the same in the window surface's pixel format, when not the usual one
  std::vector<std::uint8_t> src_dirty_, out_dirty_;
  std::vector<SDL_Rect> rects_;
  int src_w_ = 0, src_h_ = 0, surf_w_ = 0, surf_h_ = 0;
  Placement place_;
  Scaler scaler_;
  int rshift_ = 16, gshift_ = 8, bshift_ = 0;

  std::uint64_t presented_ = 0, unchanged_ = 0;
};

}  // namespace pc::sdl
