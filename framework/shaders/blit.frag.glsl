// Stretches the render-size picture over the host viewport; the texture's
// linear filtering does the upscale.
uniform sampler2D src;
in vec2 uv;
out vec4 fragColor;
void main()
{
    fragColor = texture(src, uv);
}
