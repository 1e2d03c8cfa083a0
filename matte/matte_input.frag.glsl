// Person-matte input, packed: a part's rows hold its pixels' r, g, b one
// after the other, four bytes a texel, so texel x holds bytes 4x .. 4x + 3 of
// the row: from pixel a = floor(4x / 3) and the next one b, (a.r a.g a.b b.r),
// (a.g a.b b.r b.g) or (a.b b.r b.g b.b) as x mod 3 is 0, 1 or 2.
// A pixel is the mean of 2 x 2 bilinear taps of the picture at the centres of
// its footprint's quarters, as colour over black (premultiplied rgb).
uniform sampler2D inputTexture;
uniform vec2 maxUV;
flat in vec4 fView;  // u0 v0 u1 v1
flat in vec4 fPart;  // width, height (pixels), first row
out vec4 fragColor;

vec3 pixelAt(float i, float row)
{
    vec2 texel = (fView.zw - fView.xy) / fPart.xy;
    vec2 p = fView.xy + texel * vec2(i + 0.5, row + 0.5);
    vec2 q = 0.25 * texel;
    vec3 sum = texture(inputTexture, clamp(p + vec2(-q.x, -q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(q.x, -q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(-q.x, q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(q.x, q.y), 0.0, 1.0) * maxUV).rgb;
    return clamp(sum * 0.25, 0.0, 1.0);
}

void main()
{
    int x = int(gl_FragCoord.x);
    float row = floor(gl_FragCoord.y) - fPart.z;
    float a = float((4 * x) / 3);
    vec3 A = pixelAt(a, row);
    vec3 B = pixelAt(a + 1.0, row);
    int s = x - 3 * (x / 3);
    fragColor = s == 0 ? vec4(A, B.r) : s == 1 ? vec4(A.gb, B.rg) : vec4(A.b, B);
}
