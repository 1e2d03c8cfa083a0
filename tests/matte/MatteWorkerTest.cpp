// The shared inference worker: which picture each client gets back, taking
// turns between clients, replacement of waiting pictures, clients leaving
// with work in flight, and stopping the thread with pictures in flight.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EmbeddedMatteModels.h"
#include "MatteModel.h"
#include "MatteNet.h"
#include "MatteWorker.h"

namespace fx {
namespace {

std::vector<float> Picture(float r, float g, float b) {
    std::vector<float> rgb(kMattePixels * 3);
    for (size_t i = 0; i < kMattePixels; ++i) {
        // a bright block in the middle so the pictures differ in structure too
        const size_t x = i % kMatteWidth, y = i / kMatteWidth;
        const bool block = x > 96 && x < 160 && y > 20 && y < 140;
        rgb[i * 3 + 0] = block ? 1.0f - r : r;
        rgb[i * 3 + 1] = block ? 1.0f - g : g;
        rgb[i * 3 + 2] = b;
    }
    return rgb;
}

std::vector<float> Direct(const std::vector<float>& rgb) {
    const MatteModelBytes bytes = LandscapeMatteModel();
    MatteModel model;
    MatteNet net;
    EXPECT_TRUE(ReadMatteModel(bytes.data, bytes.size, model, nullptr) && net.Build(model, nullptr));
    const float* p = net.Run(rgb.data());
    return std::vector<float>(p, p + kMattePixels);
}

TEST(MatteWorker, ClientsTakeTurnsAndGetTheirOwnPictures) {
    MatteWorker worker(MatteWorker::Mode::Manual);
    const MatteWorker::ClientId a = worker.Register(), b = worker.Register();
    const std::vector<float> pa1 = Picture(0.2f, 0.3f, 0.4f), pa2 = Picture(0.6f, 0.5f, 0.3f), pb = Picture(0.9f, 0.1f, 0.5f);
    std::vector<float> buffer = pa1;
    worker.Submit(a, buffer, 1);
    buffer = pb;
    worker.Submit(b, buffer, 2);
    buffer = pa2;
    worker.Submit(a, buffer, 3);  // replaces a's first picture and goes behind b's
    EXPECT_EQ(worker.counters().replaced, 1u);

    std::vector<float> result;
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
    std::vector<float> buffer = Picture(0.1f, 0.2f, 0.3f);
    worker.Submit(a, buffer, 1);
    buffer = Picture(0.3f, 0.2f, 0.1f);
    worker.Submit(b, buffer, 2);
    worker.Unregister(a);  // its waiting picture goes with it
    ASSERT_TRUE(worker.Step());
    std::vector<float> result;
    uint64_t tag = 0;
    EXPECT_TRUE(worker.TakeResult(b, result, &tag));
    EXPECT_EQ(tag, 2u);
    EXPECT_FALSE(worker.TakeResult(a, result, &tag));
    EXPECT_FALSE(worker.Step());
    buffer = Picture(0.3f, 0.2f, 0.1f);
    worker.Submit(a, buffer, 3);  // an unknown client is ignored
    EXPECT_FALSE(worker.Step());
    std::vector<float> wrongSize(10);
    worker.Submit(b, wrongSize, 4);  // a picture of the wrong size too
    EXPECT_FALSE(worker.Step());
}

TEST(MatteWorker, ThreadDeliversAndStopsWithPicturesInFlight) {
    const std::vector<float> picture = Picture(0.4f, 0.4f, 0.4f);
    {
        MatteWorker worker(MatteWorker::Mode::Thread);
        const MatteWorker::ClientId a = worker.Register();
        std::vector<float> buffer = picture;
        worker.Submit(a, buffer, 7);
        std::vector<float> result;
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
            std::vector<float> buffer = picture;
            worker.Submit(c[i % 3], buffer, uint64_t(i));
        }
        worker.Stop();
        const MatteWorker::Counters stopped = worker.counters();
        EXPECT_LE(stopped.inferred + stopped.replaced, stopped.submitted);
        std::vector<float> buffer = picture;
        worker.Submit(c[0], buffer, 99);
        EXPECT_EQ(worker.counters().submitted, stopped.submitted) << "no hand-in after Stop";
        worker.Stop();  // idempotent; the destructor stops once more
    }
}

TEST(MatteWorker, InlineModeAnswersWithinSubmit) {
    MatteWorker worker(MatteWorker::Mode::Inline);
    const MatteWorker::ClientId a = worker.Register();
    std::vector<float> buffer = Picture(0.5f, 0.2f, 0.7f);
    worker.Submit(a, buffer, 5);
    std::vector<float> result;
    uint64_t tag = 0;
    ASSERT_TRUE(worker.TakeResult(a, result, &tag));
    EXPECT_EQ(tag, 5u);
    EXPECT_EQ(result, Direct(Picture(0.5f, 0.2f, 0.7f)));
}

TEST(MatteWorker, ServiceLivesWhileInstancesUseIt) {
    MatteWorker* first = AcquireMatteService(true);
    MatteWorker* second = AcquireMatteService(false);
    EXPECT_EQ(first, second) << "one worker per process";
    EXPECT_EQ(first->mode(), MatteWorker::Mode::Inline) << "the first user decides how it runs";
    const MatteWorker::ClientId a = first->Register();
    std::vector<float> buffer = Picture(0.5f, 0.5f, 0.5f);
    first->Submit(a, buffer, 1);
    ReleaseMatteService();
    EXPECT_EQ(first->counters().submitted, 1u) << "still alive for the second user";
    ReleaseMatteService();
    ReleaseMatteService();  // one release too many is harmless
    MatteWorker* again = AcquireMatteService(true);
    EXPECT_EQ(again->counters().submitted, 0u) << "a new worker after the last release";
    ReleaseMatteService();
}

}  // namespace
}  // namespace fx
