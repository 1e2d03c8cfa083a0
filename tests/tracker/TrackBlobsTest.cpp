// TrackBlobsTest.cpp - tracking sequences: identifiers that survive crossing
// paths, jumps that start new tracks, fade-in and fade-out of people coming
// and leaving, box smoothing, the 16-track limit, detection feeding tracking,
// and the packing of tracks into the blob uniform arrays.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "BlobTracker.h"
#include "CellGrid.h"

namespace {

// A detection centred on (cx, cy) with half-size 1/16 (a binary fraction, so
// boxes and centres are exact).
fx::BlobDetection At(float cx, float cy, float area = 0.01f) {
    fx::BlobDetection d;
    d.box = {cx - 0.0625f, cy - 0.0625f, cx + 0.0625f, cy + 0.0625f};
    d.area = area;
    return d;
}

float TargetCentreX(const fx::BlobTrack& t) { return (t.target.x0 + t.target.x1) * 0.5f; }

struct Tracker {
    fx::BlobTracker state;
    void Update(const std::vector<fx::BlobDetection>& detections, float blobSmooth = 0.5f) {
        TrackBlobs(detections, blobSmooth, state.tracks, state.nextId, state.scratch);
    }
    const std::vector<fx::BlobTrack>& Tracks() const { return state.tracks; }
    const fx::BlobTrack* Find(int32_t id) const {
        for (const auto& t : state.tracks)
            if (t.id == id) return &t;
        return nullptr;
    }
};

// A new track waits at strength 0 until it is found a second time, then
// fades in by a fifth of the remaining way per update.
TEST(TrackBlobs, NewTrackFadesInOnceSeenTwice) {
    Tracker tracker;
    const fx::BlobDetection person = At(0.5f, 0.5f, 0.03f);
    const float alphas[] = {0.0f, 0.2f, 0.36f};
    for (int update = 0; update < 3; ++update) {
        tracker.Update({person});
        ASSERT_EQ(tracker.Tracks().size(), 1u);
        const fx::BlobTrack& t = tracker.Tracks()[0];
        EXPECT_EQ(t.id, 1);
        EXPECT_EQ(t.missed, 0);
        EXPECT_NEAR(t.alpha, alphas[update], 1e-6f);
        EXPECT_NEAR(t.age, static_cast<float>(update + 1) / 60.0f, 1e-6f);
        EXPECT_FLOAT_EQ(t.area, 0.03f);
        EXPECT_FLOAT_EQ(t.box.x0, person.box.x0);  // born on its detection
        EXPECT_FLOAT_EQ(t.box.y1, person.box.y1);
    }
    EXPECT_EQ(tracker.state.nextId, 2);
}

// A region seen in one read-back only (a flicker near the threshold) never
// shows and is gone at the next update; kept detections (no fresh read-back)
// do not count as a second sighting.
TEST(TrackBlobs, OneOffBlipNeverShows) {
    Tracker tracker;
    const fx::BlobDetection blip = At(0.3f, 0.3f);
    tracker.Update({blip});
    ASSERT_EQ(tracker.Tracks().size(), 1u);
    EXPECT_EQ(tracker.Tracks()[0].alpha, 0.0f);
    tracker.Update({});
    EXPECT_TRUE(tracker.Tracks().empty());

    fx::BlobTracker kept;
    TrackBlobs({blip}, 0.5f, kept.tracks, kept.nextId, kept.scratch, 8.0f, true);
    for (int update = 0; update < 5; ++update)
        TrackBlobs({blip}, 0.5f, kept.tracks, kept.nextId, kept.scratch, 8.0f, false);
    ASSERT_EQ(kept.tracks.size(), 1u);
    EXPECT_EQ(kept.tracks[0].alpha, 0.0f);
    TrackBlobs({blip}, 0.5f, kept.tracks, kept.nextId, kept.scratch, 8.0f, true);
    EXPECT_NEAR(kept.tracks[0].alpha, 0.2f, 1e-6f);
}

TEST(TrackBlobs, SmoothingMovesTheBoxAFractionOfTheWay) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float blobSmooth, rate;
    } cases[] = {{0.0f, 0.7f}, {1.0f, 0.08f}, {0.5f, 0.39f}, {nan, 0.39f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blobSmooth);
        Tracker tracker;
        tracker.Update({At(0.5f, 0.5f)}, c.blobSmooth);
        tracker.Update({At(0.55f, 0.5f)}, c.blobSmooth);
        const fx::BlobTrack& t = tracker.Tracks()[0];
        EXPECT_NEAR(t.box.x0, 0.4375f + 0.05f * c.rate, 1e-6f);
        EXPECT_NEAR(t.box.x1, 0.5625f + 0.05f * c.rate, 1e-6f);
        EXPECT_FLOAT_EQ(t.box.y0, 0.4375f);
        tracker.Update({At(0.55f, 0.5f)}, c.blobSmooth);
        const float remaining = (1.0f - c.rate) * (1.0f - c.rate);
        EXPECT_NEAR(tracker.Tracks()[0].box.x0, 0.4375f + 0.05f * (1.0f - remaining), 1e-6f);
    }
}

// Two people walk past each other; the other one's detection is within the
// match distance at the crossing and comes first in the list, but each track
// takes the nearest.
TEST(TrackBlobs, CrossingPeopleKeepTheirIdentifiers) {
    Tracker tracker;
    const float step = 0.015f;
    for (int update = 0; update <= 40; ++update) {
        const float walked = step * static_cast<float>(update);
        const fx::BlobDetection a = At(0.2f + walked, 0.45f);
        const fx::BlobDetection b = At(0.8f - walked, 0.55f);
        if (update % 2) {
            tracker.Update({b, a});
        } else {
            tracker.Update({a, b});
        }
        ASSERT_EQ(tracker.Tracks().size(), 2u) << update;
        EXPECT_NEAR(TargetCentreX(*tracker.Find(1)), 0.2f + walked, 1e-5f) << update;
        EXPECT_NEAR(TargetCentreX(*tracker.Find(2)), 0.8f - walked, 1e-5f) << update;
    }
    EXPECT_EQ(tracker.state.nextId, 3);
}

TEST(TrackBlobs, OlderTrackChoosesFirst) {
    Tracker tracker;
    tracker.Update({At(0.5f, 0.5f), At(0.625f, 0.5f)});  // ids 1 and 2
    // The detection at 0.59375 is nearer to track 2, but track 1 chooses
    // first and takes it; track 2 falls back to the one at 0.6875.
    tracker.Update({At(0.6875f, 0.5f), At(0.59375f, 0.5f)});
    EXPECT_FLOAT_EQ(TargetCentreX(*tracker.Find(1)), 0.59375f);
    EXPECT_FLOAT_EQ(TargetCentreX(*tracker.Find(2)), 0.6875f);

    // Equally near detections: the first in the list wins.
    Tracker tie;
    tie.Update({At(0.5f, 0.5f)});
    tie.Update({At(0.5625f, 0.5f), At(0.4375f, 0.5f)});
    EXPECT_FLOAT_EQ(TargetCentreX(*tie.Find(1)), 0.5625f);
    ASSERT_NE(tie.Find(2), nullptr);
    EXPECT_FLOAT_EQ(TargetCentreX(*tie.Find(2)), 0.4375f);
}

TEST(TrackBlobs, JumpBeyondMatchDistanceStartsANewTrack) {
    Tracker near;
    near.Update({At(0.3f, 0.5f)});
    near.Update({At(0.3f + 0.11f, 0.5f)});
    ASSERT_EQ(near.Tracks().size(), 1u);
    EXPECT_EQ(near.Tracks()[0].id, 1);

    Tracker far;
    far.Update({At(0.3f, 0.5f)});
    for (int update = 0; update < 6; ++update) far.Update({At(0.3f, 0.5f)});
    const fx::BlobDetection jumped = At(0.3f + 0.13f, 0.5f);
    far.Update({jumped});
    ASSERT_EQ(far.Tracks().size(), 2u);
    EXPECT_EQ(far.Tracks()[0].id, 1);
    EXPECT_EQ(far.Tracks()[0].missed, 1);
    EXPECT_FLOAT_EQ(TargetCentreX(far.Tracks()[0]), 0.3f);
    EXPECT_EQ(far.Tracks()[1].id, 2);
    EXPECT_EQ(far.Tracks()[1].alpha, 0.0f);  // shows once seen again

    // The old track fades out and goes; the new one keeps its identifier.
    int updates = 0;
    while (far.Find(1) && updates < 100) {
        far.Update({jumped});
        ++updates;
    }
    EXPECT_EQ(far.Find(1), nullptr);
    ASSERT_EQ(far.Tracks().size(), 1u);
    EXPECT_EQ(far.Tracks()[0].id, 2);
    EXPECT_EQ(far.state.nextId, 3);
}

// Seen, then gone: full strength for three more updates, then 20% fade per
// update, removed at the first update that leaves it below 0.02.
TEST(TrackBlobs, LeavingPersonHoldsThreeUpdatesThenFadesOut) {
    Tracker tracker;
    const fx::BlobDetection person = At(0.25f, 0.75f);
    for (int update = 0; update < 20; ++update) tracker.Update({person});
    float alpha = tracker.Tracks()[0].alpha;
    const fx::BlobBox box = tracker.Tracks()[0].box;

    for (int missed = 1; missed <= 3; ++missed) {
        tracker.Update({});
        ASSERT_EQ(tracker.Tracks().size(), 1u);
        const fx::BlobTrack& t = tracker.Tracks()[0];
        EXPECT_EQ(t.missed, missed);
        EXPECT_GT(t.alpha, alpha);  // still fading in
        EXPECT_FLOAT_EQ(t.target.x0, person.box.x0);
        EXPECT_NEAR(t.box.x0, box.x0, 1e-4f);
        alpha = t.alpha;
    }
    int missed = 3;
    for (;;) {
        tracker.Update({});
        ++missed;
        const float expected = alpha * 0.8f;
        if (expected < 0.02f - 1e-6f) {
            EXPECT_TRUE(tracker.Tracks().empty()) << missed;
            break;
        }
        ASSERT_EQ(tracker.Tracks().size(), 1u) << missed;
        EXPECT_NEAR(tracker.Tracks()[0].alpha, expected, 1e-6f);
        alpha = tracker.Tracks()[0].alpha;
        ASSERT_LT(missed, 100);
    }
    // From about 0.99: 0.99 * 0.8^n < 0.02 first at n = 18.
    EXPECT_EQ(missed, 3 + 18);
}

TEST(TrackBlobs, ReturningPersonKeepsIdentifierAndFadesBackIn) {
    Tracker tracker;
    const fx::BlobDetection person = At(0.5f, 0.5f);
    for (int update = 0; update < 20; ++update) tracker.Update({person});
    for (int update = 0; update < 6; ++update) tracker.Update({});
    const float faded = tracker.Tracks()[0].alpha;
    tracker.Update({person});
    ASSERT_EQ(tracker.Tracks().size(), 1u);
    EXPECT_EQ(tracker.Tracks()[0].id, 1);
    EXPECT_EQ(tracker.Tracks()[0].missed, 0);
    EXPECT_GT(tracker.Tracks()[0].alpha, faded);
}

// Twenty people on a 5 x 4 lattice (0.2 apart, beyond the match distance).
std::vector<fx::BlobDetection> TwentyPeople() {
    std::vector<fx::BlobDetection> people;
    for (int i = 0; i < 20; ++i)
        people.push_back(At(0.1f + 0.2f * static_cast<float>(i % 5), 0.1f + 0.2f * static_cast<float>(i / 5)));
    return people;
}

TEST(TrackBlobs, AtMostSixteenTracks) {
    Tracker tracker;
    std::vector<fx::BlobDetection> people = TwentyPeople();
    for (int update = 0; update < 5; ++update) {
        tracker.Update(people);
        ASSERT_EQ(tracker.Tracks().size(), 16u);
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(tracker.Tracks()[i].id, static_cast<int>(i) + 1);
    }
    EXPECT_EQ(tracker.state.nextId, 17);

    // Person 0 leaves: its lost track makes room at once, and the first free
    // person in list order gets the next identifier.
    people.erase(people.begin());
    tracker.Update(people);
    ASSERT_EQ(tracker.Tracks().size(), 16u);
    EXPECT_EQ(tracker.Find(1), nullptr);
    EXPECT_EQ(tracker.Tracks().back().id, 17);
    EXPECT_FLOAT_EQ(TargetCentreX(tracker.Tracks().back()), people[15].box.x0 + 0.0625f);
    EXPECT_EQ(tracker.state.nextId, 18);
}

// Max_Blobs caps the tracks, the fading ones included: a body that moved
// off (its track lost) and reappears elsewhere replaces the lost track
// instead of adding a box; with every track held, a new body waits.
TEST(TrackBlobs, LostTracksNeverPushTheCountAboveMaxBlobs) {
    for (const float maxBlobs : {1.0f, 3.0f}) {
        SCOPED_TRACE(maxBlobs);
        Tracker tracker;
        const int limit = static_cast<int>(maxBlobs);
        std::vector<fx::BlobDetection> people;
        for (int i = 0; i < limit; ++i) people.push_back(At(0.1f + 0.25f * static_cast<float>(i), 0.3f));
        for (int update = 0; update < 6; ++update)
            TrackBlobs(people, 0.5f, tracker.state.tracks, tracker.state.nextId, tracker.state.scratch, maxBlobs);
        std::vector<fx::BlobDetection> moved = people;
        moved[0] = At(0.5f, 0.8f);  // far beyond the match distance
        for (int update = 0; update < 30; ++update) {
            TrackBlobs(moved, 0.5f, tracker.state.tracks, tracker.state.nextId, tracker.state.scratch, maxBlobs);
            ASSERT_LE(tracker.Tracks().size(), static_cast<size_t>(limit)) << update;
        }
        EXPECT_EQ(tracker.Find(1), nullptr);
        EXPECT_NE(tracker.Find(limit + 1), nullptr);
        // A further body while every track is held gets none.
        moved.push_back(At(0.9f, 0.9f));
        TrackBlobs(moved, 0.5f, tracker.state.tracks, tracker.state.nextId, tracker.state.scratch, maxBlobs);
        EXPECT_EQ(tracker.Tracks().size(), static_cast<size_t>(limit));
    }
}

// One body whose box changes by a part (an arm stretched out, the legs
// found again): the track follows it by overlap even where the centre
// jumps beyond the match distance, and an old box left on the body goes at
// once instead of lingering as a second box.
TEST(TrackBlobs, OneBodyKeepsOneTrack) {
    Tracker tracker;
    fx::BlobDetection body;
    body.box = {0.40f, 0.10f, 0.50f, 0.90f};
    body.area = 0.05f;
    for (int update = 0; update < 6; ++update) tracker.Update({body});
    fx::BlobDetection stretched = body;
    stretched.box = {0.40f, 0.10f, 0.75f, 0.90f};  // centre moves 0.125
    tracker.Update({stretched});
    ASSERT_EQ(tracker.Tracks().size(), 1u);
    EXPECT_EQ(tracker.Tracks()[0].id, 1);
    EXPECT_EQ(tracker.Tracks()[0].missed, 0);

    // Two tracks on one body (as a track left by a part that came apart):
    // once one of them is lost, it goes.
    Tracker two;
    fx::BlobDetection legs;
    legs.box = {0.41f, 0.10f, 0.49f, 0.40f};
    legs.area = 0.01f;
    fx::BlobDetection top = body;
    top.box = {0.40f, 0.45f, 0.50f, 0.90f};
    for (int update = 0; update < 6; ++update) two.Update({top, legs});
    ASSERT_EQ(two.Tracks().size(), 2u);
    two.Update({body});  // the parts join; track 1 (top) takes the body
    ASSERT_EQ(two.Tracks().size(), 1u);
    EXPECT_EQ(two.Tracks()[0].id, 1);
}

TEST(BlobTracker, DetectionFeedsTrackingAndIsKept) {
    fx::BlobTracker tracker;
    fx::BlobParams params;
    params.maxBlobs = 16.0f;
    const trackertest::Picture bars = trackertest::TwentyBars();
    DetectAndTrackBlobs(tracker, bars.View(), 0, params);
    EXPECT_EQ(tracker.detections.size(), 16u);
    ASSERT_EQ(tracker.tracks.size(), 16u);

    // Frames without a completed read-back reuse the kept detections; the
    // second read-back finds the bars again and they start to show.
    TrackKeptBlobs(tracker, params);
    TrackKeptBlobs(tracker, params);
    DetectAndTrackBlobs(tracker, bars.View(), 0, params);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(tracker.tracks[i].id, static_cast<int>(i) + 1);
        EXPECT_EQ(tracker.tracks[i].missed, 0);
        EXPECT_NEAR(tracker.tracks[i].alpha, 0.2f, 1e-6f);
    }

    // A read-back in the wrong layout replaces the detections with none.
    fx::FieldPicture truncated = bars.View();
    truncated.valueCount /= 2;
    DetectAndTrackBlobs(tracker, truncated, 0, params);
    EXPECT_TRUE(tracker.detections.empty());
    EXPECT_EQ(tracker.tracks.size(), 16u);
    EXPECT_EQ(tracker.tracks[0].missed, 1);
}

TEST(FillBlobUniforms, PacksTracksAndZeroesTheRest) {
    std::vector<fx::BlobTrack> tracks(3);
    for (int i = 0; i < 3; ++i) {
        fx::BlobTrack& t = tracks[static_cast<size_t>(i)];
        const float f = static_cast<float>(i);
        t.box = {0.1f * f, 0.2f, 0.1f * f + 0.05f, 0.4f};
        t.alpha = 0.5f + 0.1f * f;
        t.id = 7 + i;
        t.area = 0.01f * (f + 1);
        t.age = 2.0f + f;
    }
    fx::BlobUniforms u;
    std::memset(&u, 0x7f, sizeof(u));  // stale garbage must be cleared
    FillBlobUniforms(tracks, u);
    EXPECT_EQ(u.count, 3);
    for (int i = 0; i < 3; ++i) {
        const fx::BlobTrack& t = tracks[static_cast<size_t>(i)];
        EXPECT_FLOAT_EQ(u.box[i * 4 + 0], t.box.x0);
        EXPECT_FLOAT_EQ(u.box[i * 4 + 1], t.box.y0);
        EXPECT_FLOAT_EQ(u.box[i * 4 + 2], t.box.x1);
        EXPECT_FLOAT_EQ(u.box[i * 4 + 3], t.box.y1);
        EXPECT_FLOAT_EQ(u.info[i * 4 + 0], t.alpha);
        EXPECT_FLOAT_EQ(u.info[i * 4 + 1], float(7 + i));
        EXPECT_FLOAT_EQ(u.info[i * 4 + 2], t.area);
        EXPECT_FLOAT_EQ(u.info[i * 4 + 3], t.age);
    }
    for (int k = 3 * 4; k < fx::kMaxBlobTracks * 4; ++k) {
        EXPECT_EQ(u.box[k], 0.0f) << k;
        EXPECT_EQ(u.info[k], 0.0f) << k;
    }

    std::vector<fx::BlobTrack> many(20);
    for (size_t i = 0; i < many.size(); ++i) many[i].id = static_cast<int>(i) + 1;
    FillBlobUniforms(many, u);
    EXPECT_EQ(u.count, 16);
    EXPECT_FLOAT_EQ(u.info[15 * 4 + 1], 16.0f);

    FillBlobUniforms({}, u);
    EXPECT_EQ(u.count, 0);
    EXPECT_EQ(u.info[1], 0.0f);
}

}  // namespace
