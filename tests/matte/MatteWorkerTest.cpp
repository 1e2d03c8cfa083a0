// The shared inference worker: which picture each client gets back, taking
// turns between clients, replacement of waiting pictures, lent pictures and
// their return, clients leaving with work in flight, and stopping the thread
// with pictures in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmbeddedMatteModels.h"
#include "MatteModel.h"
#include "MatteNet.h"
#include "MatteWorker.h"
#include "ScratchPictures.h"

namespace fx {
namespace {

// A read-back picture (RGBA8, row 0 at the bottom) with a block in the
// upper middle, so pictures differ in structure and orientation matters.
std::vector<uint8_t> Picture(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba(kMattePixels * 4);
    for (size_t i = 0; i < kMattePixels; ++i) {
        const size_t x = i % kMatteWidth, y = i / kMatteWidth;
        const bool block = x > 96 && x < 160 && y > 40 && y < 130;
        rgba[i * 4 + 0] = block ? uint8_t(255 - r) : r;
        rgba[i * 4 + 1] = block ? uint8_t(255 - g) : g;
        rgba[i * 4 + 2] = b;
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

// The network run directly on a picture: its probability, row 0 at the top.
std::vector<float> Probability(const std::vector<uint8_t>& rgba) {
    const MatteModelBytes bytes = LandscapeMatteModel();
    MatteModel model;
    MatteNet net;
    EXPECT_TRUE(ReadMatteModel(bytes.data, bytes.size, model, nullptr) && net.Build(model, nullptr));
    std::vector<float> rgb;
    MatteWorker::PictureToInput(rgba, kMatteWidth, kMatteHeight, rgb);
    // the input is the picture turned upright, colour over 255
    EXPECT_FLOAT_EQ(rgb[0], rgba[(kMattePixels - kMatteWidth) * 4] / 255.0f);
    const float* p = net.Run(rgb.data());
    return std::vector<float>(p, p + kMattePixels);
}

// What a client's first result must be: the probability as texture bytes.
std::vector<uint8_t> Direct(const std::vector<uint8_t>& rgba) {
    std::vector<float> state;
    std::vector<uint8_t> matte;
    MatteWorker::SmoothToMatte(Probability(rgba).data(), state, matte);
    return matte;
}

TEST(MatteWorker, ClientsTakeTurnsAndGetTheirOwnPictures) {
    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register(), b = worker.Register();
    const std::vector<uint8_t> pa1 = Picture(50, 80, 100), pa2 = Picture(150, 130, 80), pb = Picture(230, 30, 130);
    std::vector<uint8_t> buffer = pa1;
    worker.Submit(a, buffer, 1);
    buffer = pb;
    worker.Submit(b, buffer, 2);
    buffer = pa2;
    worker.Submit(a, buffer, 3);  // replaces a's first picture and goes behind b's
    EXPECT_EQ(worker.counters().replaced, 1u);

    std::vector<uint8_t> result;
    uint64_t tag = 0;
    EXPECT_FALSE(worker.TakeResult(a, result, &tag)) << "nothing has run yet";
    ASSERT_TRUE(worker.Step());
    EXPECT_FALSE(worker.TakeResult(a, result, &tag)) << "b handed its picture in first";
    ASSERT_TRUE(worker.TakeResult(b, result, &tag));
    EXPECT_EQ(tag, 2u);
    EXPECT_EQ(result, Direct(pb));
    EXPECT_FALSE(worker.TakeResult(b, result, &tag)) << "a result is taken once";

    ASSERT_TRUE(worker.Step());
    ASSERT_TRUE(worker.TakeResult(a, result, &tag));
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(result, Direct(pa2));
    EXPECT_FALSE(worker.Step()) << "the replaced picture never runs";
    EXPECT_EQ(worker.counters().inferred, 2u);
}

TEST(MatteWorker, ClientLeavingWithWorkInFlight) {
    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register(), b = worker.Register();
    std::vector<uint8_t> buffer = Picture(30, 50, 80);
    worker.Submit(a, buffer, 1);
    buffer = Picture(80, 50, 30);
    worker.Submit(b, buffer, 2);
    worker.Unregister(a);  // its waiting picture goes with it
    ASSERT_TRUE(worker.Step());
    std::vector<uint8_t> result;
    uint64_t tag = 0;
    EXPECT_TRUE(worker.TakeResult(b, result, &tag));
    EXPECT_EQ(tag, 2u);
    EXPECT_FALSE(worker.TakeResult(a, result, &tag));
    EXPECT_FALSE(worker.Step());
    buffer = Picture(80, 50, 30);
    worker.Submit(a, buffer, 3);  // an unknown client is ignored
    EXPECT_FALSE(worker.Step());
    std::vector<uint8_t> wrongSize(10);
    worker.Submit(b, wrongSize, 4);  // a picture of the wrong size too
    EXPECT_FALSE(worker.Step());
}

// Lent pictures (the effect lends its mapped read-back): the worker reads a
// loan once, when it takes the picture up, and gives it back; a loan that is
// replaced, left behind by a client that leaves, dropped by Stop or refused
// is never read (each is scribbled over or freed once it is back, so a late
// read shows in the result or under the sanitizers).
TEST(MatteWorker, LentPicturesAreReadOnceAndGivenBack) {
    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register(), b = worker.Register();
    const MatteRequest request = MatteRequest::One(MatteView{});
    std::vector<uint8_t> first = Picture(50, 80, 100), second = Picture(150, 130, 80);
    const std::vector<uint8_t> expected = Direct(second);
    uint64_t back[4] = {};

    EXPECT_FALSE(worker.Lend(a, first.data(), first.size() - 1, 10, 1, request)) << "a byte short";
    EXPECT_FALSE(worker.Lend(a, nullptr, first.size(), 10, 1, request));
    EXPECT_FALSE(worker.Lend(99, first.data(), first.size(), 10, 1, request)) << "an unknown client";
    EXPECT_EQ(worker.LoansHeld(a), 0);

    ASSERT_TRUE(worker.Lend(a, first.data(), first.size(), 11, 1, request));
    EXPECT_EQ(worker.LoansHeld(a), 1);
    EXPECT_EQ(worker.TakeGivenBack(a, back, 4), 0) << "held until read or replaced";
    ASSERT_TRUE(worker.Lend(a, second.data(), second.size(), 12, 2, request));
    ASSERT_EQ(worker.TakeGivenBack(a, back, 4), 1);
    EXPECT_EQ(back[0], 11u) << "the replaced picture comes back unread";
    std::fill(first.begin(), first.end(), uint8_t(255));
    EXPECT_EQ(worker.LoansHeld(a), 1);

    ASSERT_TRUE(worker.Step());
    ASSERT_EQ(worker.TakeGivenBack(a, back, 4), 1);
    EXPECT_EQ(back[0], 12u);
    EXPECT_EQ(worker.LoansHeld(a), 0);
    EXPECT_EQ(worker.TakeGivenBack(b, back, 4), 0) << "b lent nothing";
    std::vector<uint8_t> result;
    uint64_t tag = 0;
    ASSERT_TRUE(worker.TakeResult(a, result, &tag));
    EXPECT_EQ(tag, 2u);
    EXPECT_EQ(result, expected) << "a lent picture gives the matte a handed-over one gives";

    // A handed-over picture replaces a loan: the loan comes back.
    ASSERT_TRUE(worker.Lend(a, second.data(), second.size(), 13, 3, request));
    std::vector<uint8_t> copy = second;
    worker.Submit(a, copy, 4, request);
    ASSERT_EQ(worker.TakeGivenBack(a, back, 4), 1);
    EXPECT_EQ(back[0], 13u);
    ASSERT_TRUE(worker.Step());

    // A client leaves with a loan waiting: the loan is freed at once.
    {
        auto lent = std::make_unique<std::vector<uint8_t>>(Picture(30, 50, 80));
        ASSERT_TRUE(worker.Lend(b, lent->data(), lent->size(), 21, 5, request));
        worker.Unregister(b);
    }
    EXPECT_FALSE(worker.Step()) << "the loan left with its client";

    // Stop drops a waiting loan and gives it back; later loans are refused.
    ASSERT_TRUE(worker.Lend(a, second.data(), second.size(), 14, 6, request));
    worker.Stop();
    ASSERT_EQ(worker.TakeGivenBack(a, back, 4), 1);
    EXPECT_EQ(back[0], 14u);
    EXPECT_FALSE(worker.Lend(a, second.data(), second.size(), 15, 7, request));
    EXPECT_EQ(worker.LoansHeld(a), 0);
}

// With the worker on its thread, a client that leaves while the worker is
// taking its loan up may free the picture as soon as Unregister returns (the
// sanitizer build catches a read after that; the picture is also scribbled
// over, which a late read would carry into nothing visible, so the check is
// the sanitizer's); the worker carries on for the others.
TEST(MatteWorker, LeavingWhileTheWorkerReadsALoan) {
    MatteWorker worker(MatteWorker::Mode::Thread);
    const MatteWorker::ClientId keep = worker.Register();
    const std::vector<uint8_t> picture = Picture(90, 140, 60);
    for (int i = 0; i < 4; ++i) {
        const MatteWorker::ClientId leaving = worker.Register();
        auto lent = std::make_unique<std::vector<uint8_t>>(picture);
        ASSERT_TRUE(worker.Lend(leaving, lent->data(), lent->size(), uint64_t(i + 1), 1, MatteRequest::One(MatteView{})));
        // Until the worker has taken it up: from here it reads the loan.
        MatteWorker::Progress progress;
        do {
            worker.TakeGivenBack(leaving, nullptr, 0, &progress);
        } while (progress.takenUp == 0);
        worker.Unregister(leaving);
        std::fill(lent->begin(), lent->end(), uint8_t(0));
        lent.reset();
    }
    std::vector<uint8_t> buffer = picture, result;
    worker.Submit(keep, buffer, 7);
    uint64_t tag = 0;
    while (!worker.TakeResult(keep, result, &tag)) std::this_thread::yield();
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(result, Direct(picture));
}

// When the client reads while the worker is busy with its last picture:
// frames and the worker's progress in, reads out. Each case is a run of
// frames; on each the worker's progress is as listed, and the schedule must
// answer as listed ('R' reads, '.' waits).
TEST(MatteReadSchedule, ReadsOnlyWhatArrivesJustBeforeTheWorkerIsFree) {
    struct Step {
        uint64_t takenUp, finished;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* reads;
    };
    const Case cases[] = {
        {"idle worker: every frame", {{0, 0}, {0, 0}, {1, 1}, {1, 1}}, "RRRR"},
        {"nothing known yet: every frame while busy", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, "RRRR"},
        {"a picture takes two frames: every frame",
         {{1, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 1}, {2, 2}},
         "RRRRRR"},
        // Taken up on frame 1, finished on 7: six frames. The next, taken up
        // on 7, is done on 13: its successor should be lent on 12, so read
        // on 11 and on (a later busy spell reads every frame once it has
        // lasted as long).
        {"six frames a picture: the read that arrives in time",
         {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}},
         "RRRRRR....RRR"},
        {"the worker finished early: reads at once",
         {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 1}, {2, 1}, {2, 2}, {2, 2}},
         "RRRRRR..RR"},
        // Six frames, three, six: after the third the shorter of the last
        // two (three) counts, so the fourth, taken up on 16, is read for on 17.
        {"pictures of changing length: the shorter of the last two counts",
         {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 1}, {2, 1}, {2, 1}, {3, 2}, {3, 2}, {3, 2},
          {3, 2}, {3, 2}, {3, 2}, {4, 3}, {4, 3}, {4, 3}},
         "RRRRRR....RRRRR.RR"},
        {"after slow pictures a fast one (taken up and finished between frames): every frame again",
         {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 1}, {2, 2}, {3, 3}, {4, 3}, {4, 3}},
         "RRRRRR.RRRR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatteReadSchedule schedule;
        std::string reads;
        uint64_t frame = 0;
        for (const Step& step : c.steps) {
            ++frame;
            MatteWorker::Progress progress;
            progress.takenUp = step.takenUp;
            progress.finished = step.finished;
            schedule.Observe(frame, progress);
            reads += schedule.ReadNow(frame) ? 'R' : '.';
        }
        EXPECT_EQ(reads, c.reads);
    }
}

// The progress a client sees: pictures taken up and finished, its own only.
TEST(MatteWorker, ReportsProgressPerClient) {
    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register(), b = worker.Register();
    MatteWorker::Progress progress;
    std::vector<uint8_t> buffer = Picture(30, 50, 80);
    worker.Submit(a, buffer, 1);
    worker.TakeGivenBack(a, nullptr, 0, &progress);
    EXPECT_EQ(progress.takenUp, 0u);
    ASSERT_TRUE(worker.Step());
    worker.TakeGivenBack(a, nullptr, 0, &progress);
    EXPECT_EQ(progress.takenUp, 1u);
    EXPECT_EQ(progress.finished, 1u);
    worker.TakeGivenBack(b, nullptr, 0, &progress);
    EXPECT_EQ(progress.takenUp, 0u) << "b's own";
}

TEST(MatteWorker, ThreadDeliversAndStopsWithPicturesInFlight) {
    const std::vector<uint8_t> picture = Picture(100, 100, 100);
    {
        MatteWorker worker(MatteWorker::Mode::Thread);
        const MatteWorker::ClientId a = worker.Register();
        std::vector<uint8_t> buffer = picture;
        worker.Submit(a, buffer, 7);
        std::vector<uint8_t> result;
        uint64_t tag = 0;
        while (!worker.TakeResult(a, result, &tag)) std::this_thread::yield();
        EXPECT_EQ(tag, 7u);
        EXPECT_EQ(result, Direct(picture));
    }
    // Stopping while three clients keep handing pictures in: the join must
    // return whatever the thread is doing, and nothing runs afterwards.
    for (int round = 0; round < 3; ++round) {
        MatteWorker worker(MatteWorker::Mode::Thread);
        const MatteWorker::ClientId c[3] = {worker.Register(), worker.Register(), worker.Register()};
        for (int i = 0; i < 12; ++i) {
            std::vector<uint8_t> buffer = picture;
            worker.Submit(c[i % 3], buffer, uint64_t(i));
        }
        worker.Stop();
        const MatteWorker::Counters stopped = worker.counters();
        EXPECT_LE(stopped.inferred + stopped.replaced, stopped.submitted);
        std::vector<uint8_t> buffer = picture;
        worker.Submit(c[0], buffer, 99);
        EXPECT_EQ(worker.counters().submitted, stopped.submitted) << "no hand-in after Stop";
        worker.Stop();  // idempotent; the destructor stops once more
    }
}

TEST(MatteWorker, InlineModeAnswersWithinSubmit) {
    MatteWorker worker(MatteWorker::Mode::Inline);
    const MatteWorker::ClientId a = worker.Register();
    std::vector<uint8_t> buffer = Picture(130, 50, 180);
    worker.Submit(a, buffer, 5);
    std::vector<uint8_t> result;
    uint64_t tag = 0;
    ASSERT_TRUE(worker.TakeResult(a, result, &tag));
    EXPECT_EQ(tag, 5u);
    EXPECT_EQ(result, Direct(Picture(130, 50, 180)));
}

// Each client's results are smoothed against its own earlier ones.
TEST(MatteWorker, ResultsAreSmoothedPerClient) {
    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register(), b = worker.Register();
    const std::vector<uint8_t> p1 = Picture(40, 60, 90), p2 = Picture(200, 180, 40);
    std::vector<uint8_t> buffer = p1, result;
    worker.Submit(a, buffer, 1);
    ASSERT_TRUE(worker.Step());
    ASSERT_TRUE(worker.TakeResult(a, result, nullptr));
    buffer = p2;
    worker.Submit(a, buffer, 2);
    buffer = p2;
    worker.Submit(b, buffer, 3);
    ASSERT_TRUE(worker.Step());
    ASSERT_TRUE(worker.Step());
    std::vector<float> state;
    std::vector<uint8_t> expected;
    MatteWorker::SmoothToMatte(Probability(p1).data(), state, expected);
    MatteWorker::SmoothToMatte(Probability(p2).data(), state, expected);
    ASSERT_TRUE(worker.TakeResult(a, result, nullptr));
    EXPECT_EQ(result, expected) << "a's second result follows its first";
    ASSERT_TRUE(worker.TakeResult(b, result, nullptr));
    EXPECT_EQ(result, Direct(p2)) << "b's first result owes nothing to a's";
}

// The smoothing rule on uniform probabilities, and the flip to texture rows.
TEST(MatteWorker, SmoothingRule) {
    struct Step {
        float probability;
        int byte;  // the matte after this result
    };
    // 0 -> 1 is taken at once; 1 -> 0.8 moves 0.65625 of the way
    // (0.5 + smoothstep(0.1, 0.5, 0.2)); a change below 0.1 moves half way.
    const Step steps[] = {{0.0f, 0}, {1.0f, 255}, {0.8f, 222}, {0.91875f, 228}, {-3.0f, 0}};
    std::vector<float> state, probability(kMattePixels);
    std::vector<uint8_t> matte;
    for (const Step& s : steps) {
        std::fill(probability.begin(), probability.end(), s.probability);
        MatteWorker::SmoothToMatte(probability.data(), state, matte);
        EXPECT_EQ(matte[kMattePixels / 2], s.byte) << "after " << s.probability;
    }
    state.clear();
    for (size_t i = 0; i < kMattePixels; ++i) probability[i] = i < kMattePixels / 2 ? 1.0f : 0.0f;  // top half
    MatteWorker::SmoothToMatte(probability.data(), state, matte);
    EXPECT_EQ(matte.front(), 0) << "texture row 0 is the bottom of the picture";
    EXPECT_EQ(matte.back(), 255);
}

bool Inside(const MatteView& view) {
    return view.u0 >= 0.0f && view.v0 >= 0.0f && view.u1 <= 1.0f + 1e-6f && view.v1 <= 1.0f + 1e-6f && view.u0 < view.u1 &&
           view.v0 < view.v1;
}

TEST(MattePlan, TilesAreSquaresThatCoverThePicture) {
    struct Case {
        float aspect;
        int tiles;
    };
    // 16:9 -> 3 tiles as high as the picture and 4 x 2 half as high;
    // 4:3 -> 3 + 3 x 2; square -> 1 + 2 x 2; portrait 9:16 -> 1 x 3 + 2 x 4.
    const Case cases[] = {{16.0f / 9.0f, 11}, {4.0f / 3.0f, 9}, {1.0f, 5}, {9.0f / 16.0f, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        EXPECT_EQ(MatteTileCount(c.aspect), c.tiles);
        std::vector<int> covered(kMattePixels, 0);
        for (int t = 0; t < c.tiles; ++t) {
            const MatteView view = MatteTileView(t, c.aspect);
            ASSERT_TRUE(Inside(view)) << t;
            EXPECT_TRUE(view.square && !view.crop);
            EXPECT_NEAR((view.u1 - view.u0) * c.aspect, view.v1 - view.v0, 1e-5f) << "square in pixels";
            // one plain picture per tile: every pixel lands in its part
            std::vector<float> one(view.pixels(), 1.0f), layer(kMattePixels, 0.0f);
            PasteMatteView(one.data(), view, nullptr, layer);
            for (size_t i = 0; i < kMattePixels; ++i) covered[i] += layer[i] > 0.0f;
        }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0) << "pixels no tile sees";
        EXPECT_EQ(MatteTileView(c.tiles, c.aspect).u0, MatteTileView(0, c.aspect).u0) << "tiles wrap round";
    }
}

// A crop's probability lands where its view is, sampled bilinearly; a tile
// between crops leaves the crop's part alone.
TEST(MattePlan, PasteSamplesTheViewIntoItsPart) {
    MatteView view;
    view.square = true;
    view.u0 = 0.25f;
    view.u1 = 0.25f + 0.5f * 9.0f / 16.0f;
    view.v0 = 0.25f;
    view.v1 = 0.75f;
    // a ramp over the view's columns, upright rows
    std::vector<float> ramp(view.pixels());
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (float(i % 256) + 0.5f) / 256.0f;
    std::vector<float> layer(kMattePixels, -1.0f);
    PasteMatteView(ramp.data(), view, nullptr, layer);
    for (size_t i = 0; i < kMattePixels; i += 97) {
        const float u = (float(i % kMatteWidth) + 0.5f) / kMatteWidth;
        const float v = 1.0f - (float(i / kMatteWidth) + 0.5f) / kMatteHeight;
        if (u < view.u0 || u > view.u1 || v < view.v0 || v > view.v1)
            EXPECT_EQ(layer[i], -1.0f) << "outside the view";
        else
            EXPECT_NEAR(layer[i], std::min(std::max((u - view.u0) / (view.u1 - view.u0), 0.5f / 256), 255.5f / 256), 1e-4f);
    }
    // rows: the view's top row lands at the top of its part
    std::vector<float> top(view.pixels(), 0.0f);
    std::fill(top.begin(), top.begin() + 256 * 64, 1.0f);
    layer.assign(kMattePixels, 0.0f);
    PasteMatteView(top.data(), view, nullptr, layer);
    const size_t col = 100;
    EXPECT_GT(layer[size_t(kMatteHeight / 4 + 2) * kMatteWidth + col], 0.9f) << "upper part";
    EXPECT_LT(layer[size_t(kMatteHeight * 3 / 4 - 2) * kMatteWidth + col], 0.1f) << "lower part";

    const MatteView whole;
    std::vector<float> ones(whole.pixels(), 1.0f);
    layer.assign(kMattePixels, 0.0f);
    PasteMatteView(ones.data(), whole, &view, layer);
    EXPECT_EQ(layer[size_t(kMatteHeight / 2) * kMatteWidth + col], 0.0f) << "the kept part";
    EXPECT_EQ(layer[0], 1.0f);
}

// The read-back comes packed (r, g, b a pixel, no alpha): a packed picture
// of a near person gives the matte its RGBA form gives; a picture shorter
// than its request is refused, a longer one is read as far as it needs.
TEST(MatteWorker, PackedPicturesGiveTheSameMatte) {
    const std::string media = mattetest::ScratchMedia();
    if (media.empty()) GTEST_SKIP() << "Debian's scratch package is not installed (scripts/install-deps.sh installs it)";
    mattetest::Picture person, background;
    ASSERT_TRUE(mattetest::LoadPicture(media + "/Costumes/People/dan1.gif", &person));
    ASSERT_TRUE(mattetest::LoadPicture(media + "/Backgrounds/Indoors/kitchen.jpg", &background));
    std::vector<float> truth;
    const mattetest::Picture picture = mattetest::Composite(background, person, 3 * kMatteWidth, 3 * kMatteHeight,
                                                            0.45f, 0.97f, 0.85f, &truth, false);
    const std::vector<uint8_t> rgba = mattetest::ReadBack(picture, 0, 0, 1, 1, kMatteWidth, kMatteHeight);
    const std::vector<uint8_t> expected = Direct(rgba);
    ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](uint8_t v) { return v > 128; }), 1000)
        << "the network finds the person";

    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register();
    MatteRequest request = MatteRequest::One(MatteView{});
    request.packed = true;
    std::vector<uint8_t> packed(kMattePixels * 3);
    for (size_t i = 0; i < kMattePixels; ++i)
        for (size_t c = 0; c < 3; ++c) packed[i * 3 + c] = rgba[i * 4 + c];
    std::vector<uint8_t> shortOne(packed.begin(), packed.end() - 1);
    worker.Submit(a, shortOne, 1, request);
    EXPECT_EQ(worker.counters().submitted, 0u) << "a picture a byte short";
    packed.resize(kMattePixels * 4, 99);  // longer is fine: the rest is not read
    worker.Submit(a, packed, 2, request);
    ASSERT_TRUE(worker.Step());
    std::vector<uint8_t> result;
    uint64_t tag = 0;
    ASSERT_TRUE(worker.TakeResult(a, result, &tag));
    EXPECT_EQ(tag, 2u);
    EXPECT_EQ(result, expected);
}

// The worker asks for the views its plan gives and pastes each result into
// the client's matte: a person only a tile can see is found and then
// cropped; a picture that is not the view's size is refused.
TEST(MatteWorker, PlansViewsPerClient) {
    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register(), b = worker.Register();
    const MatteRequest first = worker.NextRequest(a, 16.0f / 9.0f);
    ASSERT_EQ(first.looks, 1);
    EXPECT_TRUE(first.thumbnail);
    EXPECT_TRUE(first.view[0].square && !first.view[0].crop);
    EXPECT_EQ(first.view[0].u0, MatteTileView(0, 16.0f / 9.0f).u0);
    EXPECT_EQ(first.Rows(), kMatteThumbHeight + kMatteSquare);
    std::vector<uint8_t> wrong(size_t(kMatteWidth) * kMatteThumbHeight * 4, 128);  // only the small copy
    worker.Submit(a, wrong, 1, first);
    EXPECT_EQ(worker.counters().submitted, 0u);
    std::vector<uint8_t> grey(first.pixels() * 4, 128);
    worker.Submit(a, grey, 2, first);
    ASSERT_TRUE(worker.Step());
    const MatteRequest second = worker.NextRequest(a, 16.0f / 9.0f);
    ASSERT_EQ(second.looks, 1);
    EXPECT_EQ(second.view[0].u0, MatteTileView(1, 16.0f / 9.0f).u0) << "nobody on grey: the next tile";
    EXPECT_EQ(worker.NextRequest(b, 16.0f / 9.0f).view[0].u0, first.view[0].u0) << "b plans on its own";
}

TEST(MatteWorker, ServiceLivesWhileInstancesUseIt) {
    std::shared_ptr<MatteWorker> first = AcquireMatteService(true);
    std::shared_ptr<MatteWorker> second = AcquireMatteService(false);
    EXPECT_EQ(first, second) << "one worker per process";
    EXPECT_EQ(first->mode(), MatteWorker::Mode::Inline) << "the first user decides how it runs";
    const MatteWorker::ClientId a = first->Register();
    std::vector<uint8_t> buffer = Picture(128, 128, 128);
    first->Submit(a, buffer, 1);
    const std::weak_ptr<MatteWorker> watch = first;
    first.reset();
    EXPECT_EQ(second->counters().submitted, 1u) << "still alive for the second user";
    second.reset();
    EXPECT_TRUE(watch.expired()) << "gone with its last user";
    std::shared_ptr<MatteWorker> again = AcquireMatteService(true);
    EXPECT_EQ(again->counters().submitted, 0u) << "a new worker after the last release";
}

// The library's de-initialise while instances still hold the worker and
// keep handing pictures in from their render threads: the thread is joined
// there, whatever it was doing; the holders keep a stopped worker that
// ignores them; the next acquire (the host initialised and instantiated
// again) gets a fresh worker that delivers.
TEST(MatteWorker, ShutdownWithLiveInstancesAndPicturesInFlight) {
    const std::vector<uint8_t> picture = Picture(90, 140, 60);
    for (int round = 0; round < 2; ++round) {
        std::shared_ptr<MatteWorker> held = AcquireMatteService(false);
        ASSERT_TRUE(held->ThreadRunning());
        const MatteWorker::ClientId a = held->Register(), b = held->Register();
        std::atomic<bool> quit{false};
        std::thread other([&] {  // a second host thread rendering meanwhile
            for (uint64_t i = 0; !quit; ++i) {
                std::vector<uint8_t> buffer = picture;
                held->Submit(b, buffer, i);
                std::this_thread::yield();
            }
        });
        for (uint64_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> buffer = picture;
            held->Submit(a, buffer, i);
        }
        ShutdownMatteService();
        EXPECT_FALSE(held->ThreadRunning()) << "joined by the shutdown";
        EXPECT_TRUE(held->Stopped());
        quit = true;
        other.join();
        const MatteWorker::Counters stopped = held->counters();
        std::vector<uint8_t> buffer = picture;
        held->Submit(a, buffer, 9);
        EXPECT_EQ(held->counters().submitted, stopped.submitted) << "a stopped worker ignores pictures";
        ShutdownMatteService();  // a second de-initialise finds nothing to stop

        std::shared_ptr<MatteWorker> fresh = AcquireMatteService(false);
        ASSERT_NE(fresh, held);
        ASSERT_TRUE(fresh->ThreadRunning());
        const MatteWorker::ClientId c = fresh->Register();
        buffer = picture;
        fresh->Submit(c, buffer, 11);
        std::vector<uint8_t> result;
        uint64_t tag = 0;
        while (!fresh->TakeResult(c, result, &tag)) std::this_thread::yield();
        EXPECT_EQ(tag, 11u);
        EXPECT_EQ(result, Direct(picture));
        held.reset();  // the stopped worker goes with its last holder
        EXPECT_TRUE(fresh->ThreadRunning());
    }  // the fresh worker's last holder joins it here
}

}  // namespace
}  // namespace fx
