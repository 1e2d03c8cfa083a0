// StreetFootage.h - street footage with a known truth for the person matte:
// Scratch cut-out people (their colours darkened, for dark clothes) walking
// in and out over Scratch background photographs, several at once and far
// apart, next to still things that are not people (a hydrant, a sign, a
// lamp), and a still portrait; and the figures the matte is judged by.
//
// The matte is driven on the CPU as the plug-in drives it with the demo
// clock: each frame the worker is asked what to look at, the views are read
// from the picture as the GPU reads them (ScratchPictures.h ReadBack), the
// worker runs, and the matte it gives back is the mask of the next frame
// (one frame behind the picture).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ScratchPictures.h"

namespace mattetest {

// One thing in a clip: a person (poses cycled as they walk) or a still
// object. Positions are fractions of the picture: x of the centre, feet from
// the top, height of the tallest pose.
struct Actor {
    std::vector<std::string> poses;  // paths under the media folder
    float height = 0.125f;
    float x = 0.5f, feet = 0.8f;
    float speed = 0.0f;               // picture widths per frame, signed (a walker at 10 frames a
                                      // second walks about 0.06 of their height a frame)
    int enter = 0;                    // the frame the actor appears
    bool person = true;
    float darken = 0.35f;             // colour multiplied by this
};

struct Clip {
    std::string name;
    std::string background;  // path under the media folder
    int width = 640, height = 480, frames = 40;
    std::vector<Actor> actors;
};

// The clips of the table: walkers at 1/8, 1/5 and 1/3 of the height and all
// three mixed, a still portrait, and the backgrounds with only still things.
// `full` false: a shorter selection for the test.
std::vector<Clip> StreetClips(bool full);

// What the matte gave for one frame: kMatteWidth x kMatteHeight bytes, row 0
// at the bottom (the texture's layout).
using MatteFrame = std::vector<uint8_t>;

// Runs the matte over a clip: `step` gets each picture and returns the matte
// the plug-in would use as this frame's mask.
using MatteStep = std::function<MatteFrame(const Picture& picture, int frame)>;

struct ClipScore {
    // person-frames while at least half of the person is inside the picture
    int personFrames[3] = {0, 0, 0};   // by height class: 1/8, 1/5, 1/3 and up
    int foundFrames[3] = {0, 0, 0};    // at least 30% of the alpha inside the mask
    int newcomers = 0, newcomerFrames = 0, newcomerWorst = 0, neverFound = 0;
    int dropouts = 0;                  // frames not found after having been found
    int frames = 0, falseFrames = 0;   // frames with mask away from every person
    double falseArea = 0;              // mean share of the picture falsely masked
    int objectFrames = 0, objectFound = 0;  // still objects inside the mask
    double stillChange = 0;            // mean |change| of the mask on a still person
    int stillFrames = 0;
};

// Renders the clip frame by frame and scores `step`'s mattes.
bool ScoreClip(const std::string& media, const Clip& clip, const MatteStep& step, ClipScore* score,
               std::string* error, const std::string& dumpDir = "");

// Prints one row per clip and height class, and the totals.
void PrintScores(const char* title, const std::vector<Clip>& clips, const std::vector<ClipScore>& scores);

// Totals over the clips.
struct Totals {
    double found[3] = {0, 0, 0};   // share of person-frames found per class
    double foundAll = 0;
    double newcomerMean = 0;
    int newcomerWorst = 0, neverFound = 0;
    int falseFrames = 0, objectFound = 0;
    double stillChange = 0;
};
Totals Total(const std::vector<ClipScore>& scores);

}  // namespace mattetest

namespace fx {
class MatteWorker;
struct MatteRequest;
}

namespace mattetest {

// The plug-in's way with the demo clock, on the CPU: this frame's mask is
// the matte from the pictures before; then this picture is read for the
// views the worker asks for and the worker runs once.
MatteStep DriveWorker(fx::MatteWorker& worker);
// What the GPU reads back for `request` from `picture` (RGBA8, each part's
// row 0 at its bottom).
std::vector<uint8_t> ReadRequest(const Picture& picture, const fx::MatteRequest& request);

}  // namespace mattetest
