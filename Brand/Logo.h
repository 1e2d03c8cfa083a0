// Logo.h - finding, loading and sharing the brand kit's logo texture.
//
// The logo comes from the `Logo` file parameter or, when that is empty, from
// the first of a fixed set of file names found in the user folders
// (platform/UserFolders.h). The choice is checked again at most every 2
// seconds, or in the first frame after the parameter text changed; a file is
// watched by its signature (modification time and size), so a new, replaced
// or touched file is picked up within 2 seconds.
//
// Textures are shared: a logo record (texture plus what the shader needs to
// know) exists once per GL context, path and signature, and is
// reference-counted by the instances using it. All records live in one
// process-wide list behind one mutex. A file that cannot be used gives a
// record with a 1 x 1 transparent placeholder texture and loaded == false.
//
// Nothing here waits: the check of which file to use and its signature (the
// stat calls) run on the logo loader's thread, the instance taking the
// answer in a later frame; a new record is pending while the logo loader
// (LogoLoader.h) reads and decodes its file on its own thread; then each
// frame uploads at most kLogoUploadBytesPerFrame of the picture, and the
// last step builds the mipmap chain. Until the new record is complete the
// instance keeps drawing the record it had (or no logo), then it switches.
//
// Usage, per effect instance (GL context current, render thread):
//   brand::LogoState logo;                 // in the instance, no GL
//   brand::UpdateLogo(&logo, logoText);    // every frame, before the uniforms
//   ... logo.loaded, logo.aspect, logo.textureHeight, LogoTexture(logo) ...
//   brand::CleanLogo(&logo);               // in Clean
//
// GL state: loading makes texture unit 13 active for its work and leaves
// texture unit 0 active (the FFGL default), with no texture bound on unit 13 and the
// pixel-unpack state (settings and buffer) restored.
#pragma once

#include "FFGLObjects.h"
#include "LogoDecode.h"
#include "LogoLoader.h"
#include "Platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brand {

// The file names tried in each user folder, in this order.
extern const char* const kLogoFileNames[6];

constexpr double kLogoCheckIntervalSeconds = 2.0;
// The unit a logo load or upload step works on: above the few the main pass
// binds its inputs to (from unit 0 up), so a step taken inside the brand hook
// leaves them bound.
constexpr int kLogoTextureUnit = 13;
// Texel bytes one frame uploads of a new logo (a 2048 x 1536 picture takes
// 12 frames); the loader's inline mode uploads the whole picture at once.
constexpr size_t kLogoUploadBytesPerFrame = size_t(1) << 20;

// A `Logo` parameter text to a path: trailing line feeds, carriage returns,
// spaces and quotes removed, leading spaces and quotes skipped, then a
// leading "file://" (case-sensitive) removed.
std::string FileUrlToPath(const std::string& text);

// LogoChoice and ChooseLogoFile: LogoLoader.h (the loader's thread runs the
// check).

// One shared logo texture. Fields other than references are written only
// before the record is published in the shared list.
struct LogoRecord {
    platform::ContextId context = nullptr;
    std::string path;
    int64_t signature = 0;
    ffglex::GLTexture texture;  // the picture, or the 1 x 1 placeholder
    int height = 1;        // texture height in texels
    float aspect = 1.0f;   // picture width / height, before reduction
    bool loaded = false;   // a picture was decoded and uploaded
    int references = 0;
    // While pending the fields above (but for references) are not final and
    // the record is not drawn. Touched only with the record's context
    // current, under the list's mutex.
    bool pending = false;
    std::shared_ptr<LogoJob> job;  // the load under way
    int uploadedRows = 0;          // rows of the picture in the texture
};

// Per-instance logo state. Plain data; no GL in construction.
struct LogoState {
    std::string lastParamPath;        // `Logo` after FileUrlToPath at the last check
    double nextCheckSeconds = 0.0;    // monotonic clock
    std::string resolvedPath;         // file chosen at the last check
    int64_t signature = -1;
    LogoRecord* record = nullptr;     // the record drawn (complete)
    LogoRecord* pending = nullptr;    // the record it changes to once that one is complete
    bool loaded = false;
    float aspect = 1.0f;
    int textureHeight = 1;
    LogoLoader* loader = nullptr;     // tests inject one; nullptr: the process-wide loader
    std::shared_ptr<LogoCheck> check; // the file check under way (on the loader's thread)
};

// The texture to bind for the logo (0 when the instance has no record).
inline unsigned LogoTexture(const LogoState& state) { return state.record ? state.record->texture.Name() : 0u; }

// Once per frame with the instance's GL context current. logoText is the
// `Logo` parameter's text (empty when there is no such parameter). Uses the
// monotonic clock and platform::UserFolders().
void UpdateLogo(LogoState* state, const std::string& logoText);

// The same with the clock reading and the user folders given (tests). A
// record made here loads with `loader`, or inline (at once) without one.
void UpdateLogo(LogoState* state, const std::string& logoText, double nowSeconds,
                const std::vector<std::string>& userFolders, LogoLoader* loader = nullptr);
// Production reading of the clock and folders with a given loader (tests
// of the plug-in inject one; nullptr: the process-wide loader).
void UpdateLogoWithLoader(LogoState* state, const std::string& logoText, LogoLoader* loader);

// Drops one reference of *record and sets it to nullptr; the last reference
// removes the record from the shared list and deletes its texture (only when
// the record's GL context is current: a texture name means nothing in
// another context). No record: nothing happens.
void Release(LogoRecord** record);

// The logo part of Branded's Clean: releases the records (drawn and
// pending) and resets the state so the next UpdateLogo checks and loads again.
void CleanLogo(LogoState* state);

// Number of records in the shared list (diagnostics and tests).
size_t SharedLogoRecordCount();

}  // namespace brand
