// What the host offers a window, read in one place: the environment's
// choices (KELVAST_VIDEO, the display names, SDL's driver variables) and the
// devices there are (render nodes, sound cards, sound servers).
#pragma once

#include <SDL.h>

#include <cstdint>

namespace pc::sdl {

// KELVAST_VIDEO: "renderer" or "framebuffer" forces that way of putting the
// picture on the screen; anything else (or unset) lets the backend choose.
enum class VideoChoice : std::uint8_t { Auto, Renderer, Framebuffer };
VideoChoice video_choice();

// Is there a GPU to render with? A render node means one; other video drivers
// than X11 (Wayland, KMS, non-Linux systems) draw through one anyway. After
// the video subsystem is up.
bool hardware_rendering_likely();

// Is there a screen to open a window on? SDL would otherwise fall back to an
// invisible off-screen "display".
bool display_likely();

// The driver SDL chose shows nothing (off-screen, dummy, evdev), and was not
// asked for by name.
bool invisible_driver();

// Is there anything to play sound on? Without a sound card or a sound server
// the sound library only prints complaints; an explicit driver choice is kept.
bool audio_device_likely();

// An OpenGL renderer that turns out to run on the CPU costs far more than
// our own scaling into the window's framebuffer.
bool renderer_is_software(SDL_Renderer* r);

}  // namespace pc::sdl
