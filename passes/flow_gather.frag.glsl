// Box average of two finer textures over this texel's footprint: four linear
// taps a quarter of this texel from its centre. At a quarter of the finer
// size each tap is the average of a 2 x 2 block, together the whole 4 x 4.
uniform sampler2D src0;
uniform sampler2D src1;
uniform vec2 texel;   // 1 / this target's size
in vec2 uv;
layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
void main()
{
    vec2 o = 0.25 * texel;
    vec2 p[4] = vec2[4](uv + vec2(-o.x, -o.y), uv + vec2(o.x, -o.y), uv + vec2(-o.x, o.y), uv + vec2(o.x, o.y));
    out0 = 0.25 * (texture(src0, p[0]) + texture(src0, p[1]) + texture(src0, p[2]) + texture(src0, p[3]));
    out1 = 0.25 * (texture(src1, p[0]) + texture(src1, p[1]) + texture(src1, p[2]) + texture(src1, p[3]));
}
