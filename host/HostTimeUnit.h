// HostTimeUnit.h - turns the host's set-time values into seconds.
//
// FFGL says the host time is in seconds, but the most widely used host sends
// milliseconds (steps of 16-90 between frames). The unit is read from the
// values themselves: the lower median of the last few positive steps between
// successive values. A host counting seconds and rendering faster than one
// frame per second never has a median step above 1.0; a host counting
// milliseconds at fewer than 1000 frames per second always does. While the
// median says milliseconds, values are divided by 1000; otherwise they pass
// unchanged, so a seconds-based host sees exactly the values it sends.
//
// The first step decides alone (so a millisecond host is read right from its
// second frame on); from the second step on a majority is needed, so a seek
// forward among ordinary frames never switches the unit. The one case that
// does: a seconds-based host whose very first step is a jump of 1 to 1000 s
// is read as milliseconds for that single frame.
//
// Steps that say nothing about the unit are left out of the median: a first
// value (no step yet), non-finite values, zero steps (a paused timeline or a
// repeated call), backward steps (a loop or a seek back) and steps above 1000
// (a seek forward, or garbage such as -6e66 before the first frame).
#pragma once

#include <cstddef>

class HostTimeUnit {
public:
    // The value in seconds, after taking the step from the previous value
    // into account.
    double ToSeconds(double hostValue);

    // True while the host's values are read as milliseconds.
    bool Milliseconds() const { return milliseconds_; }

    // Steps kept for the median, and the largest step taken as a frame step.
    static constexpr size_t kWindow = 5;
    static constexpr double kLargestStep = 1000.0;

private:
    void Observe(double hostValue);

    double steps_[kWindow] = {};
    size_t stepCount_ = 0;   // steps held, up to kWindow
    size_t nextStep_ = 0;    // ring position of the next step
    double lastValue_ = 0.0;
    bool haveLast_ = false;
    bool milliseconds_ = false;
};
