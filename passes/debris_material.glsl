// The debris material: one uniform block, filled from DebrisPreset
// (DebrisPresets.h, the same members in the same order; std140 puts every
// member at 4 bytes times its index, which DebrisMaterial.h checks). Every
// debris program that reads the material includes this file; the block is
// bound at DebrisMaterial's binding point (DebrisMaterial::Attach).
layout(std140) uniform DebrisMaterial {
    float mG;         // gravity
    float mTau;       // drag time constant (s)
    float mInherit;   // share of the body's velocity taken along
    float mPop;       // outward pop speed
    float mSpin;
    float mFlutA;     // flutter amplitude
    float mFlutW;     // flutter angular frequency
    float mStretch;   // motion stretch
    float mExpand;    // growth over life
    float mTwinkle;
    float mAdditive;  // share of self-lit glow
    float mLife;      // life (s)
    float mSizeMin;   // size range (picture heights)
    float mSizeMax;
    float mSpawn;     // spawn rate factor
    float mDrip;
    float mQuant;     // pixel snapping when > 0.5
    float mTurb;
    int mShape;       // shape and shading model, 0..8
    float mSizeBy;
    float mRest;      // restitution
    float mFric;      // friction
    float collide;    // the preset's factor on Collide (the simulation's mCollide has it applied)
};
