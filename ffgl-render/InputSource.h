// InputSource.h - where the host's input pictures come from: one image file
// (PNG/JPEG), a folder of them (sorted by file name; frame i shows image
// i mod count), or a synthetic scene "scene:NAME" (see Scenes.h).
#pragma once

#include <string>
#include <vector>

#include "Image.h"
#include "Scenes.h"

namespace hostkit {

class InputSource {
public:
    // Fails (with a one-line reason) on an unknown scene, a missing path, an
    // unreadable first image or a folder without images.
    bool Open(const std::string& spec, std::string* error);

    bool IsScene() const { return isScene_; }
    // The first picture's size for files and folders; 0x0 for scenes.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Images in the folder (1 for a file, 0 for a scene).
    size_t ImageCount() const { return files_.size(); }

    // The picture of frame `index` at `tSeconds`; scenes are made at
    // sceneWidth x sceneHeight, images keep their own size.
    bool Frame(int index, double tSeconds, int sceneWidth, int sceneHeight, Image* out, std::string* error);

private:
    bool isScene_ = false;
    Scene scene_ = Scene::Figure;
    std::vector<std::string> files_;
    int width_ = 0, height_ = 0;
    int cachedIndex_ = -1;
    Image cached_;
};

}  // namespace hostkit
