// What SDL cannot tell about a window on an X display: whether anyone is
// there to make it full screen, and the size the server gives it now.
// Without a window manager SDL asks for full screen all the same, takes
// the screen's size as the window's, and keeps believing it after full
// screen is left, while the window itself never changed.
#pragma once

struct SDL_Window;

namespace pc::sdl {

// Whether a window manager on the window's display makes windows full
// screen when asked (it names itself and lists full screen among what it
// does). True on a display that is not X: there the compositor does it.
bool WindowManagerDoesFullScreen(SDL_Window* window);

// The window's size as the X server has it now, with a round trip to it;
// false on a display that is not X, or when the server does not answer.
bool WindowSizeNow(SDL_Window* window, int& width, int& height);

}  // namespace pc::sdl
