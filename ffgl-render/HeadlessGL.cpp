// HeadlessGL.cpp - EGL surfaceless OpenGL 4.1 core context.
#include "HeadlessGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glad/gl.h>

namespace hostkit {
namespace {

GLADapiproc LoadProc(const char* name) { return reinterpret_cast<GLADapiproc>(eglGetProcAddress(name)); }

// Tries Mesa's surfaceless platform through the eglGetPlatformDisplayEXT extension first, then
// falls back to the default display. Sets *error and returns EGL_NO_DISPLAY on failure, so a
// returned display is always initialised.
EGLDisplay OpenDisplay(std::string* error) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = EGL_NO_DISPLAY;
    if (getPlatformDisplay) dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (dpy == EGL_NO_DISPLAY) {
        *error = "no EGL display (is Mesa's libegl-mesa0 installed?)";
        return EGL_NO_DISPLAY;
    }
    // The version numbers eglInitialize reports are read but not used.
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) {
        *error = "eglInitialize failed";
        return EGL_NO_DISPLAY;
    }
    return dpy;
}

}  // namespace

HeadlessGL::~HeadlessGL() { Destroy(); }

bool HeadlessGL::Create(std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    // Also makes Create safe to call again after a failure, since Destroy returns at once when
    // there is no context.
    Destroy();  // a second Create must not leak the first context
    EGLDisplay dpy = OpenDisplay(error);
    if (dpy == EGL_NO_DISPLAY) return false;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "eglBindAPI(EGL_OPENGL_API) failed";
        return false;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    // When no config matches, `config` stays null and the context is requested without one.
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &numConfigs) || numConfigs < 1) config = nullptr;
    const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctxAttribs);
    if (ctx == EGL_NO_CONTEXT) {
        *error = "could not create an OpenGL 4.1 core context";
        return false;
    }
    // Without a surface, a context made current like this can render only into framebuffer
    // objects.
    if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        eglDestroyContext(dpy, ctx);
        *error = "eglMakeCurrent without a surface failed";
        return false;
    }
    // Stored before glad loads, so the Destroy call on a load failure releases this context.
    display_ = dpy;
    context_ = ctx;
    if (!gladLoadGL(LoadProc)) {
        Destroy();
        *error = "could not load the OpenGL entry points";
        return false;
    }
    return true;
}

bool HeadlessGL::MakeCurrent() {
    // False before Create or after Destroy, without calling EGL.
    return context_ && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_));
}

void HeadlessGL::Destroy() {
    if (!context_) return;
    EGLDisplay dpy = static_cast<EGLDisplay>(display_);
    // The context is released from the thread first if it is current there, and only then
    // destroyed.
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_))
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, static_cast<EGLContext>(context_));
    context_ = nullptr;
    display_ = nullptr;
}

}  // namespace hostkit
