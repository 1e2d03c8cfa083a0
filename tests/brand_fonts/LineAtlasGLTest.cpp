// LineAtlasGLTest.cpp - the line atlas on a real GL context (Mesa
// llvmpipe): the texture's format and contents, per-slot uploads read back
// against the CPU band, the render key (an unchanged line makes no GL call),
// out-of-range slots, the host's GL state, and release.
#include "LineAtlas.h"

#include "FontCatalog.h"
#include "GLEntrySwap.h"
#include "HeadlessGL.h"
#include "TextRaster.h"

#include <glad/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using brand::FontEntry;
using brand::LineAtlas;

// Counts the GL calls the atlas can make by putting counting stand-ins in
// glad's entry points for the counter's lifetime.
struct GLCallCounter {
    static int calls;
#define ZUB_COUNTED(name, Proc, params, args) \
    static Proc original_##name;              \
    static void GLAD_API_PTR name params {    \
        ++calls;                              \
        original_##name args;                 \
    }
    // These are the nine functions the atlas may call; any call to them while a counter exists
    // shows up in calls.
    ZUB_COUNTED(GetIntegerv, PFNGLGETINTEGERVPROC, (GLenum a, GLint* b), (a, b))
    ZUB_COUNTED(BindTexture, PFNGLBINDTEXTUREPROC, (GLenum a, GLuint b), (a, b))
    ZUB_COUNTED(BindBuffer, PFNGLBINDBUFFERPROC, (GLenum a, GLuint b), (a, b))
    ZUB_COUNTED(PixelStorei, PFNGLPIXELSTOREIPROC, (GLenum a, GLint b), (a, b))
    ZUB_COUNTED(GenTextures, PFNGLGENTEXTURESPROC, (GLsizei a, GLuint* b), (a, b))
    ZUB_COUNTED(DeleteTextures, PFNGLDELETETEXTURESPROC, (GLsizei a, const GLuint* b), (a, b))
    ZUB_COUNTED(TexParameteri, PFNGLTEXPARAMETERIPROC, (GLenum a, GLenum b, GLint c), (a, b, c))
    ZUB_COUNTED(TexImage2D, PFNGLTEXIMAGE2DPROC,
                (GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h, const void* i),
                (a, b, c, d, e, f, g, h, i))
    ZUB_COUNTED(TexSubImage2D, PFNGLTEXSUBIMAGE2DPROC,
                (GLenum a, GLint b, GLint c, GLint d, GLsizei e, GLsizei f, GLenum g, GLenum h, const void* i),
                (a, b, c, d, e, f, g, h, i))
#undef ZUB_COUNTED

    GLCallCounter() {
        // Each counter starts from zero, so a scope counts only the calls made inside it.
        calls = 0;
        swaps.Swap(glad_glGetIntegerv, &GetIntegerv, &original_GetIntegerv);
        swaps.Swap(glad_glBindTexture, &BindTexture, &original_BindTexture);
        swaps.Swap(glad_glBindBuffer, &BindBuffer, &original_BindBuffer);
        swaps.Swap(glad_glPixelStorei, &PixelStorei, &original_PixelStorei);
        swaps.Swap(glad_glGenTextures, &GenTextures, &original_GenTextures);
        swaps.Swap(glad_glDeleteTextures, &DeleteTextures, &original_DeleteTextures);
        swaps.Swap(glad_glTexParameteri, &TexParameteri, &original_TexParameteri);
        swaps.Swap(glad_glTexImage2D, &TexImage2D, &original_TexImage2D);
        swaps.Swap(glad_glTexSubImage2D, &TexSubImage2D, &original_TexSubImage2D);
    }
    // Held as a member, so the swaps end together with the counter.
    testsupport::GLEntrySwaps swaps;
};
// Out-of-class definitions the static members need because they are used as objects.
int GLCallCounter::calls = 0;
PFNGLGETINTEGERVPROC GLCallCounter::original_GetIntegerv;
PFNGLBINDTEXTUREPROC GLCallCounter::original_BindTexture;
PFNGLBINDBUFFERPROC GLCallCounter::original_BindBuffer;
PFNGLPIXELSTOREIPROC GLCallCounter::original_PixelStorei;
PFNGLGENTEXTURESPROC GLCallCounter::original_GenTextures;
PFNGLDELETETEXTURESPROC GLCallCounter::original_DeleteTextures;
PFNGLTEXPARAMETERIPROC GLCallCounter::original_TexParameteri;
PFNGLTEXIMAGE2DPROC GLCallCounter::original_TexImage2D;
PFNGLTEXSUBIMAGE2DPROC GLCallCounter::original_TexSubImage2D;

// Reads all of level 0 as one byte per texel; pack alignment 1 makes the copy exactly w*h bytes,
// and 4 is GL's default, restored afterwards.
std::vector<unsigned char> ReadAtlas(GLuint texture) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// Slot s is the slot height times the width in bytes, starting at s times that size; with 64-row
// slots in a 2048-wide texture, slot 2 begins at byte 2*64*2048.
std::vector<unsigned char> SlotRows(const std::vector<unsigned char>& atlas, int slot) {
    const std::ptrdiff_t slotBytes = std::ptrdiff_t{brand::kAtlasSlotHeight} * brand::kAtlasWidth;
    const auto begin = atlas.begin() + slot * slotBytes;
    return std::vector<unsigned char>(begin, begin + slotBytes);
}

// The CPU drawing of the same line at slot size, the reference each upload must match byte for
// byte.
std::vector<unsigned char> CpuBand(const FontEntry& font, const std::string& text) {
    std::vector<unsigned char> band;
    brand::DrawLineBand(font, text, brand::kAtlasWidth, brand::kAtlasSlotHeight, &band);
    return band;
}

bool AllZero(const std::vector<unsigned char>& v) {
    return std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == 0; });
}

class LineAtlasGL : public ::testing::Test {
protected:
    // Each test gets a fresh headless context; entry 0 of the built-in catalogue is the pixel
    // font.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gl.Create(&error)) << error;
        pixel = brand::MakeFontCatalog({})[0];
    }
    void TearDown() override {
        // Releasing while the context is still current lets the deletion run, and the error check
        // then catches any invalid call made during the test.
        atlas.Release();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void Ensure() { atlas.Ensure(brand::kAtlasWidth, brand::kAtlasSlotHeight, brand::kAtlasSlots); }

    hostkit::HeadlessGL gl;
    LineAtlas atlas;
    FontEntry pixel;
    const FontEntry& vt323 = brand::EmbeddedFontEntry(6);
};

TEST_F(LineAtlasGL, CreatedZeroedWithItsFormat) {
    // Without Ensure there is no texture and no slot, so rendering returns width 0.
    LineAtlas untouched;  // construction makes no GL call
    EXPECT_EQ(untouched.Texture(), 0u);
    EXPECT_EQ(untouched.RenderLine(0, pixel, "A"), 0.0f) << "no slots before Ensure";

    Ensure();
    ASSERT_NE(atlas.Texture(), 0u);
    // Sixteen slots of 64 rows make up the texture's 1024 rows.
    EXPECT_EQ(atlas.Slots(), 16);
    glBindTexture(GL_TEXTURE_2D, atlas.Texture());
    GLint w, h, format, minFilter, magFilter, wrapS, wrapT;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(format, GL_R8);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
    // A new texture starts with every texel zero, so unused slots read as empty.
    EXPECT_TRUE(AllZero(ReadAtlas(atlas.Texture())));

    // Same sizes again: nothing happens, not even a query.
    const GLuint texture = atlas.Texture();
    {
        GLCallCounter counter;
        Ensure();
        EXPECT_EQ(GLCallCounter::calls, 0);
    }
    EXPECT_EQ(atlas.Texture(), texture);
}

TEST_F(LineAtlasGL, LinesLandInTheirSlots) {
    Ensure();
    // The pixel font's width is 6*(6n+1) for n characters, so "HI" gives 6*13 = 78.
    EXPECT_EQ(atlas.RenderLine(2, pixel, "HI"), 78.0f);
    // The degree sign is the UTF-8 pair C2 B0, so this line also checks multi-byte text through
    // the whole path.
    EXPECT_GT(atlas.RenderLine(5, vt323, "36.8\xC2\xB0" "C"), 100.0f);
    const std::vector<unsigned char> pixels = ReadAtlas(atlas.Texture());
    for (int slot = 0; slot < 16; ++slot) {
        const std::vector<unsigned char> rows = SlotRows(pixels, slot);
        if (slot == 2) {
            EXPECT_EQ(rows, CpuBand(pixel, "HI"));
        } else if (slot == 5) {
            EXPECT_EQ(rows, CpuBand(vt323, "36.8\xC2\xB0" "C"));
        } else {
            EXPECT_TRUE(AllZero(rows)) << "slot " << slot;
        }
    }
    // The top of the text is at the slot's first row: the pixel font's glyphs
    // start at row 12 of slot 2.
    EXPECT_EQ(pixels[(2 * 64 + 12) * 2048 + 6], 255);
    EXPECT_EQ(pixels[(2 * 64 + 11) * 2048 + 6], 0);
}

TEST_F(LineAtlasGL, UnchangedKeyMakesNoGLCall) {
    Ensure();
    // The first render of a line draws it and uploads it to slot 0.
    const float width = atlas.RenderLine(0, vt323, "PYROGLIMMER");
    EXPECT_GT(width, 0.0f);
    {
        GLCallCounter counter;
        // The same slot, font and text return the stored width without any GL call.
        EXPECT_EQ(atlas.RenderLine(0, vt323, "PYROGLIMMER"), width);
        EXPECT_EQ(GLCallCounter::calls, 0);
        // Out-of-range slots change nothing either.
        EXPECT_EQ(atlas.RenderLine(-1, vt323, "X"), 0.0f);
        EXPECT_EQ(atlas.RenderLine(16, vt323, "X"), 0.0f);
        EXPECT_EQ(GLCallCounter::calls, 0);
    }
    {
        // Only the font changed: the line is drawn and uploaded again.
        GLCallCounter counter;
        // Eleven characters in the pixel font give 6*(6*11+1) = 402.
        EXPECT_EQ(atlas.RenderLine(0, pixel, "PYROGLIMMER"), 6.0f * (6 * 11 + 1));
        EXPECT_GT(GLCallCounter::calls, 0);
    }
    EXPECT_EQ(SlotRows(ReadAtlas(atlas.Texture()), 0), CpuBand(pixel, "PYROGLIMMER"));
}

TEST_F(LineAtlasGL, ShorterAndEmptyLinesClearTheSlot) {
    Ensure();
    atlas.RenderLine(3, pixel, "A LONG LINE OF TEXT");
    // "A" is 6*(6+1) = 42 wide, and comparing the whole slot shows the rest of the longer line was
    // cleared.
    EXPECT_EQ(atlas.RenderLine(3, pixel, "A"), 42.0f);
    EXPECT_EQ(SlotRows(ReadAtlas(atlas.Texture()), 3), CpuBand(pixel, "A"));
    // An empty line returns 0, leaves the slot all zero and resets its stored width.
    EXPECT_EQ(atlas.RenderLine(3, vt323, ""), 0.0f);
    EXPECT_TRUE(AllZero(SlotRows(ReadAtlas(atlas.Texture()), 3)));
    EXPECT_EQ(atlas.SlotWidth(3), 0.0f);
}

TEST_F(LineAtlasGL, RestoresTheStateItTouches) {
    Ensure();
    // A host with unusual unpack settings, a pixel-unpack buffer and a
    // texture bound on another active unit.
    GLuint hostTexture = 0, hostBuffer = 0;
    // Host state that would bend an unguarded upload: a pixel-unpack buffer turns the data pointer
    // into a buffer offset, and the row-length and skip settings shift the rows.
    glGenTextures(1, &hostTexture);
    glGenBuffers(1, &hostBuffer);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, hostTexture);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, hostBuffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);

    EXPECT_EQ(atlas.RenderLine(1, pixel, "OK"), 78.0f);

    GLint value = 0;
    // Each query checks that one piece of the host's state is back as it was before the render.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), hostTexture);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &value);
    EXPECT_EQ(static_cast<GLuint>(value), hostBuffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 8);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &value);
    EXPECT_EQ(value, 7);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &value);
    EXPECT_EQ(value, 2);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &value);
    EXPECT_EQ(value, 3);

    // Returns to GL's defaults so the readback below and TearDown run against a plain context.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    // The upload itself was not bent by the host's settings.
    EXPECT_EQ(SlotRows(ReadAtlas(atlas.Texture()), 1), CpuBand(pixel, "OK"));
    glDeleteBuffers(1, &hostBuffer);
    glDeleteTextures(1, &hostTexture);
}

TEST_F(LineAtlasGL, ReleaseDeletesAndForgets) {
    Ensure();
    atlas.RenderLine(0, pixel, "KEEP");
    const GLuint texture = atlas.Texture();
    // Release deletes the texture and drops the slots with their remembered lines.
    atlas.Release();
    EXPECT_EQ(atlas.Texture(), 0u);
    // glIsTexture is false once the name has been deleted.
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(atlas.Slots(), 0);
    // After Release there are no slots, so rendering returns 0 as it did before Ensure.
    EXPECT_EQ(atlas.RenderLine(0, pixel, "KEEP"), 0.0f);

    // Made again, every line is drawn again even with the same text.
    Ensure();
    GLCallCounter counter;
    // The old key for "KEEP" is gone, so the line is drawn and uploaded again at 6*(6*4+1) = 150.
    EXPECT_EQ(atlas.RenderLine(0, pixel, "KEEP"), 6.0f * (6 * 4 + 1));
    EXPECT_GT(GLCallCounter::calls, 0);
}

}  // namespace
