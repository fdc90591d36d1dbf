// EGL on Mesa's surfaceless platform: no window, no display server.
// An SDL2 window instead: its own GL context, made current on the device
// thread, draws into the window's default framebuffer.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>

#include "gl_backend.h"

namespace wgpu::detail::gl {

// Creates, makes current and destroys the OpenGL 4.5 core context that a device draws with, in one
// of two forms. createContext uses an SDL context when it is given a window, and otherwise opens
// an EGL display and binds a context with no surface. A Context holds either the EGL pair or the
// SDL pair, and destroyContext tells them apart by sdl. The new context is current on the calling
// thread, and destroyContext unbinds it on its own calling thread, so both belong on the same one.
struct Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  SDL_Window* window = nullptr;
  SDL_GLContext sdl = nullptr;
};

static Context* createWindowContext(SDL_Window* window, std::string& error) {
  // SDL reads these attributes when the context is created, so they have to be set before
  // SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext ctx = SDL_GL_CreateContext(window);
  if (!ctx) {
    error = std::string("no OpenGL 4.5 core context for the window: ") + SDL_GetError();
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(window, ctx) != 0) {
    SDL_GL_DeleteContext(ctx);
    error = std::string("the window's OpenGL context cannot be made current: ") + SDL_GetError();
    return nullptr;
  }
  auto* c = new Context;
  c->window = window;
  c->sdl = ctx;
  return c;
}

void swapWindow(Context* c) {
  // An EGL context has a null window and nothing to present, so the call does nothing for it.
  if (c && c->window) SDL_GL_SwapWindow(c->window);
}

bool setSwapInterval(Context* c, int interval) {
  // False means the interval is not in effect: no context, no window, or an interval SDL refused.
  return c && c->window && SDL_GL_SetSwapInterval(interval) == 0;
}

Context* createContext(void* sdlWindow, std::string& error) {
  if (sdlWindow) return createWindowContext(static_cast<SDL_Window*>(sdlWindow), error);
  // This is an extension entry point, so it is looked up at run time and may be absent.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error = "EGL has no eglGetPlatformDisplayEXT";
    return nullptr;
  }
  EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor)) {
    error = "EGL surfaceless display could not be initialised";
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(dpy);
    error = "EGL cannot bind the OpenGL API";
    return nullptr;
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // No config is needed because the context never gets an EGL surface to match.
  EGLContext ctx = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (ctx == EGL_NO_CONTEXT) {
    eglTerminate(dpy);
    error = "no OpenGL 4.5 core context";
    return nullptr;
  }
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    eglDestroyContext(dpy, ctx);
    eglTerminate(dpy);
    error = "the OpenGL context cannot be made current without a surface";
    return nullptr;
  }
  // window and sdl keep their null defaults, which is what sends destroyContext down the EGL path.
  return new Context{dpy, ctx};
}

void destroyContext(Context* c) {
  if (!c) return;
  if (c->sdl) {
    // Only the context is released; the window itself is left to whoever passed it in.
    SDL_GL_MakeCurrent(c->window, nullptr);
    SDL_GL_DeleteContext(c->sdl);
    delete c;
    return;
  }
  eglMakeCurrent(c->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(c->display, c->context);
  // The display stays initialised: other devices of the process share it.
  delete c;
}

}  // namespace wgpu::detail::gl
