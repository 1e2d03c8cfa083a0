// MatteSearch.h - where the person network looks, per client of the matte
// worker, and what it keeps of the people it found.
//
// Each picture the client reads back holds a small copy of the whole
// picture (128 x 72, half the matte's grid) and up to kMatteMaxLooks squares of
// it for the general network (256 x 256). From the small copies the search
// keeps a motion field (the largest colour change between successive
// pictures, fading by 0.7 a picture); its regions are where newcomers are
// looked for. The squares are chosen per picture, most urgent first:
//   - a square around each group of people found (each person about half of
//     it high: a person an eighth of the picture high is some 128 of the
//     network's 256 rows), placed where they are expected next and kept where
//     it was while they stay inside it, so a still person is seen through
//     the same square each time and the matte does not breathe;
//   - a square around each moving region that holds nobody found yet;
//   - one search tile (MatteTileView) when a look is left over, for people
//     who stand still.
// People: a region the network finds in a look (above 0.5, at least a few of
// its pixels) is the person found before whose box it falls in, or a new
// person when it moved (something moved inside its box within the last 30
// pictures or so: a person standing in a video fidgets) or is large (at
// least 0.6 of the picture high, a near person): a sign, a hydrant or a coat
// that never moves and is smaller is not taken for a person, and the matte
// there is dropped. (The network itself is as sure of a lamp or a hydrant
// as of a person, seen close or not: only motion tells them apart.) A person
// looked at and not found keeps the matte they had for up to kMatteMemory
// looks, so one missed inference does not drop them; a person not found for
// longer, or who left the picture, is forgotten and the matte where they were
// fades away at once.
// The matte a client gets is led: each person found moving on the same way
// at a walking pace (at least 0.03 of their height a picture) in the last
// three pictures is moved on by their pace times the pictures the matte
// lags behind the picture it is shown with (one with the demo clock, two with
// the worker's thread), so it stays on a walker instead of trailing them.
#pragma once

#include <cstdint>
#include <vector>

#include "MatteView.h"

namespace fx {

constexpr int kMatteMemory = 3;  // looks that may miss a person found before

struct MattePerson {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // the box, picture texture coordinates (v up)
    float du = 0, dv = 0;                  // the box centre's motion per picture
    int missed = 0;                        // looks in a row that did not find them
    int unseen = 0;                        // pictures since they were found
    int age = 0;                           // pictures since first found
    int steady = 0;                        // finds in a row that moved on the way they went
    float h() const { return v1 - v0; }
    float w() const { return u1 - u0; }
};

class MatteSearch {
public:
    // The motion field from a picture's small copy (kMatteThumbHeight rows of
    // kMatteWidth RGBA8 pixels, the first kMatteThumbWidth of each used, row
    // 0 at the bottom).
    void See(const uint8_t* thumbnail);
    // One look's result: `probability` (kMatteSquare x kMatteSquare, row 0 at
    // the top) of `view`.
    void Found(const MatteView& view, const float* probability);
    // After every look of a picture: people found, kept or forgotten; the
    // client's matte `layer` (kMattePixels, row 0 at the top, with this
    // picture's looks pasted) kept from `before` (the layer before them) where
    // a person was missed and cleared away from everyone; then plans the
    // looks at the next picture.
    void Finish(const MatteRequest& request, std::vector<float>& layer, const std::vector<float>& before, float aspect);
    // The matte `layer` (row 0 at the top) as it will be `frames` pictures
    // on: each person who walks steadily moved on by their pace, so the
    // matte shown stays on them although it comes from an older picture.
    void Lead(const std::vector<float>& layer, float frames, float aspect, std::vector<float>& out) const;
    // What to read from the next picture (before the first: the small copy
    // and a search tile).
    MatteRequest Request(float aspect) const;
    const std::vector<MattePerson>& People() const { return people_; }
    // Where the people's matte may reach (their boxes grown), which search
    // tiles leave alone.
    std::vector<MatteView> Kept(float aspect) const;
    // The motion field, row 0 at the top (kMattePixels; empty before two
    // pictures were seen).
    const std::vector<float>& Motion() const { return motion_; }

    // Regions of `mask` (w x h, row 0 at the top) above 0.5 of at least
    // `minimum` pixels, as boxes in the texture coordinates of `view`'s part
    // of the picture.
    struct Region {
        float u0, v0, u1, v1;
        int pixels;
        bool edge;  // touches the view's border
    };
    static std::vector<Region> Regions(const float* mask, int w, int h, const MatteView& view, int minimum);

private:
    void Plan(float aspect);

    std::vector<float> previous_;  // last small copy, RGB, row 0 at the top
    std::vector<float> motion_;
    std::vector<float> recent_;    // 1 where something moved, fading by kRecentFade a picture
    std::vector<Region> moving_;   // motion regions of the last picture
    std::vector<Region> found_;    // regions found in this picture's looks
    std::vector<MattePerson> people_;
    std::vector<MatteView> crops_; // the last picture's crops, reused while they fit
    struct EmptyLook {
        MatteView view;
        int age;
    };
    std::vector<EmptyLook> empty_; // crops of the last few pictures that found nobody
    MatteRequest next_;
    int tile_ = 0;
    bool started_ = false;
};

}  // namespace fx
