// LogoGLTest.cpp - logo records on a real GL context (Mesa llvmpipe):
// upload, placeholder, the 2-second check, sharing and release order.
#include "Logo.h"

#include "HeadlessGL.h"
#include "LogoTestFiles.h"
#include "UserFolders.h"

#include <glad/gl.h>
#include <gtest/gtest.h>

#include <array>

namespace {

using Texel = std::array<int, 4>;

// Pixels read back from one texture level as tightly packed RGBA8 rows. At uses the same indexing
// as TexelAt.
struct TextureImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Texel At(int x, int y) const {
        const uint8_t* t = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {t[0], t[1], t[2], t[3]};
    }
};

// Binds texture on unit 0, queries the level's size and reads it back. Pack alignment is set to 1
// so rows are never padded. With alignment 8, a 3-wide row of 12 bytes would be padded to 16 and
// overrun the 24-byte buffer. Pack alignment and the active unit are restored, but unit 0 is left
// with no 2D texture bound.
TextureImage ReadTexture(unsigned texture, int level = 0) {
    TextureImage image;
    GLint previousUnit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &image.height);
    image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A level that does not exist reports 0x0, and the read is skipped for an empty buffer.
    if (!image.rgba.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(static_cast<GLenum>(previousUnit));
    return image;
}

// Reads one texture parameter through unit 0. Unlike ReadTexture, it leaves GL_TEXTURE0 active and
// does not restore the previous unit.
GLint TextureParameter(unsigned texture, GLenum name) {
    GLint value = 0;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Each test gets its own headless GL context and temporary folder. The search list puts a folder
// that does not exist before the real one, and the tests expect the logo to be found in the
// second.
class LogoGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gl.Create(&error)) << error;
        ASSERT_FALSE(dir.path().empty());
        folder = dir.File("Documents/ZubFX/");
        ASSERT_TRUE(logotest::MakeDirs(folder));
        folders = {dir.File("Missing/ZubFX/"), folder};
    }
    // Every test must CleanLogo each state it updated, or the shared record count stays above
    // zero.
    void TearDown() override { EXPECT_EQ(brand::SharedLogoRecordCount(), 0u) << "a test leaked a logo record"; }

    // An empty logoText means no parameter, so the file is searched in folders.
    void Update(brand::LogoState* state, double now, const std::string& logoText = "") {
        brand::UpdateLogo(state, logoText, now, folders);
    }
    // What an absent or unusable logo must look like: a record exists but is not loaded, aspect 1,
    // textureHeight 1, and a 1x1 fully transparent texture.
    void ExpectPlaceholder(const brand::LogoState& state) {
        ASSERT_NE(state.record, nullptr);
        EXPECT_FALSE(state.loaded);
        EXPECT_FLOAT_EQ(state.aspect, 1.0f);
        EXPECT_EQ(state.textureHeight, 1);
        ASSERT_NE(brand::LogoTexture(state), 0u);
        const TextureImage image = ReadTexture(brand::LogoTexture(state));
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(image.height, 1);
        EXPECT_EQ(image.At(0, 0), (Texel{0, 0, 0, 0}));
    }

    hostkit::HeadlessGL gl;
    logotest::TempDir dir;
    std::string folder;
    std::vector<std::string> folders;
};

// Unit 5 and unpack alignment 8 are set before Update. Afterwards the test expects unit 0 active,
// nothing bound on unit 13, and alignment 8 untouched.
TEST_F(LogoGL, UploadsPremultipliedMipmappedPictureAndRestoresState) {
    std::vector<uint8_t> rgba = logotest::SolidRgba(3, 2, 0, 0, 255, 255);
    // Texel (0,0) is bytes 0..3 and texel (1,0) is bytes 4..7.
    rgba[0] = 255, rgba[3] = 0;                               // (0,0): transparent red
    rgba[4] = 255, rgba[5] = 255, rgba[6] = 255, rgba[7] = 128;  // (1,0): half white
    ASSERT_TRUE(logotest::WritePng(folder + "logo.png", 3, 2, 4, rgba));

    glActiveTexture(GL_TEXTURE5);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    brand::LogoState state;
    Update(&state, 10.0);
    GLint activeUnit = 0, boundOn13 = -1, alignment = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glActiveTexture(GL_TEXTURE13);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundOn13);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(activeUnit, GL_TEXTURE0);
    EXPECT_EQ(boundOn13, 0);
    EXPECT_EQ(alignment, 8);
    // Returns unpack alignment to the GL default of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    EXPECT_TRUE(state.loaded);
    EXPECT_FLOAT_EQ(state.aspect, 1.5f);
    EXPECT_EQ(state.textureHeight, 2);
    EXPECT_EQ(state.resolvedPath, folder + "logo.png");
    EXPECT_EQ(state.signature, platform::FileSignature(folder + "logo.png"));
    const unsigned texture = brand::LogoTexture(state);
    const TextureImage image = ReadTexture(texture);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.At(0, 0), (Texel{0, 0, 0, 0}));
    EXPECT_EQ(image.At(1, 0), (Texel{128, 128, 128, 128}));
    EXPECT_EQ(image.At(2, 1), (Texel{0, 0, 255, 255}));
    // Level 1 of a 3x2 texture is 1x1 (each side halved and floored, at least 1), which shows the
    // mipmap chain was built.
    EXPECT_EQ(ReadTexture(texture, 1).width, 1) << "mipmap chain missing";
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // This state held the only reference, so CleanLogo must delete the texture and reset every
    // field of the state.
    brand::CleanLogo(&state);
    EXPECT_EQ(state.record, nullptr);
    EXPECT_FALSE(state.loaded);
    EXPECT_EQ(state.signature, -1);
    EXPECT_EQ(state.resolvedPath, "");
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
    // The next frame after Clean loads again at once.
    Update(&state, 10.5);
    EXPECT_TRUE(state.loaded);
    brand::CleanLogo(&state);
}

TEST_F(LogoGL, LargePicturesAreReduced) {
    struct Case {
        const char* name;
        bool (*write)(const std::string&, int, int, int, const std::vector<uint8_t>&);
        int w, h;
        int texW, texH;
    };
    // The large one as BMP: quick to write, and well inside the 64 MiB file limit.
    const Case cases[] = {{"big.bmp", logotest::WriteBmp, 5000, 3000, 1666, 1000},
                          {"wide.png", logotest::WritePng, 4097, 10, 2048, 5},
                          {"dot.png", logotest::WritePng, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        // All channels are 90 with 3 components, so the texels are opaque and premultiplying
        // leaves 90.
        ASSERT_TRUE(c.write(dir.File(c.name), c.w, c.h, 3, std::vector<uint8_t>(size_t(c.w) * size_t(c.h) * 3, 90)));
        brand::LogoState state;
        Update(&state, 0.0, "file://" + dir.File(c.name));
        EXPECT_TRUE(state.loaded);
        EXPECT_FLOAT_EQ(state.aspect, float(c.w) / float(c.h));
        EXPECT_EQ(state.textureHeight, c.texH);
        const TextureImage image = ReadTexture(brand::LogoTexture(state));
        EXPECT_EQ(image.width, c.texW) << c.w << "x" << c.h;
        EXPECT_EQ(image.height, c.texH) << c.w << "x" << c.h;
        EXPECT_EQ(image.At(image.width - 1, image.height - 1), (Texel{90, 90, 90, 255}));
        brand::CleanLogo(&state);
    }
}

// With no file at all, resolvedPath is empty and signature is 0. For each damaged file, the
// parameter is passed quoted with a trailing newline, yet resolvedPath must equal the bare path.
TEST_F(LogoGL, PlaceholderWithoutFileOrForDamagedFiles) {
    brand::LogoState none;
    Update(&none, 0.0);
    ExpectPlaceholder(none);
    EXPECT_EQ(none.resolvedPath, "");
    EXPECT_EQ(none.signature, 0);
    brand::CleanLogo(&none);

    const std::vector<uint8_t> png = logotest::PngBytes(4, 4, 4, logotest::SolidRgba(4, 4, 1, 2, 3, 255));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + 40)},
        {"huge header", logotest::HandMadePng(30000, 30000, 8, 6, {0})},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.what) + ".png");
        ASSERT_TRUE(logotest::WriteBytes(path, c.bytes));
        brand::LogoState state;
        Update(&state, 0.0, "\"" + path + "\"\n");
        EXPECT_EQ(state.resolvedPath, path) << c.what;
        ExpectPlaceholder(state);
        brand::CleanLogo(&state);
    }
    // A directory where a logo file is expected.
    ASSERT_TRUE(logotest::MakeDirs(folder + "logo.png"));
    brand::LogoState dirState;
    Update(&dirState, 0.0);
    EXPECT_EQ(dirState.resolvedPath, folder + "logo.png");
    ExpectPlaceholder(dirState);
    brand::CleanLogo(&dirState);
}

// The check runs when at least 2 seconds have passed: 101.999 is too early and 102.0 is exactly on
// time. Modification times are set explicitly so the two writes differ even if both happen within
// one second.
TEST_F(LogoGL, ChecksAgainEveryTwoSecondsOrWhenTheParameterChanges) {
    brand::LogoState state;
    Update(&state, 100.0);
    ExpectPlaceholder(state);
    brand::LogoRecord* const placeholder = state.record;

    // A new file is not seen before the interval is over...
    ASSERT_TRUE(logotest::WritePng(folder + "logo.png", 4, 2, 4, logotest::SolidRgba(4, 2, 9, 9, 9, 255)));
    ASSERT_TRUE(logotest::SetModificationTime(folder + "logo.png", 5000));
    Update(&state, 101.999);
    EXPECT_EQ(state.record, placeholder);
    EXPECT_FALSE(state.loaded);
    // ...and is picked up once it is.
    Update(&state, 102.0);
    EXPECT_TRUE(state.loaded);
    EXPECT_FLOAT_EQ(state.aspect, 2.0f);
    brand::LogoRecord* const first = state.record;

    // Touching the file (new modification time) reloads after the next interval.
    ASSERT_TRUE(logotest::WritePng(folder + "logo.png", 3, 3, 4, logotest::SolidRgba(3, 3, 9, 9, 9, 255)));
    ASSERT_TRUE(logotest::SetModificationTime(folder + "logo.png", 6000));
    // 103.0 is only 1 second after the check at 102.0, so the rewrite is not seen until 104.0.
    Update(&state, 103.0);
    EXPECT_EQ(state.record, first);
    Update(&state, 104.0);
    EXPECT_NE(state.record, first);
    EXPECT_FLOAT_EQ(state.aspect, 1.0f);
    EXPECT_EQ(state.textureHeight, 3);
    brand::LogoRecord* const second = state.record;

    // Unchanged file: the check runs but keeps the record.
    Update(&state, 106.5);
    EXPECT_EQ(state.record, second);

    // A changed parameter is checked at once, within the interval.
    const std::string missing = dir.File("missing.png");
    // Only 0.1 seconds have passed, but the parameter changed, so the check runs at once.
    Update(&state, 106.6, missing);
    EXPECT_EQ(state.resolvedPath, missing);
    ExpectPlaceholder(state);
    // The failed file is not retried until its signature changes; creating it shows it.
    brand::LogoRecord* const failed = state.record;
    // 2.1 seconds later the check runs, but the missing file is still unchanged, so the same
    // record stays.
    Update(&state, 108.7, missing);
    EXPECT_EQ(state.record, failed);
    ASSERT_TRUE(logotest::WritePng(missing, 2, 4, 4, logotest::SolidRgba(2, 4, 1, 1, 1, 255)));
    // 110.0 is only 1.3 seconds after 108.7, so the new file waits until 110.8. Its aspect is 2 /
    // 4 = 0.5.
    Update(&state, 110.0, missing);
    EXPECT_EQ(state.record, failed);
    Update(&state, 110.8, missing);
    EXPECT_TRUE(state.loaded);
    EXPECT_FLOAT_EQ(state.aspect, 0.5f);
    brand::CleanLogo(&state);
}

TEST_F(LogoGL, InstancesShareOneRecordAndTheLastReleaseDeletesIt) {
    ASSERT_TRUE(logotest::WritePng(folder + "logo.png", 2, 2, 4, logotest::SolidRgba(2, 2, 9, 9, 9, 255)));
    ASSERT_TRUE(logotest::WritePng(dir.File("other.png"), 5, 1, 4, logotest::SolidRgba(5, 1, 9, 9, 9, 255)));
    brand::LogoState a, b, c;
    Update(&a, 0.0);
    Update(&b, 0.0, "file://" + folder + "logo.png");  // same file through the parameter
    Update(&c, 0.0, dir.File("other.png"));
    ASSERT_NE(a.record, nullptr);
    EXPECT_EQ(a.record, b.record);
    EXPECT_NE(a.record, c.record);
    EXPECT_EQ(a.record->references, 2);
    EXPECT_EQ(brand::SharedLogoRecordCount(), 2u);
    const unsigned shared = brand::LogoTexture(a);

    brand::CleanLogo(&a);
    EXPECT_EQ(glIsTexture(shared), GL_TRUE);
    ASSERT_NE(b.record, nullptr);
    EXPECT_EQ(b.record->references, 1);
    EXPECT_TRUE(b.loaded);
    EXPECT_EQ(ReadTexture(shared).width, 2);

    brand::CleanLogo(&b);
    EXPECT_EQ(glIsTexture(shared), GL_FALSE);
    EXPECT_EQ(brand::SharedLogoRecordCount(), 1u);
    brand::CleanLogo(&c);
    brand::CleanLogo(&c);  // a second Clean is harmless
}

// After the texture is deleted behind the record's back, the next Update for the same file must
// build a new record instead of sharing the stale one. a must still be cleaned so TearDown finds
// no records.
TEST_F(LogoGL, RecordWhoseTextureVanishedIsNotShared) {
    ASSERT_TRUE(logotest::WritePng(folder + "logo.png", 2, 2, 4, logotest::SolidRgba(2, 2, 9, 9, 9, 255)));
    brand::LogoState a, b;
    Update(&a, 0.0);
    const GLuint gone = brand::LogoTexture(a);
    glDeleteTextures(1, &gone);
    Update(&b, 0.0);
    EXPECT_NE(b.record, a.record);
    EXPECT_TRUE(b.loaded);
    EXPECT_EQ(glIsTexture(brand::LogoTexture(b)), GL_TRUE);
    brand::CleanLogo(&b);
    brand::CleanLogo(&a);
}

// A record stores the context that was current when it was made, and is shared only within that
// context.
TEST_F(LogoGL, RecordsBelongToTheirContext) {
    ASSERT_TRUE(logotest::WritePng(folder + "logo.png", 2, 2, 4, logotest::SolidRgba(2, 2, 9, 9, 9, 255)));
    brand::LogoState a, b;
    Update(&a, 0.0);
    ASSERT_EQ(a.record->context, platform::CurrentGLContext());

    // b.record->context is expected to equal second.Context(), so second must be current after
    // Create.
    hostkit::HeadlessGL second;
    std::string error;
    ASSERT_TRUE(second.Create(&error)) << error;
    Update(&b, 0.0);
    ASSERT_NE(b.record, a.record);
    EXPECT_EQ(b.record->context, second.Context());
    EXPECT_TRUE(b.loaded);

    // Releasing the first context's record while the second is current must
    // not delete the second context's texture of the same name.
    const unsigned textureInA = brand::LogoTexture(a);
    const unsigned textureInB = brand::LogoTexture(b);
    brand::CleanLogo(&a);
    EXPECT_EQ(glIsTexture(textureInB), GL_TRUE);
    EXPECT_EQ(ReadTexture(textureInB).width, 2);
    brand::CleanLogo(&b);
    second.Destroy();

    // Back on the first context, its texture must still exist. It is then deleted by hand.
    ASSERT_TRUE(gl.MakeCurrent());
    EXPECT_EQ(glIsTexture(textureInA), GL_TRUE);  // left alone, not deleted in the wrong context
    const GLuint leftover = textureInA;
    glDeleteTextures(1, &leftover);
}

}  // namespace
