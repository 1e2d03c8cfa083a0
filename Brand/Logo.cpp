// Logo.cpp - choosing the logo file, loading it into a texture and sharing
// the textures between instances of one GL context.
#include "Logo.h"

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

// The process-wide record list. Never destroyed: instances may still release
// records while static objects are torn down at exit.
struct SharedLogos {
    std::mutex mutex;
    std::vector<LogoRecord*> records;
};

SharedLogos& Shared() {
    static SharedLogos* shared = new SharedLogos();
    return *shared;
}

// Creates a mipmapped, clamped, linearly filtered RGBA8 texture on texture
// unit 13 and leaves unit 1 active.
unsigned UploadTexture(const uint8_t* rgba, int width, int height) {
    glActiveTexture(GL_TEXTURE0 + kLogoTextureUnit);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    return texture;
}

void MakePlaceholder(LogoRecord* record) {
    static const uint8_t kTransparent[4] = {0, 0, 0, 0};
    record->texture = UploadTexture(kTransparent, 1, 1);
    record->height = 1;
    record->aspect = 1.0f;
    record->loaded = false;
}

void LoadRecord(LogoRecord* record) {
    if (record->signature == 0) return MakePlaceholder(record);
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeRegularFile(record->path, kMaxLogoFileBytes, &bytes)) return MakePlaceholder(record);
    LogoPicture picture;
    if (!DecodeLogo(bytes.data(), bytes.size(), &picture)) return MakePlaceholder(record);
    bytes = std::vector<unsigned char>();  // the file may be large; free it before the upload
    record->texture = UploadTexture(picture.rgba.data(), picture.width, picture.height);
    record->height = picture.height;
    record->aspect = picture.aspect;
    record->loaded = true;
}

// A published record of this context, path and signature whose texture still
// exists, with one more reference; nullptr when there is none.
LogoRecord* FindShared(platform::ContextId context, const std::string& path, int64_t signature) {
    SharedLogos& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (LogoRecord* record : shared.records) {
        if (record->context == context && record->path == path && record->signature == signature &&
            record->texture != 0 && glIsTexture(record->texture) == GL_TRUE) {
            ++record->references;
            return record;
        }
    }
    return nullptr;
}

void UpdateLogoWith(LogoState* state, const std::string& logoText, double nowSeconds,
                    const std::function<std::vector<std::string>()>& userFolders) {
    const std::string paramPath = FileUrlToPath(logoText);
    if (paramPath == state->lastParamPath && state->record && nowSeconds < state->nextCheckSeconds) return;
    state->lastParamPath = paramPath;
    state->nextCheckSeconds = nowSeconds + kLogoCheckIntervalSeconds;

    const LogoChoice choice =
        paramPath.empty() ? ChooseLogoFile(paramPath, userFolders()) : ChooseLogoFile(paramPath, {});
    if (state->record && choice.path == state->resolvedPath && choice.signature == state->signature) return;

    state->resolvedPath = choice.path;
    state->signature = choice.signature;
    Release(&state->record);

    const platform::ContextId context = platform::CurrentGLContext();
    LogoRecord* record = FindShared(context, choice.path, choice.signature);
    if (!record) {
        record = new LogoRecord();
        record->context = context;
        record->path = choice.path;
        record->signature = choice.signature;
        record->references = 1;
        LoadRecord(record);  // outside the lock: decoding may take a while
        SharedLogos& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.records.push_back(record);
    }
    state->record = record;
    state->loaded = record->loaded;
    state->aspect = record->aspect;
    state->textureHeight = record->height;
}

}  // namespace

void UpdateLogo(LogoState* state, const std::string& logoText) {
    UpdateLogoWith(state, logoText, platform::MonotonicSeconds(), [] { return platform::UserFolders(); });
}

void UpdateLogo(LogoState* state, const std::string& logoText, double nowSeconds,
                const std::vector<std::string>& userFolders) {
    UpdateLogoWith(state, logoText, nowSeconds, [&userFolders] { return userFolders; });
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
    if (released->texture != 0 && released->context != nullptr &&
        platform::CurrentGLContext() == released->context) {
        const GLuint texture = released->texture;
        glDeleteTextures(1, &texture);
    }
    delete released;
}

void CleanLogo(LogoState* state) {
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
