// Logo.cpp - choosing the logo file, loading it into a texture and sharing
// the textures between instances of one GL context.
#include "Logo.h"

#include "FFGLGL.h"

#include "UserFolders.h"

#include <glad/gl.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace brand {

const char* const kLogoFileNames[6] = {"logo.png", "Logo.png", "LOGO.png", "logo.jpg", "logo.jpeg", "Logo.jpg"};

std::string FileUrlToPath(const std::string& text) {
    auto trailing = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\''; };
    auto leading = [](char c) { return c == ' ' || c == '"' || c == '\''; };
    size_t end = text.size();
    while (end > 0 && trailing(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && leading(text[begin])) ++begin;
    static const char kScheme[] = "file://";
    const size_t schemeLength = sizeof(kScheme) - 1;
    if (end - begin >= schemeLength && text.compare(begin, schemeLength, kScheme) == 0) begin += schemeLength;
    return text.substr(begin, end - begin);
}

LogoChoice ChooseLogoFile(const std::string& paramPath, const std::vector<std::string>& userFolders) {
    LogoChoice choice;
    if (!paramPath.empty()) {
        choice.path = paramPath;
        choice.signature = platform::FileSignature(paramPath);
        return choice;
    }
    for (const std::string& folder : userFolders) {
        for (const char* name : kLogoFileNames) {
            const std::string path = folder + name;
            const int64_t signature = platform::FileSignature(path);
            if (signature != 0) {
                choice.path = path;
                choice.signature = signature;
                return choice;
            }
        }
    }
    return choice;
}

namespace {

// The process-wide record list, freed when the library is unloaded. Records
// still listed then belong to instances the host never released; their
// memory goes, their textures cannot (no context is current at unload).
struct SharedLogos {
    std::mutex mutex;
    std::vector<LogoRecord*> records;
    ~SharedLogos() {
        for (LogoRecord* record : records) delete record;
    }
};

SharedLogos& Shared() {
    static SharedLogos shared;
    return shared;
}

// Sets the logo texture's sampling on the bound texture: mipmapped,
// clamped, linear.
void SetLogoSampling() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void MakePlaceholder(LogoRecord* record) {
    static const uint8_t kTransparent[4] = {0, 0, 0, 0};
    glActiveTexture(GL_TEXTURE0 + kLogoTextureUnit);
    record->texture.Create(1, 1);
    glBindTexture(GL_TEXTURE_2D, record->texture.Name());
    {
        ffglex::ScopedPixelStore unpack(ffglex::PixelTransfer::Unpack, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kTransparent);
    }
    glGenerateMipmap(GL_TEXTURE_2D);
    SetLogoSampling();
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    record->height = 1;
    record->aspect = 1.0f;
    record->loaded = false;
}

// One bounded upload step of a decoded picture: the texture is made in the
// first step, at most `budgetBytes` of rows go up per step (0: all), and the
// step that uploads the last row builds the mipmap chain. Works on texture
// unit 13 and leaves unit 0 active. True when the texture is complete.
bool UploadStep(LogoRecord* record, const LogoPicture& picture, size_t budgetBytes) {
    const int width = picture.width, height = picture.height;
    const size_t rowBytes = size_t(width) * 4;
    glActiveTexture(GL_TEXTURE0 + kLogoTextureUnit);
    if (!record->texture.Live()) {
        record->texture.Create(width, height);
        glBindTexture(GL_TEXTURE_2D, record->texture.Name());
        {
            ffglex::ScopedPixelStore unpack(ffglex::PixelTransfer::Unpack, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        SetLogoSampling();
        record->uploadedRows = 0;
    } else {
        glBindTexture(GL_TEXTURE_2D, record->texture.Name());
    }
    const int left = height - record->uploadedRows;
    const int rows = budgetBytes == 0 ? left
                                      : static_cast<int>(std::min<size_t>(std::max<size_t>(budgetBytes / rowBytes, 1),
                                                                          static_cast<size_t>(left)));
    {
        ffglex::ScopedPixelStore unpack(ffglex::PixelTransfer::Unpack, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, record->uploadedRows, width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        picture.rgba.data() + size_t(record->uploadedRows) * rowBytes);
    }
    record->uploadedRows += rows;
    const bool complete = record->uploadedRows >= height;
    if (complete) glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return complete;
}

// A published record of this context, path and signature whose texture still
// exists (or that is still loading), with one more reference; nullptr when
// there is none.
LogoRecord* FindShared(platform::ContextId context, const std::string& path, int64_t signature) {
    SharedLogos& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (LogoRecord* record : shared.records) {
        if (record->context == context && record->path == path && record->signature == signature &&
            ((record->pending && (!record->texture.Live() || glIsTexture(record->texture.Name()) == GL_TRUE)) ||
             (record->texture.Live() && glIsTexture(record->texture.Name()) == GL_TRUE))) {
            ++record->references;
            return record;
        }
    }
    return nullptr;
}

// One frame's work on a pending record, with its context current: hands the
// file to the loader, or takes the loader's picture up one step. Never waits.
void AdvanceRecord(LogoRecord* record, LogoLoader* loader) {
    SharedLogos& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!record->pending) return;
    if (record->signature == 0) {  // no file: nothing to read
        MakePlaceholder(record);
        record->pending = false;
        return;
    }
    if (!record->job) {
        std::shared_ptr<LogoLoader> process;
        if (!loader) {
            process = AcquireLogoLoader();
            loader = process.get();
        }
        if (!loader) return;  // the library is de-initialised: asked again next frame
        record->job = loader->Load(record->path, record->signature);
        if (!record->job) return;
    }
    LogoJob& job = *record->job;
    if (!job.done.load(std::memory_order_acquire)) return;
    if (job.dropped) {  // that loader stopped first: the next frame asks the next one
        record->job.reset();
        return;
    }
    if (!job.decoded) {
        MakePlaceholder(record);
    } else {
        const bool inlineLoad = loader && loader->mode() == LogoLoader::Mode::Inline;
        if (!UploadStep(record, job.picture, inlineLoad ? 0 : kLogoUploadBytesPerFrame)) return;
        record->height = job.picture.height;
        record->aspect = job.picture.aspect;
        record->loaded = true;
    }
    record->job.reset();
    record->pending = false;
}

// Switches the instance to its pending record once that one is complete.
void AdvancePending(LogoState* state, LogoLoader* loader) {
    if (!state->pending) return;
    AdvanceRecord(state->pending, loader);
    {
        SharedLogos& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (state->pending->pending) return;
    }
    Release(&state->record);
    state->record = state->pending;
    state->pending = nullptr;
    state->loaded = state->record->loaded;
    state->aspect = state->record->aspect;
    state->textureHeight = state->record->height;
}

void UpdateLogoWith(LogoState* state, const std::string& logoText, double nowSeconds,
                    const std::function<std::vector<std::string>()>& userFolders, LogoLoader* loader) {
    AdvancePending(state, loader);
    const std::string paramPath = FileUrlToPath(logoText);
    // A check under way for an older text is dropped.
    if (state->check && state->check->paramPath != paramPath) state->check.reset();
    LogoChoice choice;
    if (!state->check) {
        const bool chosen = state->record || state->pending;
        if (paramPath == state->lastParamPath && chosen && nowSeconds < state->nextCheckSeconds) return;
        state->lastParamPath = paramPath;
        state->nextCheckSeconds = nowSeconds + kLogoCheckIntervalSeconds;
        // The file system is asked on the loader's thread (an inline or a
        // manual loader answers at once).
        std::shared_ptr<LogoLoader> process;
        LogoLoader* checker = loader;
        if (!checker) {
            process = AcquireLogoLoader();
            checker = process.get();
        }
        if (checker) state->check = checker->Check(paramPath, userFolders);
        // No loader (the library is de-initialised): asked again next frame.
        if (!state->check) {
            state->nextCheckSeconds = 0.0;
            return;
        }
    }
    if (!state->check->done.load(std::memory_order_acquire)) return;
    if (state->check->dropped) {  // that loader stopped first: the next frame asks again
        state->check.reset();
        state->nextCheckSeconds = 0.0;
        return;
    }
    choice = state->check->choice;
    state->check.reset();
    const bool chosen = state->record || state->pending;
    if (chosen && choice.path == state->resolvedPath && choice.signature == state->signature) return;

    state->resolvedPath = choice.path;
    state->signature = choice.signature;
    Release(&state->pending);
    // Back to the record drawn: nothing to load.
    if (state->record && state->record->path == choice.path && state->record->signature == choice.signature) return;

    const platform::ContextId context = platform::CurrentGLContext();
    LogoRecord* record = FindShared(context, choice.path, choice.signature);
    if (!record) {
        record = new LogoRecord();
        record->context = context;
        record->path = choice.path;
        record->signature = choice.signature;
        record->references = 1;
        record->pending = true;
        SharedLogos& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.records.push_back(record);
    }
    state->pending = record;
    // A shared complete record, an inline load or a missing file switch at once.
    AdvancePending(state, loader);
}

}  // namespace

void UpdateLogo(LogoState* state, const std::string& logoText) {
    UpdateLogoWithLoader(state, logoText, state->loader);
}

void UpdateLogoWithLoader(LogoState* state, const std::string& logoText, LogoLoader* loader) {
    UpdateLogoWith(state, logoText, platform::MonotonicSeconds(), [] { return platform::UserFolders(); }, loader);
}

void UpdateLogo(LogoState* state, const std::string& logoText, double nowSeconds,
                const std::vector<std::string>& userFolders, LogoLoader* loader) {
    static LogoLoader inlineLoader(LogoLoader::Mode::Inline);
    UpdateLogoWith(state, logoText, nowSeconds, [userFolders] { return userFolders; },
                   loader ? loader : &inlineLoader);
}

void Release(LogoRecord** record) {
    if (!record || !*record) return;
    LogoRecord* released = *record;
    *record = nullptr;
    {
        SharedLogos& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (--released->references > 0) return;
        shared.records.erase(std::remove(shared.records.begin(), shared.records.end(), released),
                             shared.records.end());
    }
    if (released->job) released->job->cancelled = true;
    // In another context the name is that context's to drop (it may name
    // another texture here).
    if (released->texture.Live() && released->context != nullptr &&
        platform::CurrentGLContext() == released->context)
        released->texture.Release();
    delete released;
}

void CleanLogo(LogoState* state) {
    state->check.reset();
    Release(&state->pending);
    Release(&state->record);
    state->loaded = false;
    state->aspect = 1.0f;
    state->textureHeight = 1;
    state->resolvedPath.clear();
    state->signature = -1;
    state->nextCheckSeconds = 0.0;
}

size_t SharedLogoRecordCount() {
    SharedLogos& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.records.size();
}

}  // namespace brand
