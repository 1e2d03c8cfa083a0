// ProgramQueue.cpp - programs compiled ahead of need (see ProgramQueue.h).
#include "ProgramQueue.h"

#include <algorithm>

namespace fx {

using CompileState = ffglex::FFGLShader::CompileState;

void QueuedProgram::Release() {
    program.Release();
    // attachedId returns to 0 so that the owner sets up the block bindings again after the next
    // link.
    failed = queued = pending = false;
    attachedId = 0;
    vertexText.clear();
    fragmentText.clear();
}

void ProgramQueue::Configure(Mode mode, bool parallel) {
    // The queue is cleared first, so no entry from the old mode stays listed with its flags still
    // set.
    Clear();
    mode_ = mode;
    parallel_ = parallel;
}

void ProgramQueue::Clear() {
    // Resetting the flags lets a later Want or Ahead queue these programs again.
    for (QueuedProgram* p : queue_) p->queued = false;
    for (QueuedProgram* p : pending_) p->pending = false;
    queue_.clear();
    pending_.clear();
}

void ProgramQueue::Unqueue(QueuedProgram& p) {
    queue_.erase(std::remove(queue_.begin(), queue_.end(), &p), queue_.end());
    p.queued = false;
}

bool ProgramQueue::Start(QueuedProgram& p) {
    p.program.StartCompile(p.vertexText, p.fragmentText);
    // The sources are kept only while queued; once started they are no longer needed.
    p.vertexText.clear();
    p.fragmentText.clear();
    // Ready at once: the text was in the shared cache, nothing compiled.
    if (p.program.State() == CompileState::Ready) return false;
    // A background compile is only asked for its state here; otherwise Poll is asked for the
    // result right after the start.
    const CompileState state = parallel_ ? p.program.State() : p.program.Poll(false);
    if (state == CompileState::Pending) {
        p.pending = true;
        pending_.push_back(&p);
    } else if (state != CompileState::Ready) {
        p.failed = true;
    }
    // True even on failure, so a failed compile still counts as this frame's one compile in Step.
    return true;
}

void ProgramQueue::Collect(QueuedProgram& p) {
    const CompileState state = p.program.Poll(true);
    if (state == CompileState::Pending) return;
    if (state != CompileState::Ready) p.failed = true;
    p.pending = false;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &p), pending_.end());
}

ProgramStatus ProgramQueue::Want(QueuedProgram& p, const std::string& vertexText, const std::string& fragmentText) {
    auto status = [&p] {
        return p.Ready() ? ProgramStatus::Ready : p.failed ? ProgramStatus::Failed : ProgramStatus::Waiting;
    };
    if (p.Ready() || p.failed) return status();
    if (mode_ == Mode::Inline) {
        p.failed = !p.program.Compile(vertexText, fragmentText);
        return status();
    }
    if (p.pending) {
        Collect(p);
        return status();
    }
    // Removing the entry first keeps a program that was queued at the back by Ahead from being
    // listed twice.
    if (p.queued) Unqueue(p);
    p.vertexText = vertexText;
    p.fragmentText = fragmentText;
    if (parallel_) {
        // The driver compiles in the background: starting costs the frame
        // next to nothing.
        Start(p);
        return status();
    }
    p.queued = true;
    // At the front it is the next one Step starts, ahead of any programs queued in advance.
    queue_.push_front(&p);
    return ProgramStatus::Waiting;
}

void ProgramQueue::Ahead(QueuedProgram& p, const std::string& vertexText, const std::string& fragmentText) {
    if (mode_ == Mode::Inline || p.Ready() || p.failed || p.pending || p.queued) return;
    p.vertexText = vertexText;
    p.fragmentText = fragmentText;
    p.queued = true;
    queue_.push_back(&p);
}

void ProgramQueue::Step() {
    if (mode_ == Mode::Inline) return;
    // Collect erases finished entries from pending_, so walking backward keeps the indices still
    // to visit valid: with three entries, erasing index 2 leaves 1 and 0 in place.
    for (size_t i = pending_.size(); i-- > 0;) Collect(*pending_[i]);
    // One compile per frame; programs another holder compiled already come
    // free.
    while (!queue_.empty()) {
        QueuedProgram* next = queue_.front();
        queue_.pop_front();
        next->queued = false;
        // Only a real compile ends the frame's work; a program that came ready from the shared
        // cache returns false, so the loop goes on to the next one.
        if (Start(*next)) break;
    }
}

}  // namespace fx
