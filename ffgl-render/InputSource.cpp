// InputSource.cpp - image files, image folders and scenes as input frames.
#include "InputSource.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace hostkit {
namespace {

// Judges by extension only, case-folded so "A.JPG" counts; whether the content decodes is found
// out only when the file is loaded.
bool IsImageName(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

// Resets every field first, so reopening drops the old file list, cached picture and scene flag.
bool InputSource::Open(const std::string& spec, std::string* error) {
    namespace fs = std::filesystem;
    *this = InputSource();
    const std::string prefix = "scene:";
    if (spec.compare(0, prefix.size(), prefix) == 0) {
        const std::string name = spec.substr(prefix.size());
        if (!SceneFromName(name, &scene_)) {
            if (error) *error = "unknown scene '" + name + "' (scenes: figure, grey, square, gradient)";
            return false;
        }
        isScene_ = true;
        return true;
    }
    std::error_code ec;
    // Passing ec makes filesystem errors return as a message rather than throw; anything that is
    // not a folder, a missing path included, is treated as one file and fails at the load below.
    if (fs::is_directory(spec, ec)) {
        for (const auto& entry : fs::directory_iterator(spec, ec))
            if (entry.is_regular_file(ec) && IsImageName(entry.path())) files_.push_back(entry.path().string());
        if (ec) {
            if (error) *error = "cannot read folder '" + spec + "': " + ec.message();
            return false;
        }
        if (files_.empty()) {
            if (error) *error = "no PNG or JPEG images in folder '" + spec + "'";
            return false;
        }
        // Sorts by file name alone, so frame order does not depend on the order the folder is
        // listed in.
        std::sort(files_.begin(), files_.end(), [](const std::string& a, const std::string& b) {
            return fs::path(a).filename().string() < fs::path(b).filename().string();
        });
    } else {
        files_.push_back(spec);
    }
    // The first image is loaded now to learn the reported size and to leave frame 0 already
    // cached.
    if (!LoadImageFile(files_[0], &cached_, error)) return false;
    cachedIndex_ = 0;
    width_ = cached_.width;
    height_ = cached_.height;
    return true;
}

bool InputSource::Frame(int index, double tSeconds, int sceneWidth, int sceneHeight, Image* out,
                        std::string* error) {
    if (isScene_) {
        *out = RenderScene(scene_, sceneWidth, sceneHeight, tSeconds);
        return true;
    }
    if (files_.empty()) {
        if (error) *error = "no input opened";
        return false;
    }
    // Negative indices show image 0 and larger ones wrap: index 7 over 3 images shows image 1.
    const size_t at = static_cast<size_t>(std::max(index, 0)) % files_.size();
    const int i = static_cast<int>(at);
    if (i != cachedIndex_) {
        // Marks the cache invalid before loading, so a failed load cannot leave cached_ paired
        // with the old index.
        cachedIndex_ = -1;
        if (!LoadImageFile(files_[at], &cached_, error)) return false;
        cachedIndex_ = i;
    }
    *out = cached_;
    return true;
}

}  // namespace hostkit
