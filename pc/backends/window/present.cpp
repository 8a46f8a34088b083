// The picture into the window (see present.h).
#include "present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pc::sdl {

void WindowPresenter::release() {
  if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
  shadow_ = nullptr;
  if (up_ != nullptr) SDL_DestroyTexture(up_);
  if (tex_ != nullptr) SDL_DestroyTexture(tex_);
  up_ = tex_ = nullptr;
}

void WindowPresenter::present(Machine& m) {
  // The framebuffer path scales a mode-13h picture from its indices; going
  // from one kind of source to the other puts everything again.
  const bool indexed = ren_ == nullptr && indexed_changes(m, indexed_);
  if (indexed != indexed_shown_) full = true;
  indexed_shown_ = indexed;
  if (indexed) {
    present_framebuffer(Source{320, 200, indexed_.changed.data(), nullptr, &indexed_});
    return;
  }
  render_changes(m, history_);
  const Frame& f = history_.frame;
  if (f.width <= 0 || f.height <= 0 || f.pixels.size() < std::size_t(f.width) * std::size_t(f.height) ||
      history_.changed.size() < std::size_t(f.height))
    return;
  if (ren_ != nullptr) present_renderer();
  else present_framebuffer(Source{f.width, f.height, history_.changed.data(), f.pixels.data(), nullptr});
}

std::uint32_t WindowPresenter::surface_pixel(std::uint32_t p) const {  // p: bytes R, G, B, A
  return ((p & 0xFFu) << rshift_) | (((p >> 8) & 0xFFu) << gshift_) | (((p >> 16) & 0xFFu) << bshift_);
}

// Marks the source rows to put again: those the frame changed, or all;
// converts rendered ones to the surface's pixel format.
bool WindowPresenter::find_changes(const Source& src, bool all) {
  const std::size_t w = std::size_t(src.w);
  const bool convert = ren_ == nullptr && src.pixels != nullptr && !usual_layout();
  bool any = false;
  for (int y = 0; y < src.h; ++y) {
    const bool changed = all || src.changed[std::size_t(y)] != 0;
    src_dirty_[std::size_t(y)] = changed;
    if (!changed) continue;
    any = true;
    if (convert) {
      const std::uint32_t* row = src.pixels + std::size_t(y) * w;
      std::uint32_t* c = conv_.data() + std::size_t(y) * w;
      for (std::size_t x = 0; x < w; ++x) c[x] = surface_pixel(row[x]);
    }
  }
  return any;
}

bool WindowPresenter::new_source(int w, int h) {
  if (w == src_w_ && h == src_h_) return false;
  src_w_ = w;
  src_h_ = h;
  src_dirty_.assign(std::size_t(src_h_), 1);
  return true;
}

void WindowPresenter::present_framebuffer(const Source& src) {
  SDL_Surface* s = SDL_GetWindowSurface(win_);
  if (s == nullptr || s->w <= 0 || s->h <= 0) {
    full = true;
    return;
  }
  const SDL_PixelFormat* f = s->format;
  const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
  if (s->w != surf_w_ || s->h != surf_h_) {
    surf_w_ = s->w;
    surf_h_ = s->h;
    full = true;
    if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    shadow_ = direct ? nullptr : SDL_CreateRGBSurfaceWithFormat(0, surf_w_, surf_h_, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!direct && shadow_ == nullptr) return;
  }
  SDL_Surface* target = direct ? s : shadow_;
  if (target == nullptr) return;
  if (new_source(src.w, src.h)) full = true;
  if (full) {
    rshift_ = target->format->Rshift;
    gshift_ = target->format->Gshift;
    bshift_ = target->format->Bshift;
    place_ = place_picture(surf_w_, surf_h_, src_w_, src_h_);
    // The usual X11 layout: the scaler converts the rendered rows it reads,
    // so the picture goes from the render to the window in one pass.
    scaler_.configure(src_w_, src_h_, place_.w, place_.h, usual_layout());
    const bool convert = src.pixels != nullptr && !usual_layout();
    conv_.assign(convert ? std::size_t(src_w_) * std::size_t(src_h_) : 0, 0);
    out_dirty_.assign(std::size_t(place_.h), 0);
  }
  if (src.indexed != nullptr && (full || src.indexed->colours_changed)) {
    for (std::size_t i = 0; i < table_.size(); ++i) table_[i] = surface_pixel(src.indexed->colours[i]);
  }
  const bool any = find_changes(src, full);
  if (!any && !full && !exposed) {
    ++unchanged_;
    return;
  }
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
    full = true;  // the changes were not put: put everything next time
    return;
  }
  auto* base = static_cast<std::uint8_t*>(target->pixels);
  const std::ptrdiff_t pitch = target->pitch / 4;
  if (full) {
    for (int y = 0; y < surf_h_; ++y) std::memset(base + std::ptrdiff_t(y) * target->pitch, 0, std::size_t(surf_w_) * 4);
  }
  rects_.clear();
  if (any) {
    scaler_.dirty_rows(src_dirty_.data(), out_dirty_.data());
    auto* origin = reinterpret_cast<std::uint32_t*>(base) + std::ptrdiff_t(place_.y) * pitch + place_.x;
    for (int y = 0; y < place_.h;) {
      if (!out_dirty_[std::size_t(y)]) {
        ++y;
        continue;
      }
      int y1 = y;
      while (y1 < place_.h && out_dirty_[std::size_t(y1)]) ++y1;
      if (src.indexed != nullptr)
        scaler_.draw_rows_indexed(src.indexed->indices.data(), table_.data(), origin, pitch, y, y1);
      else
        scaler_.draw_rows(conv_.empty() ? src.pixels : conv_.data(), origin, pitch, y, y1);
      rects_.push_back(SDL_Rect{place_.x, place_.y + y, place_.w, y1 - y});
      y = y1;
    }
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  const bool whole = full || exposed || rects_.size() > 32;
  if (whole) rects_.assign(1, SDL_Rect{0, 0, surf_w_, surf_h_});
  if (!direct) {
    for (SDL_Rect r : rects_) {
      SDL_Rect d = r;
      SDL_BlitSurface(shadow_, &r, s, &d);
    }
  }
  if (whole) SDL_UpdateWindowSurface(win_);
  else SDL_UpdateWindowSurfaceRects(win_, rects_.data(), int(rects_.size()));
  full = exposed = false;
  ++presented_;
}

void WindowPresenter::present_renderer() {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(ren_, &w, &h) != 0 || w <= 0 || h <= 0) {
    full = true;
    return;
  }
  if (w != surf_w_ || h != surf_h_) {
    surf_w_ = w;
    surf_h_ = h;
    full = true;
  }
  if (new_source(history_.frame.width, history_.frame.height)) full = true;
  if (full) {
    if (up_ != nullptr) SDL_DestroyTexture(up_);
    if (tex_ != nullptr && (texture_mismatch())) {
      SDL_DestroyTexture(tex_);
      tex_ = nullptr;
    }
    up_ = nullptr;
    if (tex_ == nullptr) {
      tex_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, src_w_, src_h_);
      if (tex_ == nullptr) return;
      SDL_SetTextureScaleMode(tex_, SDL_ScaleModeNearest);
    }
    place_ = place_picture(surf_w_, surf_h_, src_w_, src_h_);
    if (!place_.nearest) {
      // Whole-number upscale first (plain copies), then a linear step to the rectangle.
      SDL_RendererInfo info{};
      SDL_GetRendererInfo(ren_, &info);
      const int maxw = info.max_texture_width > 0 ? info.max_texture_width : 4096;
      const int maxh = info.max_texture_height > 0 ? info.max_texture_height : 4096;
      const int kx = std::clamp((place_.w + src_w_ - 1) / src_w_, 1, std::max(1, maxw / src_w_));
      const int ky = std::clamp((place_.h + src_h_ - 1) / src_h_, 1, std::max(1, maxh / src_h_));
      up_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, src_w_ * kx, src_h_ * ky);
      if (up_ != nullptr) SDL_SetTextureScaleMode(up_, SDL_ScaleModeLinear);
    }
  }
  const Frame& fr = history_.frame;
  const bool any = find_changes(Source{fr.width, fr.height, history_.changed.data(), fr.pixels.data(), nullptr}, full);
  if (!any && !full && !exposed) {
    ++unchanged_;
    return;
  }
  SDL_UpdateTexture(tex_, nullptr, history_.frame.pixels.data(), src_w_ * 4);
  if (up_ != nullptr) {
    SDL_SetRenderTarget(ren_, up_);
    SDL_RenderCopy(ren_, tex_, nullptr, nullptr);
    SDL_SetRenderTarget(ren_, nullptr);
  }
  SDL_SetRenderDrawColor(ren_, 0, 0, 0, 255);
  SDL_RenderClear(ren_);
  const SDL_Rect dst{place_.x, place_.y, place_.w, place_.h};
  SDL_RenderCopy(ren_, up_ != nullptr ? up_ : tex_, nullptr, &dst);
  SDL_RenderPresent(ren_);
  full = exposed = false;
  ++presented_;
}

bool WindowPresenter::texture_mismatch() const {
  int tw = 0, th = 0;
  SDL_QueryTexture(tex_, nullptr, nullptr, &tw, &th);
  return tw != src_w_ || th != src_h_;
}

}  // namespace pc::sdl
