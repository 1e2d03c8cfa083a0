// DebrisPresets.h - the ten debris materials: how pieces of each kind are
// born, move and look. The values are part of the look; change them only
// together with the pictures they make.
#pragma once

namespace fx {

struct DebrisPreset {
    float mG;         // gravity: < 0 rises; 0..0.5 a light float of 0.02..0.14; from 0.5 that value +-20%
    float mTau;       // drag time constant in seconds at the middle size
    float mInherit;   // share of the body's velocity a piece takes along
    float mPop;       // outward pop speed
    float mSpin;      // spin strength
    float mFlutA;     // flutter amplitude
    float mFlutW;     // flutter angular frequency
    float mStretch;   // motion stretch
    float mExpand;    // growth over life
    float mTwinkle;   // twinkle amount
    float mAdditive;  // share of self-lit glow
    float mLife;      // life in seconds
    float mSizeMin;   // size range in picture heights
    float mSizeMax;
    float mSpawn;     // spawn rate factor
    float mDrip;      // dripping allowed when > 0
    float mQuant;     // pixel snapping when > 0.5
    float mTurb;      // turbulence
    int mShape;       // shape and shading model, 0..8
    float mSizeBy;    // > 0: violent moves make bigger pieces, < 0 smaller ones
    float mRest;      // restitution
    float mFric;      // friction
    float collide;    // multiplies the Collide parameter
};

inline constexpr int kDebrisPresetCount = 10;
inline constexpr int kDebrisPieces = 96;

// In Material order after "None" and "Auto": Fragment, Solid, Leaf Paper,
// Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital.
inline constexpr DebrisPreset kDebrisPresets[kDebrisPresetCount] = {
    // mG    mTau  mInh mPop  mSpin mFlA  mFlW mStr  mExp mTw  mAdd mLife mSzMin mSzMax mSpn mDrip mQ  mTurb sh mSzBy mRest mFric col
    {0.03f, 0.3f, 2.0f, 0.13f, 3.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f, 0, 0.3f, 0.25f, 0.4f, 1.0f},
    {4.9f, 2.5f, 1.2f, 0.35f, 6.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f, 1.0f, 0.0f, 0.0f, 0.0f, 1, 1.0f, 0.45f, 0.3f, 1.0f},
    {4.9f, 0.09f, 1.4f, 0.2f, 1.5f, 0.28f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f, 2, 0.5f, 0.1f, 0.6f, 1.0f},
    {4.9f, 1.5f, 1.3f, 0.45f, 0.0f, 0.0f, 0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f, 3, -1.0f, 0.05f, 0.25f, 1.0f},
    {4.9f, 0.9f, 0.9f, 0.15f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f, 3, -0.5f, 0.0f, 0.9f, 1.0f},
    {-0.9f, 0.45f, 0.8f, 0.1f, 0.8f, 0.0f, 0.0f, 0.0f, 2.2f, 0.0f, 0.5f, 2.0f, 0.02f, 0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4, 1.0f, 0.0f, 0.05f, 1.0f},
    {0.0f, 0.35f, 0.7f, 0.08f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5, 0.0f, 0.0f, 0.0f, 0.0f},
    {2.2f, 0.7f, 1.6f, 0.3f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f, 2.0f, 0.0f, 0.0f, 0.0f, 6, -0.3f, 0.5f, 0.2f, 1.0f},
    {4.9f, 0.22f, 1.1f, 0.15f, 0.0f, 0.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7, 0.0f, 0.2f, 0.5f, 1.0f},
    {3.0f, 0.6f, 1.0f, 0.12f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f, 1.2f, 0.0f, 1.0f, 0.0f, 8, 0.5f, 0.3f, 0.3f, 1.0f},
};

// The preset of a Material option value: v >= 2 selects preset v - 2, "Auto"
// (1) the effect's own preset; the index is clamped to 0..9 in every case.
// "None" (0) has no preset: callers check for it first.
inline int DebrisPresetIndex(int materialOption, int autoMaterial) {
    const int index = materialOption == 1 ? autoMaterial : materialOption - 2;
    return index < 0 ? 0 : (index >= kDebrisPresetCount ? kDebrisPresetCount - 1 : index);
}

}  // namespace fx
