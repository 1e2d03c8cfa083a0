// FFGLGL.cpp - loader, shared program cache, framebuffer and quad objects.
#include "FFGLGL.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "Platform.h"
#include "ShaderSource.h"

namespace ffglex {

// ---- Loader -----------------------------------------------------------------

namespace {
// Casts the platform's entry-point lookup to the function-pointer type that gladLoadGL expects,
// one GL name in and one address out.
GLADapiproc LoadProc(const char* name) { return reinterpret_cast<GLADapiproc>(platform::GetGLProcAddress(name)); }
}  // namespace

bool LoadGLFunctionsOnce() {
    // std::call_once runs the loader a single time even when several threads make the first call
    // together. Later callers get the stored result.
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        int version = gladLoadGL(LoadProc);
        // Major and minor are folded into one number, so 4.1 gives 41 and passes, 4.6 gives 46 and
        // passes, and 3.3 gives 33 and fails. A zero version counts as failure.
        loaded = version != 0 && GLAD_VERSION_MAJOR(version) * 10 + GLAD_VERSION_MINOR(version) >= 41;
    });
    return loaded;
}

// ---- Shared program cache -----------------------------------------------------

namespace {

// The next program id; ids start at 1 and are never handed out twice.
std::atomic<uint64_t> g_nextProgramId{1};
// fetch_add returns the value before the increment, so the first call yields 1. Relaxed ordering
// is enough because only uniqueness matters, not ordering with other memory.
uint64_t NewProgramId() { return g_nextProgramId.fetch_add(1, std::memory_order_relaxed); }

// One cache record per program, found by context and text together. holders counts the FFGLShader
// objects using it. values is kept as void so the record needs no definition of the type; each
// holder casts it back, and make_shared's control block still destroys it as UniformValues.
struct ProgramEntry {
    platform::ContextId context;
    std::string key;
    GLuint program;
    uint64_t id;
    int holders;
    std::shared_ptr<void> values;  // FFGLShader::UniformValues of this program
};

// Function-local statics are built on first use, so no global constructor order matters, and C++11
// makes that first construction thread-safe.
std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}
std::vector<ProgramEntry>& Cache() {
    static std::vector<ProgramEntry> entries;
    return entries;
}

// The text a cached program is found by: every stage and varying, separated.
std::string CacheKey(const std::string& vertexText, const std::string& geometryText, const std::string& fragmentText,
                     const std::vector<std::string>& feedbackVaryings) {
    std::string key;
    key.reserve(vertexText.size() + geometryText.size() + fragmentText.size() + 16);
    // Each stage is followed by '\1' even when empty, so vertex "ab" with fragment "" ("ab\1\1\1")
    // and vertex "a" with fragment "b" ("a\1\1b\1") get different keys. Poll depends on this
    // layout when it splits the texts back out.
    key += vertexText;
    key += '\1';
    key += geometryText;
    key += '\1';
    key += fragmentText;
    key += '\1';
    for (const std::string& v : feedbackVaryings) {
        key += v;
        key += '\2';
    }
    return key;
}

// The live cached program of this text in this context, with one more holder;
// nullptr when there is none. The caller holds CacheMutex().
ProgramEntry* HoldCached(platform::ContextId context, const std::string& key) {
    for (ProgramEntry& e : Cache()) {
        // An entry whose name GL no longer reports as a program is skipped but not removed. A
        // later build of the same text then adds a second entry under the same key.
        if (e.context == context && e.key == key && glIsProgram(e.program)) {
            ++e.holders;
            return &e;
        }
    }
    return nullptr;
}

// Sends the message to the platform debug output and to stdout. The flush makes the line appear
// even if the process stops right afterwards.
void Report(const char* prefix, const std::string& log) {
    std::string message = prefix + log;
    platform::DebugOutput(message.c_str());
    platform::DebugOutput("\n");
    std::fprintf(stdout, "%s\n", message.c_str());
    std::fflush(stdout);
}

// A program is named by the label its fragment text carries, else its vertex
// text's (ShaderSource.h).
std::string ProgramName(const std::string& vertexText, const std::string& fragmentText) {
    std::string name = ffglex::ProgramLabelOf(fragmentText);
    // The vertex label is used only when the fragment text yields an empty one.
    return name.empty() ? ffglex::ProgramLabelOf(vertexText) : name;
}

// "<what> error: <program>:" and the driver's log, its file numbers named.
void ReportShaderLog(const std::string& program, const std::string& source, const char* what,
                     const std::string& log) {
    Report("", DescribeShaderLog(program, source, what, log));
}

// Returns the shader name, which the caller now owns, or 0 after reporting the log and deleting
// the shader.
GLuint CompileStage(GLenum stage, const std::string& text, const char* what, const std::string& program) {
    GLuint shader = glCreateShader(stage);
    if (!shader) {
        ReportShaderLog(program, text, what, "glCreateShader failed");
        return 0;
    }
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The reported length includes the terminator. The buffer is kept at least one byte so
        // &log[0] is valid with no log. The resize then trims at the first NUL, e.g. a length of
        // 12 keeps 11 characters.
        std::string log(static_cast<size_t>(length > 1 ? length : 1), '\0');
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
        log.resize(std::char_traits<char>::length(log.c_str()));
        ReportShaderLog(program, text, what, log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles and links; every failure path deletes what it made.
GLuint BuildProgram(const std::string& vtx, const std::string& geom, const std::string& frag,
                    const std::vector<std::string>& varyings) {
    // Stages are kept in link order: vertex, optional geometry, fragment. count is the number
    // created so far, so cleanup touches only names that exist.
    GLuint shaders[3] = {0, 0, 0};
    size_t count = 0;
    // With program 0 nothing is attached yet, so the stages are only deleted. With a program they
    // are detached first so deleting them frees them at once.
    auto cleanup = [&](GLuint program) {
        for (size_t i = 0; i < count; ++i) {
            if (program) glDetachShader(program, shaders[i]);
            glDeleteShader(shaders[i]);
        }
    };
    const std::string name = ProgramName(vtx, frag);
    shaders[count] = CompileStage(GL_VERTEX_SHADER, vtx, "Vertex Shader", name);
    if (!shaders[count]) return 0;
    ++count;
    if (!geom.empty()) {
        shaders[count] = CompileStage(GL_GEOMETRY_SHADER, geom, "Geometry Shader", name);
        if (!shaders[count]) {
            cleanup(0);
            return 0;
        }
        ++count;
    }
    shaders[count] = CompileStage(GL_FRAGMENT_SHADER, frag, "Fragment Shader", name);
    if (!shaders[count]) {
        cleanup(0);
        return 0;
    }
    ++count;

    GLuint program = glCreateProgram();
    if (!program) {
        cleanup(0);
        return 0;
    }
    for (size_t i = 0; i < count; ++i) glAttachShader(program, shaders[i]);
    if (!varyings.empty()) {
        std::vector<const char*> names;
        for (const std::string& v : varyings) names.push_back(v.c_str());
        // Varyings have to be recorded before glLinkProgram to take effect. GL_INTERLEAVED_ATTRIBS
        // writes them all into one buffer. The c_str pointers stay valid because `varyings`
        // outlives the call.
        glTransformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // Stages are released right after linking, whatever the result: a linked program keeps its
    // executable, and the program's info log stays readable.
    cleanup(program);
    if (ok != GL_TRUE) {
        char log[1024] = {0};
        // The log is capped at 1023 characters; the last byte stays zero as a terminator.
        glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
        ReportShaderLog(name, vtx + geom + frag, "Program link", log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText) {
    // Empty geometry and no varyings give the same key that StartCompile builds, so the blocking
    // and background paths share cache entries.
    return Compile(vertexText, std::string(), fragmentText, {});
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& geometryText,
                         const std::string& fragmentText, const std::vector<std::string>& feedbackVaryings) {
    // Dropping whatever this object held first means that a failed or empty compile leaves it
    // holding nothing.
    Release();
    if (vertexText.empty()) return false;

    std::string key = CacheKey(vertexText, geometryText, fragmentText, feedbackVaryings);

    const platform::ContextId context = platform::CurrentGLContext();
    // The lock is held through BuildProgram, so a second Compile of the same text in the same
    // context waits and then finds this entry instead of linking again. Every compile in the
    // process is serialized by it.
    std::lock_guard<std::mutex> lock(CacheMutex());
    if (ProgramEntry* cached = HoldCached(context, key)) {
        program_ = cached->program;
        id_ = cached->id;
        values_ = std::static_pointer_cast<UniformValues>(cached->values);
        state_ = CompileState::Ready;
        return true;
    }
    GLuint program = BuildProgram(vertexText, geometryText, fragmentText, feedbackVaryings);
    if (!program) {
        state_ = CompileState::Failed;
        return false;
    }
    values_ = std::make_shared<UniformValues>();
    id_ = NewProgramId();
    // holders starts at 1 for this object. The entry shares values_ so every later holder sees the
    // same remembered uniforms.
    Cache().push_back(ProgramEntry{context, std::move(key), program, id_, 1, values_});
    program_ = program;
    state_ = CompileState::Ready;
    return true;
}

namespace {
// GL_COMPLETION_STATUS_KHR (the ARB name has the same value).
constexpr GLenum kCompletionStatus = 0x91B1;

// Same log-reading steps as CompileStage, used once a background compile has finished.
std::string StageLog(GLuint stage) {
    GLint length = 0;
    glGetShaderiv(stage, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 1 ? length : 1), '\0');
    glGetShaderInfoLog(stage, static_cast<GLsizei>(log.size()), nullptr, &log[0]);
    log.resize(std::char_traits<char>::length(log.c_str()));
    return log;
}
}  // namespace

bool HasParallelShaderCompile() {
    // Extension names are read one by one with glGetStringi, as a core profile requires. A context
    // must be current.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (!name) continue;
        const std::string text(reinterpret_cast<const char*>(name));
        if (text == "GL_KHR_parallel_shader_compile" || text == "GL_ARB_parallel_shader_compile") return true;
    }
    return false;
}

void FFGLShader::StartCompile(const std::string& vertexText, const std::string& fragmentText) {
    Release();
    // Set before the early return, so an empty vertex text leaves Failed, where Compile would
    // leave Empty.
    state_ = CompileState::Failed;
    if (vertexText.empty()) return;
    std::string key = CacheKey(vertexText, std::string(), fragmentText, {});
    {
        const platform::ContextId context = platform::CurrentGLContext();
        // The lock covers only the lookup. It is released before the driver is given work so other
        // compiles are not held up.
        std::lock_guard<std::mutex> lock(CacheMutex());
        if (ProgramEntry* cached = HoldCached(context, key)) {
            program_ = cached->program;
            id_ = cached->id;
            values_ = std::static_pointer_cast<UniformValues>(cached->values);
            state_ = CompileState::Ready;
            return;
        }
    }
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const std::string* texts[2] = {&vertexText, &fragmentText};
    // Compile and link are only issued here; no status is read, and Poll reads it later.
    for (int i = 0; i < 2; ++i) {
        pendingStages_[i] = glCreateShader(kinds[i]);
        if (!pendingStages_[i]) {
            Report("Shader error: ", "glCreateShader failed");
            Release();
            // Release deletes any stage already made and resets the state to Empty, so Failed is
            // set again.
            state_ = CompileState::Failed;
            return;
        }
        const char* src = texts[i]->c_str();
        glShaderSource(pendingStages_[i], 1, &src, nullptr);
        glCompileShader(pendingStages_[i]);
    }
    pendingProgram_ = glCreateProgram();
    if (!pendingProgram_) {
        Report("Shader error: ", "glCreateProgram failed");
        Release();
        state_ = CompileState::Failed;
        return;
    }
    for (GLuint stage : pendingStages_) glAttachShader(pendingProgram_, stage);
    glLinkProgram(pendingProgram_);
    // The key is kept so Poll can file the program in the cache and recover both texts for the
    // error log.
    pendingKey_ = std::move(key);
    state_ = CompileState::Pending;
}

FFGLShader::CompileState FFGLShader::Poll(bool parallel) {
    // Empty, Ready and Failed come straight back, so polling a finished object costs no GL call.
    if (state_ != CompileState::Pending) return state_;
    if (parallel) {
        GLint done = GL_FALSE;
        // With parallel compiling this query does not block. Without it, the link-status query
        // below waits for the driver.
        glGetProgramiv(pendingProgram_, kCompletionStatus, &done);
        if (done != GL_TRUE) return state_;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(pendingProgram_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        // The cache key holds the texts: vertex '\1' (no geometry) '\1' fragment '\1'.
        const size_t vertexEnd = pendingKey_.find('\1');
        const std::string vertexText = pendingKey_.substr(0, vertexEnd);
        // The fragment text starts two past the first '\1' (geometry is empty) and ends at the
        // last one. With key "V\1\1F\1": vertexEnd 1, start 3, rfind 4, length 4-1-2 = 1, giving
        // "F".
        const std::string fragmentText = pendingKey_.substr(vertexEnd + 2, pendingKey_.rfind('\1') - vertexEnd - 2);
        const std::string name = ProgramName(vertexText, fragmentText);
        static const char* const kStages[2] = {"Vertex Shader", "Fragment Shader"};
        const std::string* texts[2] = {&vertexText, &fragmentText};
        for (int i = 0; i < 2; ++i) {
            GLint compiled = GL_FALSE;
            glGetShaderiv(pendingStages_[i], GL_COMPILE_STATUS, &compiled);
            // Only stages that failed to compile get their own log. The link log below is always
            // reported.
            if (compiled != GL_TRUE) ReportShaderLog(name, *texts[i], kStages[i], StageLog(pendingStages_[i]));
        }
        char log[1024] = {0};
        glGetProgramInfoLog(pendingProgram_, sizeof(log) - 1, nullptr, log);
        ReportShaderLog(name, vertexText + fragmentText, "Program link", log);
        Release();
        state_ = CompileState::Failed;
        return state_;
    }
    GLuint program = pendingProgram_;
    // After a successful link the stages are no longer needed, and clearing the names keeps
    // Release from deleting them again.
    for (GLuint& stage : pendingStages_) {
        glDetachShader(program, stage);
        glDeleteShader(stage);
        stage = 0;
    }
    pendingProgram_ = 0;
    // The cache entry is filed under the context that is current during this Poll.
    const platform::ContextId context = platform::CurrentGLContext();
    std::lock_guard<std::mutex> lock(CacheMutex());
    // Another holder may have linked the same text meanwhile: share that one.
    if (ProgramEntry* cached = HoldCached(context, pendingKey_)) {
        // The duplicate just linked is deleted. HoldCached has already counted this object as a
        // holder of the existing program.
        glDeleteProgram(program);
        program = cached->program;
        id_ = cached->id;
        values_ = std::static_pointer_cast<UniformValues>(cached->values);
    } else {
        values_ = std::make_shared<UniformValues>();
        id_ = NewProgramId();
        Cache().push_back(ProgramEntry{context, std::move(pendingKey_), program, id_, 1, values_});
    }
    // In the else branch the key was moved from. Clearing it leaves it empty on both branches.
    pendingKey_.clear();
    program_ = program;
    state_ = CompileState::Ready;
    return state_;
}

void FFGLShader::Release() {
    // Locations belong to the old program, so they are cleared before another program can be held.
    locations_.clear();
    values_.reset();
    state_ = CompileState::Empty;
    // Pending names exist only between StartCompile and the end of Poll. Each is deleted only if
    // it was made.
    if (pendingProgram_ || pendingStages_[0] || pendingStages_[1]) {
        for (GLuint& stage : pendingStages_) {
            if (stage) {
                if (pendingProgram_) glDetachShader(pendingProgram_, stage);
                glDeleteShader(stage);
            }
            stage = 0;
        }
        if (pendingProgram_) glDeleteProgram(pendingProgram_);
        pendingProgram_ = 0;
        pendingKey_.clear();
    }
    if (!program_) return;
    // The entry is matched by name and the current context. If no entry matches, the name is only
    // forgotten here and nothing is deleted.
    const platform::ContextId context = platform::CurrentGLContext();
    std::lock_guard<std::mutex> lock(CacheMutex());
    std::vector<ProgramEntry>& cache = Cache();
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i].program != program_ || cache[i].context != context) continue;
        // The GL program is deleted only when the last holder leaves, and only if GL still reports
        // the name as a program. The loop stops at the first match.
        if (--cache[i].holders <= 0) {
            if (glIsProgram(cache[i].program)) glDeleteProgram(cache[i].program);
            cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
    }
    program_ = 0;
    id_ = 0;
}

size_t SharedProgramCount() {
    std::lock_guard<std::mutex> lock(CacheMutex());
    return Cache().size();
}

// A missing uniform's -1 is cached too, so an undeclared name is queried only once per program.
GLint FFGLShader::Location(const char* name) {
    if (!program_) return -1;
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    GLint loc = glGetUniformLocation(program_, name);
    locations_.emplace(name, loc);
    return loc;
}

// A remembered value per location. kind 0 means never set, 1, 2 and 4 are float counts, and 5
// holds an int's bits.
struct FFGLShader::UniformValues {
    struct Value {
        int kind = 0;
        float v[4] = {0, 0, 0, 0};
    };
    std::unordered_map<GLint, Value> byLocation;
};

// memcmp also separates 0.0 from -0.0, so changing the sign of zero is written again.
bool FFGLShader::Holds(GLint location, int kind, float x, float y, float z, float w) {
    if (!values_) return false;
    UniformValues::Value next;
    next.kind = kind;
    next.v[0] = x, next.v[1] = y, next.v[2] = z, next.v[3] = w;
    auto it = values_->byLocation.find(location);
    // Compared bit for bit: a NaN is always written again.
    if (it != values_->byLocation.end() && it->second.kind == kind &&
        std::memcmp(it->second.v, next.v, sizeof(next.v)) == 0 && (kind == 5 || (x == x && y == y && z == z && w == w)))
        return true;
    // Recorded before the caller's glUniform call, which the cache then takes as done. A different
    // kind at the same location simply replaces the record.
    values_->byLocation[location] = next;
    return false;
}

void FFGLShader::Set(const char* name, float x) {
    GLint loc = Location(name);
    // A location below zero means an undeclared uniform, so nothing is recorded or sent.
    if (loc >= 0 && !Holds(loc, 1, x, 0, 0, 0)) glUniform1f(loc, x);
}
void FFGLShader::Set(const char* name, float x, float y) {
    GLint loc = Location(name);
    if (loc >= 0 && !Holds(loc, 2, x, y, 0, 0)) glUniform2f(loc, x, y);
}
void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
    GLint loc = Location(name);
    if (loc >= 0 && !Holds(loc, 4, x, y, z, w)) glUniform4f(loc, x, y, z, w);
}
void FFGLShader::Set(const char* name, int value) {
    GLint loc = Location(name);
    float bits = 0.0f;  // the int's exact bits, compared as they are
    static_assert(sizeof(bits) == sizeof(value), "int and float differ in size");
    std::memcpy(&bits, &value, sizeof(bits));
    // Kind 5 keeps an int apart from a float that has the same bits.
    if (loc >= 0 && !Holds(loc, 5, bits, 0, 0, 0)) glUniform1i(loc, value);
}

// ---- Render targets -------------------------------------------------------------

FFGLFBO::FFGLFBO(FFGLFBO&& other) noexcept
    : framebuffer_(std::move(other.framebuffer_)), texture_(std::move(other.texture_)), format_(other.format_) {
    // The owners move the GL names. Zeroing the format leaves the source looking empty.
    other.format_ = 0;
}

FFGLFBO& FFGLFBO::operator=(FFGLFBO&& other) noexcept {
    // The guard keeps a self-move from releasing the target's own names.
    if (this != &other) {
        // The owners release the names this target still holds first.
        framebuffer_ = std::move(other.framebuffer_);
        texture_ = std::move(other.texture_);
        format_ = other.format_;
        other.format_ = 0;
    }
    return *this;
}

bool FFGLFBO::Create(GLuint width, GLuint height, GLenum internalFormat) {
    // Refuses when either name is live, even if the other is not.
    if (framebuffer_.Live() || texture_.Live()) return false;
    if (width == 0 || height == 0) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Sizes above GL_MAX_TEXTURE_SIZE are refused before anything is made; with a limit of 16384,
    // a width of 20000 fails here.
    if (width > static_cast<GLuint>(maxSize) || height > static_cast<GLuint>(maxSize)) return false;

    // Draining old errors means the glGetError check below sees only errors raised by this
    // function.
    while (glGetError() != GL_NO_ERROR) {
    }
    // No pixels are uploaded, so the type only has to be acceptable for the chosen internal
    // format.
    const GLenum dataType = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    texture_.Create(static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    {
        // The texture is set up on unit 0. Both the unit and the 2D binding return to the FFGL
        // defaults when the scope ends.
        ScopedSamplerActivation unit0(0);
        Scoped2DTextureBinding bind(texture_.Name());
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, GL_RGBA, dataType, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    framebuffer_.Create();
    GLenum status = 0;
    {
        // The previous draw and read framebuffers are restored when this scope ends.
        ScopedFBOBinding bind(framebuffer_.Name());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.Name(), 0);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    // An incomplete framebuffer or any GL error releases both names, so a failed Create leaves
    // nothing behind.
    if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
        Release();
        return false;
    }
    // Set only on success, so GetInternalFormat answers 0 for a target that never became live.
    format_ = internalFormat;
    return true;
}

void FFGLFBO::Release() {
    framebuffer_.Release();
    texture_.Release();
    format_ = 0;
}

FFGLTextureStruct FFGLFBO::GetTextureInfo() const {
    // The texture is allocated at exactly width by height, so the hardware size equals the picture
    // size.
    return FFGLTextureStruct{GetWidth(), GetHeight(), GetWidth(), GetHeight(), texture_.Name()};
}

bool FFGLFBO::IsValid() const {
    // The Live checks come first, so GL is not asked about a name of 0.
    return framebuffer_.Live() && texture_.Live() && glIsFramebuffer(framebuffer_.Name()) &&
           glIsTexture(texture_.Name());
}

// ---- Screen quad ---------------------------------------------------------------

bool FFGLScreenQuad::Create() {
    // A quad that already exists is kept, and Create succeeds without making anything new.
    if (vao_.Live()) return true;
    // u, v, x, y, z
    static const float kVertices[6 * 5] = {
        0.0f, 1.0f, -1.0f, 1.0f,  0.0f, 1.0f, 1.0f, 1.0f,  1.0f, 0.0f, 0.0f, 0.0f, -1.0f, -1.0f, 0.0f,
        0.0f, 0.0f, -1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f,  1.0f, 0.0f, 1.0f, 0.0f, 1.0f,  -1.0f, 0.0f,
    };
    // If one of the two fails to be made, Release deletes whichever one was made.
    if (!vao_.Create() || !vbo_.Create()) {
        Release();
        return false;
    }
    ScopedVAOBinding vao(vao_.Name());
    ScopedBufferBinding vbo(GL_ARRAY_BUFFER, vbo_.Name());
    glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Each vertex is 20 bytes. Position starts 8 bytes in, after u and v, and uv is at offset 0.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(1);
    // The attribute layout is stored in the bound VAO. The buffer captured by each
    // glVertexAttribPointer stays attached after the array-buffer binding is reset.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    return true;
}

void FFGLScreenQuad::Draw() const {
    // Draw does nothing before Create or after Release.
    if (!vao_.Live()) return;
    ScopedVAOBinding vao(vao_.Name());
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void FFGLScreenQuad::DrawInstanced(GLsizei instances) const {
    // A count below 1 draws nothing.
    if (!vao_.Live() || instances < 1) return;
    ScopedVAOBinding vao(vao_.Name());
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
}

void FFGLScreenQuad::Release() {
    vbo_.Release();
    vao_.Release();
}

// ---- Scoped framebuffer and viewport ------------------------------------------------

ScopedFBOBinding::ScopedFBOBinding(GLuint fbo) {
    // Draw and read bindings are saved separately because the caller may have had different ones,
    // and GL_FRAMEBUFFER replaces both.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}

ScopedFBOBinding::~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
}

ScopedViewport::ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    // Saves x, y, width and height so the destructor can put them back.
    glGetIntegerv(GL_VIEWPORT, previous_);
    glViewport(x, y, width, height);
}

ScopedViewport::~ScopedViewport() { glViewport(previous_[0], previous_[1], previous_[2], previous_[3]); }

// ---- Pixel store ----------------------------------------------------------------

namespace {
// These entries must match kPackSettings index for index, with alignment at index 0, because
// wanted_[0] alone is non-zero.
constexpr GLenum kUnpackSettings[ScopedPixelStore::kSettings] = {
    GL_UNPACK_ALIGNMENT,    GL_UNPACK_ROW_LENGTH,  GL_UNPACK_SKIP_ROWS,  GL_UNPACK_SKIP_PIXELS,
    GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_SWAP_BYTES};
constexpr GLenum kPackSettings[ScopedPixelStore::kSettings] = {
    GL_PACK_ALIGNMENT,    GL_PACK_ROW_LENGTH,  GL_PACK_SKIP_ROWS,  GL_PACK_SKIP_PIXELS,
    GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES, GL_PACK_SWAP_BYTES};
}  // namespace

ScopedPixelStore::ScopedPixelStore(PixelTransfer transfer, GLint alignment)
    : names_(transfer == PixelTransfer::Pack ? kPackSettings : kUnpackSettings),
      bufferTarget_(transfer == PixelTransfer::Pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER) {
    // Any bound pixel buffer is saved and unbound, so pixel pointers inside the scope refer to
    // client memory.
    glGetIntegerv(transfer == PixelTransfer::Pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING,
                  &buffer_);
    if (buffer_ != 0) glBindBuffer(bufferTarget_, 0);
    wanted_[0] = alignment;
    for (int i = 0; i < kSettings; ++i) {
        glGetIntegerv(names_[i], &saved_[i]);
        // wanted_ starts all zero, so every setting but the alignment is driven to 0, and only
        // differing values are written.
        if (saved_[i] != wanted_[i]) glPixelStorei(names_[i], wanted_[i]);
    }
}

ScopedPixelStore::~ScopedPixelStore() {
    // Only settings the constructor changed are written back. A setting changed inside the scope
    // that was already equal is left as it is.
    for (int i = 0; i < kSettings; ++i)
        if (saved_[i] != wanted_[i]) glPixelStorei(names_[i], saved_[i]);
    // Always rebound, so a pixel buffer bound inside the scope is replaced by the saved one, or by
    // 0 if none was bound.
    glBindBuffer(bufferTarget_, static_cast<GLuint>(buffer_));
}

}  // namespace ffglex
