// Flow pyramid: one level of the tracking signal (0.75 soft mask + 0.25 luma)
// at half the size of the level above, for this frame and the last one, with
// this frame's gradient.
//   output = (signal now, signal last frame, d/dx now, d/dy now)
// The gradient is half the central difference over this level's texels.
// From the mask field (fromField 1) the signal now is read from the mask field
// and last frame's from the velocity pair (its b, a hold last frame's soft mask
// and luma); otherwise both are the finer level's r, g. Each read is one
// linear tap at the corner of four finer texels: their average.
uniform sampler2D fineTex;   // finer level, or this frame's mask field
uniform sampler2D lastTex;   // the velocity pair (fromField only)
uniform float fromField;
uniform float withGradient;
uniform vec2 fineTexel;      // 1 / the finer level's size
in vec2 uv;
out vec4 fragColor;

float nowAt(vec2 p)
{
    vec4 f = texture(fineTex, p);
    return fromField > 0.5 ? 0.75 * f.g + 0.25 * f.a : f.r;
}

void main()
{
    float now = nowAt(uv);
    float last;
    if (fromField > 0.5) {
        vec4 l = texture(lastTex, uv);
        last = 0.75 * l.b + 0.25 * l.a;
    } else {
        last = texture(fineTex, uv).g;
    }
    vec2 gradient = vec2(0.0);
    if (withGradient > 0.5) {
        // One texel of this level is two of the finer one.
        vec2 dx = vec2(2.0 * fineTexel.x, 0.0), dy = vec2(0.0, 2.0 * fineTexel.y);
        gradient = 0.5 * vec2(nowAt(uv + dx) - nowAt(uv - dx), nowAt(uv + dy) - nowAt(uv - dy));
    }
    fragColor = vec4(now, last, gradient);
}
