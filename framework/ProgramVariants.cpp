// ProgramVariants.cpp - variant sources and the per-instance variant cache.
#include "ProgramVariants.h"

namespace fx {

std::string VariantSource(const ffglex::ShaderSource& fullSource, const std::vector<std::string>& defines,
                          uint32_t off) {
    // A copy, so the full program's source is left as it was.
    ffglex::ShaderSource variant = fullSource;
    // Bits past the switch list or past bit 31 are ignored; off = 0b101 with switches A, B, C
    // defines A and C as 0.
    for (size_t i = 0; i < defines.size() && i < 32; ++i)
        if (off & (1u << i)) variant.Define(defines[i], "0");
    return variant.Text();
}

void ProgramVariants::Setup(std::string vertexText, ffglex::ShaderSource fullSource, std::vector<std::string> defines,
                            bool parallel) {
    // Setting up again drops every variant and resets the frame count and the wanted slots.
    Release();
    vertexText_ = std::move(vertexText);
    fullSource_ = std::move(fullSource);
    hasSource_ = true;
    defines_ = std::move(defines);
    parallel_ = parallel;
}

ProgramVariants::Entry* ProgramVariants::Find(uint32_t off) {
    for (Entry& e : entries_)
        if (e.off == off) return &e;
    return nullptr;
}

ProgramVariants::Entry& ProgramVariants::Start(uint32_t off) {
    if (entries_.size() >= kCapacity) {
        // The least recently used one that is not compiling makes room.
        size_t victim = entries_.size();
        for (size_t i = 0; i < entries_.size(); ++i) {
            // A compile in flight is never chosen as the one to drop.
            if (entries_[i].program->State() == ffglex::FFGLShader::CompileState::Pending) continue;
            if (victim == entries_.size() || entries_[i].lastUse < entries_[victim].lastUse) victim = i;
        }
        // When every entry is still compiling, the first is dropped anyway.
        if (victim == entries_.size()) victim = 0;
        entries_[victim].program->Release();
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(victim));
    }
    Entry entry;
    entry.off = off;
    // The new entry counts as used in the current frame.
    entry.lastUse = uses_;
    entry.program = std::make_unique<ffglex::FFGLShader>();
    entry.program->StartCompile(vertexText_, VariantSource(fullSource_, defines_, off));
    entries_.push_back(std::move(entry));
    // The reference holds only until entries_ is next changed.
    return entries_.back();
}

void ProgramVariants::Prepare(uint32_t off) {
    // off 0 is the full program itself; a variant already cached or compiling is not started
    // again.
    if (off == 0 || !hasSource_ || Find(off)) return;
    Entry& entry = Start(off);
    // Without background compiling this waits for the link, as Init may.
    if (!parallel_) entry.program->Poll(false);
}

ffglex::FFGLShader* ProgramVariants::Select(uint32_t off) {
    ++uses_;
    return Lookup(off);
}

void ProgramVariants::SelectPair(uint32_t offA, uint32_t offB, ffglex::FFGLShader** a, ffglex::FFGLShader** b) {
    // One count for both lookups, so they share a frame and the same variant wanted twice counts
    // once.
    ++uses_;
    *a = Lookup(offA);
    *b = Lookup(offB);
}

ffglex::FFGLShader* ProgramVariants::Lookup(uint32_t off) {
    if (off == 0 || !hasSource_) return nullptr;
    Entry* entry = Find(off);
    if (!entry) {
        // Without background compiling a variant is never started here, only those Prepare made.
        if (!parallel_) return nullptr;
        // Counted once per frame, in a row: a frame that skips it starts over.
        Wanted* w = nullptr;
        for (Wanted& m : missing_)
            if (m.frames > 0 && m.off == off) w = &m;
        if (!w) {
            // The slot wanted least recently makes room.
            w = missing_[0].lastFrame <= missing_[1].lastFrame ? &missing_[0] : &missing_[1];
            *w = Wanted{off, 0, 0};
        }
        // Wanted in frames 10, 11 and 12 gives 1, 2, 3; then 14 instead of 13 resets it to 1.
        if (w->lastFrame != uses_) w->frames = w->lastFrame + 1 == uses_ ? w->frames + 1 : 1;
        w->lastFrame = uses_;
        // Until kSettleFrames frames in a row the full program draws.
        if (w->frames < kSettleFrames) return nullptr;
        *w = Wanted{};
        entry = &Start(off);
    }
    entry->lastUse = uses_;
    // Marked used even while compiling, and returned only once the state is Ready, so the full
    // program draws until then.
    return entry->program->Poll(parallel_) == ffglex::FFGLShader::CompileState::Ready ? entry->program.get()
                                                                                       : nullptr;
}

void ProgramVariants::Release() {
    for (Entry& e : entries_) e.program->Release();
    entries_.clear();
    // The frame count restarts along with the emptied cache.
    uses_ = 0;
    missing_[0] = missing_[1] = Wanted{};
}

}  // namespace fx
