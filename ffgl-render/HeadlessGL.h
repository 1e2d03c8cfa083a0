// HeadlessGL.h - an OpenGL 4.1 core context with no display and no visible
// window.
//
// Linux (HeadlessGL.cpp): EGL on the surfaceless platform (Mesa llvmpipe when
// there is no GPU). Windows (HeadlessGLWin.cpp): WGL on a hidden window, the
// 4.1 core context made with wglCreateContextAttribsARB. Made current on the
// calling thread. Used by the command-line host and by the tests, which
// render into framebuffer objects of their own.
#pragma once

#include <string>

namespace hostkit {

class HeadlessGL {
public:
    HeadlessGL() = default;
    ~HeadlessGL();
    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    // Creates the context, makes it current and loads the GL entry points
    // (glad) for the caller. On failure returns false and explains in *error.
    bool Create(std::string* error);
    // Makes this context current again (after another context was).
    bool MakeCurrent();
    void Destroy();
    // The EGLContext or HGLRC, as an opaque identity.
    const void* Context() const { return context_; }

private:
    void* display_ = nullptr;  // EGLDisplay; on Windows the hidden window's HDC
    void* context_ = nullptr;  // EGLContext or HGLRC
    void* window_ = nullptr;   // Windows: the hidden window (HWND)
};

}  // namespace hostkit
