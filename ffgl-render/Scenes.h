// Scenes.h - synthetic input pictures generated on the CPU from the time.
//
// Every scene is a premultiplied, bottom-up RGBA8 Image (see Image.h) made at
// the requested size for time t in seconds, so a run is reproducible frame
// by frame. Coordinates below are pixels with y counted from the bottom.
//
//   figure    a walking human-like figure (head, neck, torso, arms and legs
//             swinging with a walk cycle) over full transparency, with an
//             anti-aliased matte (coverage from the signed distance, ~1.5 px
//             soft edge) and varied colours (skin, hair, shirt, trousers,
//             shoes, shading gradient). It walks left to right, crossing the
//             frame in 6 s and wrapping; at t = 0 it stands near the centre.
//   grey      opaque uniform mid-grey (0.5 -> 128).
//   square    an opaque white square of side 0.25 x height on transparent
//             black, vertically centred; its left edge is at
//             0.1 x width + 0.2 x width per second x min(t, 2 s): it moves
//             right for 2 seconds, then stays still. Edge pixels carry their
//             exact area coverage, so the alpha centroid is the true centre.
//   gradient  opaque ramp: r = x / (width - 1), g = y / (height - 1) (rising
//             towards the top), b = 1 - r.
#pragma once

#include <string>

#include "Image.h"

namespace hostkit {

enum class Scene { Figure, Grey, Square, Gradient };

// "figure", "grey", "square", "gradient" (without the "scene:" prefix).
bool SceneFromName(const std::string& name, Scene* out);
const char* SceneName(Scene scene);
// The lines describing every scene, for --help.
std::string SceneHelpText();

Image RenderScene(Scene scene, int width, int height, double tSeconds);

// Where scene:square is at time t, in pixels (bottom-up).
struct SquareBox {
    double left = 0;
    double bottom = 0;
    double side = 0;
};
SquareBox SquareSceneBox(int width, int height, double tSeconds);

}  // namespace hostkit
