// HeadlessGLWin.cpp - WGL OpenGL 4.1 core context on a hidden window.
//
// WGL needs a window with a pixel format before it makes any context; the
// window is never shown. A legacy context is made first only to reach
// wglCreateContextAttribsARB, which then makes the 4.1 core context.
#include "HeadlessGL.h"

#include <windows.h>

#include <cstring>

#include <glad/gl.h>

namespace hostkit {
namespace {

// From WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kWglContextMajorVersion = 0x2091;
// The attribute names used below; their values come from the WGL extensions named above.
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const wchar_t kWindowClass[] = L"ZubHeadlessGL";

// Copies the bytes of a PROC into another function-pointer type instead of casting it; the
// static_assert guarantees the two sizes match.
template <typename Fn>
Fn FunctionFrom(PROC p) {
    Fn fn;
    static_assert(sizeof fn == sizeof p, "function pointer sizes");
    std::memcpy(&fn, &p, sizeof fn);
    return fn;
}

// wglGetProcAddress can return one of the small values -1..3 instead of null for a missing name.
// Such a name is then looked up among opengl32.dll's own exports, and null comes back if that
// fails too.
GLADapiproc LoadProc(const char* name) {
    PROC p = wglGetProcAddress(name);
    const intptr_t value = reinterpret_cast<intptr_t>(p);
    if (value >= -1 && value <= 3) {  // GL 1.1 names come from opengl32.dll itself
        HMODULE gl = GetModuleHandleW(L"opengl32.dll");
        p = gl ? GetProcAddress(gl, name) : nullptr;
    }
    return FunctionFrom<GLADapiproc>(p);
}

// CS_OWNDC gives each window its own device context, so the DC fetched once in Create stays valid
// for the context. "Already exists" counts as success, so a second Create can register again.
bool RegisterWindowClass() {
    WNDCLASSW wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HeadlessGL::~HeadlessGL() { Destroy(); }

bool HeadlessGL::Create(std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    Destroy();  // a second Create must not leak the first context
    if (!RegisterWindowClass()) {
        *error = "cannot register a window class";
        return false;
    }
    // The window is never shown; its size of 64x64 matters only for getting a pixel format.
    HWND window = CreateWindowExW(0, kWindowClass, L"ffgl-render", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                  0, 0, 64, 64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        *error = "cannot create a hidden window (is there a display?)";
        return false;
    }
    // Stored at once, so each Destroy on a later failure also releases the DC and destroys the
    // window.
    window_ = window;
    HDC dc = GetDC(window);
    display_ = dc;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = dc ? ChoosePixelFormat(dc, &pfd) : 0;
    if (format == 0 || !SetPixelFormat(dc, format, &pfd)) {
        Destroy();
        *error = "no OpenGL pixel format for the window";
        return false;
    }
    // The legacy context is only a means to look up wglCreateContextAttribsARB, which needs a
    // current context.
    HGLRC legacy = wglCreateContext(dc);
    if (!legacy || !wglMakeCurrent(dc, legacy)) {
        if (legacy) wglDeleteContext(legacy);
        Destroy();
        *error = "wglCreateContext failed";
        return false;
    }
    const auto createContextAttribs =
        FunctionFrom<CreateContextAttribsFn>(wglGetProcAddress("wglCreateContextAttribsARB"));
    HGLRC core = nullptr;
    if (createContextAttribs) {
        const int attribs[] = {kWglContextMajorVersion, 4, kWglContextMinorVersion, 1, kWglContextProfileMask,
                               kWglContextCoreProfileBit, 0};
        core = createContextAttribs(dc, nullptr, attribs);
    }
    // The legacy context is released and deleted before anything else, so no path after this point
    // leaks it.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!core) {
        Destroy();
        *error = "could not create an OpenGL 4.1 core context";
        return false;
    }
    context_ = core;
    // `context_` is set first, so Destroy deletes the core context if making it current fails.
    if (!wglMakeCurrent(dc, core)) {
        Destroy();
        *error = "wglMakeCurrent failed";
        return false;
    }
    if (!gladLoadGL(LoadProc)) {
        Destroy();
        *error = "could not load the OpenGL entry points";
        return false;
    }
    return true;
}

bool HeadlessGL::MakeCurrent() {
    return context_ && wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_));
}

// Order matters: the context is made not current, then deleted, and only then are the DC released
// and the window destroyed.
void HeadlessGL::Destroy() {
    if (context_) {
        if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(static_cast<HGLRC>(context_));
    }
    if (window_) {
        if (display_) ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(display_));
        DestroyWindow(static_cast<HWND>(window_));
    }
    context_ = nullptr;
    display_ = nullptr;
    window_ = nullptr;
}

}  // namespace hostkit
