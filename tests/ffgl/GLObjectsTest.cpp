// GLObjectsTest.cpp - the GL owners' move rules on a real context (Mesa
// llvmpipe), seen through glIs*: a moved-from owner releases nothing, a move
// into a live owner releases the names it held; program ids are never reused;
// the pixel-store saver and the asynchronous read-back give the host's state
// back.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "FFGLGL.h"
#include "FFGLReadback.h"
#include "QuickstartShaders.h"
#include "TestGL.h"

namespace {

using namespace ffglex;

static_assert(!std::is_copy_constructible<FFGLScreenQuad>::value && !std::is_copy_assignable<FFGLScreenQuad>::value,
              "a copied quad would delete its vertex array twice");
static_assert(!std::is_copy_constructible<FFGLFBO>::value && !std::is_copy_constructible<GLTexture>::value &&
                  !std::is_copy_constructible<GLFence>::value && !std::is_copy_constructible<GLQueryPool>::value &&
                  !std::is_copy_constructible<AsyncReadback>::value,
              "owners are move-only");
static_assert(std::is_nothrow_move_assignable<FFGLScreenQuad>::value && std::is_nothrow_move_assignable<FFGLFBO>::value,
              "owners move without throwing");

class GLObjects : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(LoadGLFunctionsOnce());
    }
    void TearDown() override { EXPECT_EQ(testsupport::DescribeNonDefaultGLState(), ""); }
};

// A generated name is an object (glIs* true) only once it was bound; each kind
// binds its name once and says whether a name is one of its objects.
struct BufferUse {
    using Owner = GLBuffer;
    static bool Make(Owner& o) { return o.Create(); }
    static void Touch(GLuint n) {
        glBindBuffer(GL_ARRAY_BUFFER, n);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    static bool Is(GLuint n) { return glIsBuffer(n) == GL_TRUE; }
};
struct VertexArrayUse {
    using Owner = GLVertexArray;
    static bool Make(Owner& o) { return o.Create(); }
    static void Touch(GLuint n) {
        glBindVertexArray(n);
        glBindVertexArray(0);
    }
    static bool Is(GLuint n) { return glIsVertexArray(n) == GL_TRUE; }
};
struct FramebufferUse {
    using Owner = GLFramebuffer;
    static bool Make(Owner& o) { return o.Create(); }
    static void Touch(GLuint n) { ScopedFBOBinding bind(n); }
    static bool Is(GLuint n) { return glIsFramebuffer(n) == GL_TRUE; }
};
struct TextureUse {
    using Owner = GLTexture;
    static bool Make(Owner& o) { return o.Create(4, 2); }
    static void Touch(GLuint n) { Scoped2DTextureBinding bind(n); }
    static bool Is(GLuint n) { return glIsTexture(n) == GL_TRUE; }
};

template <class Use>
class GLNameOwners : public GLObjects {};
using OwnerKinds = ::testing::Types<BufferUse, VertexArrayUse, FramebufferUse, TextureUse>;
TYPED_TEST_SUITE(GLNameOwners, OwnerKinds);

TYPED_TEST(GLNameOwners, MovesHandTheNameOverAndReleaseTheOneOverwritten) {
    using Use = TypeParam;
    typename Use::Owner a, b;
    ASSERT_TRUE(Use::Make(a));
    ASSERT_TRUE(Use::Make(b));
    const GLuint first = a.Name(), second = b.Name();
    ASSERT_NE(first, second);
    Use::Touch(first);
    Use::Touch(second);
    ASSERT_TRUE(Use::Is(first) && Use::Is(second));

    // Moved-from: empty, and releasing it deletes nothing.
    typename Use::Owner c(std::move(a));
    EXPECT_EQ(a.Name(), 0u);
    EXPECT_FALSE(a.Live());
    a.Release();
    EXPECT_EQ(c.Name(), first);
    EXPECT_TRUE(Use::Is(first));

    // Move into a live owner: its own name is released first.
    b = std::move(c);
    EXPECT_FALSE(Use::Is(second)) << "the overwritten name leaked";
    EXPECT_EQ(b.Name(), first);
    EXPECT_TRUE(Use::Is(first));
    EXPECT_EQ(c.Name(), 0u);

    // Moving into itself keeps the name; Create on a live owner keeps it too.
    typename Use::Owner& self = b;
    b = std::move(self);
    EXPECT_EQ(b.Name(), first);
    ASSERT_TRUE(Use::Make(b));
    EXPECT_EQ(b.Name(), first);

    b.Release();
    EXPECT_FALSE(Use::Is(first));
    EXPECT_EQ(b.Name(), 0u);
    b.Release();  // twice: nothing
}

TEST_F(GLObjects, TextureCarriesItsSizeIntoItsView) {
    GLTexture t;
    ASSERT_TRUE(t.Create(16, 9));
    const TextureView view = t.View();
    EXPECT_EQ(view.name, t.Name());
    EXPECT_EQ(view.width, 16);
    EXPECT_EQ(view.height, 9);
    GLTexture moved(std::move(t));
    EXPECT_TRUE(t.View().Empty());
    EXPECT_EQ(t.Width(), 0);
    EXPECT_EQ(moved.Width(), 16);
    moved.Release();
    EXPECT_TRUE(moved.View().Empty());
    EXPECT_EQ(moved.Height(), 0);
}

// The render target used to copy the other's names over its own live ones.
TEST_F(GLObjects, RenderTargetMovedIntoALiveOneReleasesItsNamesFirst) {
    FFGLFBO a, b;
    ASSERT_TRUE(a.Create(4, 4, GL_RGBA8));
    ASSERT_TRUE(b.Create(2, 2, GL_RGBA16F));
    const GLuint aFbo = a.GetGLID(), aTexture = a.GetTextureID();
    const GLuint bFbo = b.GetGLID(), bTexture = b.GetTextureID();

    b = std::move(a);
    EXPECT_EQ(glIsFramebuffer(bFbo), GL_FALSE);
    EXPECT_EQ(glIsTexture(bTexture), GL_FALSE);
    EXPECT_EQ(b.GetGLID(), aFbo);
    EXPECT_EQ(b.GetTextureID(), aTexture);
    EXPECT_EQ(b.GetWidth(), 4u);
    EXPECT_EQ(b.GetInternalFormat(), GLenum(GL_RGBA8));
    EXPECT_EQ(a.GetGLID(), 0u);
    EXPECT_EQ(a.GetWidth(), 0u);
    EXPECT_EQ(a.GetInternalFormat(), 0u);

    a.Release();  // moved-from: nothing of b's goes
    EXPECT_TRUE(b.IsValid());
    FFGLFBO c(std::move(b));
    EXPECT_TRUE(c.IsValid());
    EXPECT_FALSE(b.IsValid());
    EXPECT_FALSE(c.Create(1, 1)) << "a second Create on a live target";
    c.Release();
    EXPECT_EQ(glIsFramebuffer(aFbo), GL_FALSE);
    EXPECT_EQ(glIsTexture(aTexture), GL_FALSE);
}

TEST_F(GLObjects, ScreenQuadMovesItsVertexArray) {
    FFGLScreenQuad a, b;
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(b.Create());
    FFGLScreenQuad c(std::move(a));
    EXPECT_FALSE(a.IsReady());
    a.Release();
    EXPECT_TRUE(c.IsReady());
    b = std::move(c);
    EXPECT_TRUE(b.IsReady());
    EXPECT_FALSE(c.IsReady());
    b.Release();
    EXPECT_FALSE(b.IsReady());
}

TEST_F(GLObjects, FenceMovesAndReleasesTheOneOverwritten) {
    GLFence a, b;
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(b.Create());
    const GLsync first = a.Sync(), second = b.Sync();
    GLFence c(std::move(a));
    EXPECT_FALSE(a.Live());
    a.Release();
    EXPECT_EQ(glIsSync(first), GL_TRUE);
    b = std::move(c);
    EXPECT_EQ(glIsSync(second), GL_FALSE);
    EXPECT_EQ(b.Sync(), first);
    glFinish();  // the test's own wait, so the poll below has an answer
    EXPECT_EQ(b.Poll(), GLFence::State::Signalled);
    EXPECT_EQ(c.Poll(), GLFence::State::None);
    b.Release();
    EXPECT_EQ(glIsSync(first), GL_FALSE);
}

TEST_F(GLObjects, QueryPoolMovesItsNamesTogether) {
    GLQueryPool a, b;
    EXPECT_FALSE(a.Create(0));
    EXPECT_FALSE(a.Create(GLQueryPool::kMaxQueries + 1));
    ASSERT_TRUE(a.Create(3));
    ASSERT_TRUE(b.Create(2));
    for (const GLQueryPool* pool : {&a, &b})
        for (int i = 0; i < pool->Count(); ++i) glQueryCounter(pool->Name(i), GL_TIMESTAMP);
    const GLuint aNames[3] = {a.Name(0), a.Name(1), a.Name(2)};
    const GLuint bNames[2] = {b.Name(0), b.Name(1)};
    GLQueryPool c(std::move(a));
    EXPECT_FALSE(a.Live());
    a.Release();
    for (GLuint n : aNames) EXPECT_EQ(glIsQuery(n), GL_TRUE);
    b = std::move(c);
    for (GLuint n : bNames) EXPECT_EQ(glIsQuery(n), GL_FALSE);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(b.Name(2), aNames[2]);
    b.Release();
    for (GLuint n : aNames) EXPECT_EQ(glIsQuery(n), GL_FALSE);
}

// GL gives a deleted program's name to the next program; the id differs.
TEST_F(GLObjects, ProgramIdsAreNeverReusedWhenNamesAre) {
    auto text = [](int k) {
        return "#version 410 core\n// ProgramIds " + std::to_string(k) + "\nout vec4 c;\nvoid main() { c = vec4(" +
               std::to_string(k) + ".0); }\n";
    };
    FFGLShader first, sharer;
    ASSERT_TRUE(first.Compile(ffglqs::kEffectVertexShader, text(1)));
    ASSERT_TRUE(sharer.Compile(ffglqs::kEffectVertexShader, text(1)));
    EXPECT_NE(first.Id(), 0u);
    EXPECT_EQ(sharer.Id(), first.Id()) << "holders of one program share its id";
    const ProgramView before = first.View();
    first.Release();
    sharer.Release();
    EXPECT_EQ(first.Id(), 0u);

    FFGLShader next;
    ASSERT_TRUE(next.Compile(ffglqs::kEffectVertexShader, text(2)));
    EXPECT_GT(next.Id(), before.id) << "also when GL hands out the freed name again";
    FFGLShader again;
    ASSERT_TRUE(again.Compile(ffglqs::kEffectVertexShader, text(1)));
    EXPECT_GT(again.Id(), next.Id()) << "the same text compiled again is a new program";
    next.Release();
    again.Release();
}

constexpr GLenum kAlignments[] = {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT};
constexpr GLenum kOtherSettings[] = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,   GL_UNPACK_SKIP_PIXELS,
                                     GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES, GL_PACK_ROW_LENGTH,
                                     GL_PACK_SKIP_ROWS,     GL_PACK_SKIP_PIXELS,   GL_PACK_IMAGE_HEIGHT,
                                     GL_PACK_SKIP_IMAGES};

// A host with every pixel-store setting changed and pixel buffers bound.
struct HostPixelState {
    GLuint buffers[2] = {0, 0};
    void Set() {
        glGenBuffers(2, buffers);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[0]);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[1]);
        for (GLenum name : kAlignments) glPixelStorei(name, 8);
        for (GLenum name : kOtherSettings) glPixelStorei(name, 3);
    }
    // What differs from Set's values ("" when all are back).
    std::string Changed() const {
        std::string changed;
        auto expect = [&](GLenum name, GLint want, const char* label) {
            GLint value = 0;
            glGetIntegerv(name, &value);
            if (value != want) changed += std::string(label) + "=" + std::to_string(value) + " ";
        };
        expect(GL_PIXEL_UNPACK_BUFFER_BINDING, GLint(buffers[0]), "unpack buffer");
        expect(GL_PIXEL_PACK_BUFFER_BINDING, GLint(buffers[1]), "pack buffer");
        expect(GL_UNPACK_ALIGNMENT, 8, "unpack alignment");
        expect(GL_PACK_ALIGNMENT, 8, "pack alignment");
        expect(GL_UNPACK_ROW_LENGTH, 3, "unpack row length");
        expect(GL_UNPACK_SKIP_ROWS, 3, "unpack skip rows");
        expect(GL_UNPACK_SKIP_PIXELS, 3, "unpack skip pixels");
        expect(GL_PACK_ROW_LENGTH, 3, "pack row length");
        expect(GL_PACK_SKIP_ROWS, 3, "pack skip rows");
        expect(GL_PACK_SKIP_PIXELS, 3, "pack skip pixels");
        return changed;
    }
    void Reset() {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        for (GLenum name : kAlignments) glPixelStorei(name, 4);
        for (GLenum name : kOtherSettings) glPixelStorei(name, 0);
        glDeleteBuffers(2, buffers);
    }
};

TEST_F(GLObjects, PixelStoreScopeStartsTightAndGivesTheHostsStateBack) {
    struct Case {
        PixelTransfer transfer;
        GLenum alignment, rowLength, skipRows, buffer;
    };
    const Case cases[] = {
        {PixelTransfer::Unpack, GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
         GL_PIXEL_UNPACK_BUFFER_BINDING},
        {PixelTransfer::Pack, GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PIXEL_PACK_BUFFER_BINDING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transfer == PixelTransfer::Pack ? "pack" : "unpack");
        HostPixelState host;
        host.Set();
        {
            ScopedPixelStore store(c.transfer, 1);
            GLint value = -1;
            glGetIntegerv(c.alignment, &value);
            EXPECT_EQ(value, 1);
            glGetIntegerv(c.rowLength, &value);
            EXPECT_EQ(value, 0);
            glGetIntegerv(c.skipRows, &value);
            EXPECT_EQ(value, 0);
            glGetIntegerv(c.buffer, &value);
            EXPECT_EQ(value, 0);
            {
                ScopedPixelStore nested(c.transfer, 4);  // nests: gives back 1
            }
            glGetIntegerv(c.alignment, &value);
            EXPECT_EQ(value, 1);
            // A buffer bound inside the scope is unbound by it.
            glBindBuffer(c.transfer == PixelTransfer::Pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER,
                         host.buffers[0]);
        }
        EXPECT_EQ(host.Changed(), "");
        host.Reset();
    }
}

// A 2 x 2 picture read back through the asynchronous read-back, with a host's
// pack state in place that would bend a read done without the saver.
TEST_F(GLObjects, ReadbackCopiesOnceSignalledAndKeepsTheHostsPackState) {
    FFGLFBO target;
    ASSERT_TRUE(target.Create(2, 2, GL_RGBA32F));
    {
        ScopedFBOBinding bind(target.GetGLID());
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
    HostPixelState host;
    host.Set();
    AsyncReadback readback;
    std::vector<float> out;
    EXPECT_EQ(readback.Finish(&out), AsyncReadback::Result::Idle);
    {
        ScopedFBOBinding bind(target.GetGLID());
        ASSERT_TRUE(readback.Start(0, 0, 2, 2, GL_RGBA, GL_FLOAT, 2 * 2 * 4 * sizeof(float)));
        EXPECT_FALSE(readback.Start(0, 0, 2, 2, GL_RGBA, GL_FLOAT, 64)) << "one read at a time";
    }
    EXPECT_EQ(host.Changed(), "");
    EXPECT_TRUE(readback.Pending());
    glFinish();  // the test's own wait, so the one poll below has its answer
    ASSERT_EQ(readback.Finish(&out), AsyncReadback::Result::Copied);
    EXPECT_EQ(host.Changed(), "");
    EXPECT_FALSE(readback.Pending());
    ASSERT_EQ(out.size(), 16u);
    for (size_t i = 0; i < 16; i += 4) {
        EXPECT_FLOAT_EQ(out[i + 0], 0.25f);
        EXPECT_FLOAT_EQ(out[i + 1], 0.5f);
        EXPECT_FLOAT_EQ(out[i + 2], 0.75f);
        EXPECT_FLOAT_EQ(out[i + 3], 1.0f);
    }
    const GLuint buffer = readback.Buffer();
    readback.Release();
    EXPECT_EQ(glIsBuffer(buffer), GL_FALSE);
    host.Reset();
    target.Release();
}

// The lending read-back: each read's bytes stay mapped and unchanged while
// they are lent, later reads go into other buffers, and with every buffer
// lent a read is refused at once (the caller skips a frame) until a loan
// comes back; the host's pack state is kept throughout.
TEST_F(GLObjects, LendingReadbackNeverReusesALentBuffer) {
    FFGLFBO target;
    ASSERT_TRUE(target.Create(4, 2, GL_RGBA8));
    auto fill = [&](unsigned char red) {
        ScopedFBOBinding bind(target.GetGLID());
        glClearColor(float(red) / 255.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    };
    // Reads the target as it is now and lends the bytes.
    auto readAndLend = [&](LendingReadback& readback) {
        LendingReadback::Loan loan;
        {
            ScopedFBOBinding bind(target.GetGLID());
            if (!readback.Start(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, 32)) return loan;
        }
        glFinish();  // the test's own wait, so the one poll below has its answer
        EXPECT_EQ(readback.Poll(&loan), LendingReadback::Result::Lent);
        return loan;
    };
    HostPixelState host;
    host.Set();
    LendingReadback readback;
    LendingReadback::Loan dummy;
    EXPECT_EQ(readback.Poll(&dummy), LendingReadback::Result::Idle);

    std::vector<LendingReadback::Loan> loans;
    for (int k = 0; k < LendingReadback::kBuffers; ++k) {
        fill(static_cast<unsigned char>(10 * (k + 1)));
        loans.push_back(readAndLend(readback));
        ASSERT_NE(loans.back().bytes, nullptr) << k;
        EXPECT_EQ(loans.back().size, 32u);
        EXPECT_EQ(host.Changed(), "");
    }
    EXPECT_EQ(readback.LentCount(), LendingReadback::kBuffers);
    EXPECT_FALSE(readback.CanStart());
    {
        ScopedFBOBinding bind(target.GetGLID());
        EXPECT_FALSE(readback.Start(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, 32)) << "every buffer is lent";
    }
    EXPECT_FALSE(readback.Pending());
    // Every loan still holds what was read into it.
    for (int k = 0; k < LendingReadback::kBuffers; ++k)
        for (size_t i = 0; i < 32; i += 4) EXPECT_EQ(loans[size_t(k)].bytes[i], 10 * (k + 1)) << k;

    // The second loan comes back; the next read goes into its buffer and
    // leaves the other two alone.
    EXPECT_TRUE(readback.GiveBack(loans[1].id));
    EXPECT_FALSE(readback.GiveBack(loans[1].id)) << "given back twice";
    EXPECT_FALSE(readback.GiveBack(987654)) << "never lent";
    EXPECT_FALSE(readback.IsLent(loans[1].id));
    EXPECT_TRUE(readback.CanStart());
    fill(200);
    const LendingReadback::Loan next = readAndLend(readback);
    ASSERT_NE(next.bytes, nullptr);
    EXPECT_NE(next.id, loans[1].id) << "ids are never repeated";
    EXPECT_EQ(next.bytes[0], 200);
    EXPECT_EQ(loans[0].bytes[0], 10);
    EXPECT_EQ(loans[2].bytes[0], 30);
    EXPECT_EQ(host.Changed(), "");

    readback.Release();
    EXPECT_EQ(readback.LentCount(), 0);
    EXPECT_FALSE(readback.IsLent(next.id));
    EXPECT_FALSE(readback.GiveBack(loans[0].id)) << "a give-back after the release is ignored";
    EXPECT_EQ(host.Changed(), "");
    host.Reset();
    target.Release();
}

// Reads of changing size into storage the caller keeps: the buffer's store
// stays at the capacity given (no re-specification from read to read), the
// bytes land in the caller's storage, and a read longer than that storage is
// dropped instead of overrunning it.
TEST_F(GLObjects, ReadbackIntoFixedStorageKeepsItsCapacity) {
    FFGLFBO target;
    ASSERT_TRUE(target.Create(4, 2, GL_RGBA8));
    {
        ScopedFBOBinding bind(target.GetGLID());
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
    constexpr size_t kCapacity = 4 * 2 * 4;
    std::vector<unsigned char> storage(kCapacity, 7);
    AsyncReadback readback;
    GLint64 storeBytes = 0;
    for (GLsizei rows : {1, 2}) {
        {
            ScopedFBOBinding bind(target.GetGLID());
            ASSERT_TRUE(readback.Start(0, 0, 4, rows, GL_RGBA, GL_UNSIGNED_BYTE, size_t(4 * rows * 4), kCapacity));
        }
        {
            ScopedBufferBinding pack(GL_PIXEL_PACK_BUFFER, readback.Buffer());
            glGetBufferParameteri64v(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &storeBytes);
        }
        EXPECT_EQ(storeBytes, GLint64(kCapacity)) << rows;
        glFinish();
        ASSERT_EQ(readback.Finish(storage.data(), storage.size()), AsyncReadback::Result::Copied) << rows;
        const size_t read = size_t(4 * rows * 4);
        for (size_t i = 0; i < read; i += 4) {
            EXPECT_EQ(storage[i + 0], 255) << rows;
            EXPECT_EQ(storage[i + 1], 0) << rows;
        }
        if (read < kCapacity) {
            EXPECT_EQ(storage[read], 7) << "nothing past the read is written";
        }
    }
    EXPECT_EQ(storage.size(), kCapacity);
    {
        ScopedFBOBinding bind(target.GetGLID());
        ASSERT_TRUE(readback.Start(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, kCapacity));
    }
    glFinish();
    EXPECT_EQ(readback.Finish(storage.data(), kCapacity - 1), AsyncReadback::Result::MapFailed);
    EXPECT_FALSE(readback.Pending());
    readback.Release();
    target.Release();
}

}  // namespace
