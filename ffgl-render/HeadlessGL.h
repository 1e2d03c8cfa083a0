// HeadlessGL.h - an OpenGL 4.1 core context with no display and no window.
//
// EGL on the surfaceless platform (Mesa llvmpipe when there is no GPU), made
// current on the calling thread. Used by the command-line host and by the
// tests, which render into framebuffer objects of their own.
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
    // The EGLContext, as an opaque identity.
    const void* Context() const { return context_; }


private:
    void* display_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace hostkit
