// Physics field at the field size: the body motion (velocity, spring
// displacement and spring velocity, computed at a sixteenth of the size and
// read here with linear filtering) where a body is near, and this frame's
// soft mask and luma for next frame's flow.
// near = smoothstep(0.01, 0.08, wide mask): 1 over a body and a margin around
// it wider than the largest lag, so the lagging look is moved whole; it fades
// over the empty picture further out.
// Two outputs: velocity pair (spring velocity, soft mask, luma) and physics
// pair (body velocity uv/s, displacement uv).
uniform sampler2D fieldTex;   // maskField of this frame
uniform sampler2D stateTex;   // body motion: (velocity, displacement)
uniform sampler2D springTex;  // body motion: spring velocity
uniform float warm;
in vec2 uv;
layout(location = 0) out vec4 velocityOut;
layout(location = 1) out vec4 physicsOut;

void main()
{
    vec4 F = texelFetch(fieldTex, ivec2(gl_FragCoord.xy), 0);
    float near = smoothstep(0.01, 0.08, F.b) * warm;
    velocityOut = vec4(texture(springTex, uv).xy * near, F.g, F.a);
    physicsOut = texture(stateTex, uv) * near;
}
