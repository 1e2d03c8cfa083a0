// Field smoothing: blends the new field into last frame's, per channel. Small
// changes follow at the base adoption rate amin, changes of 0.35 or more are
// taken at once. During warm-up (warm 0) the new field passes straight through.
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
