// HostTimeUnit.cpp - seconds from the host's set-time values.
#include "HostTimeUnit.h"

#include <algorithm>
#include <cmath>

double HostTimeUnit::ToSeconds(double hostValue) {
    Observe(hostValue);
    return milliseconds_ ? hostValue / 1000.0 : hostValue;
}

void HostTimeUnit::Observe(double hostValue) {
    if (!std::isfinite(hostValue)) return;  // keeps the last good value for the next step
    const double step = hostValue - lastValue_;
    const bool hadLast = haveLast_;
    lastValue_ = hostValue;
    haveLast_ = true;
    if (!hadLast || !(step > 0.0) || step > kLargestStep) return;

    steps_[nextStep_] = step;
    nextStep_ = (nextStep_ + 1) % kWindow;
    if (stepCount_ < kWindow) ++stepCount_;

    // Lower median: with two steps both must look like milliseconds.
    double sorted[kWindow] = {};
    const size_t n = std::min(stepCount_, kWindow);
    for (size_t i = 0; i < n; ++i) {  // insertion sort of at most kWindow steps
        size_t j = i;
        for (; j > 0 && sorted[j - 1] > steps_[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = steps_[i];
    }
    milliseconds_ = sorted[(n - 1) / 2] > 1.0;
}
