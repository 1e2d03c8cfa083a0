// Clears the debris layer targets under the quads the pieces and shadows
// will draw (and the resolve will read), instead of the whole output.
layout(location = 0) out vec4 frontOut;
layout(location = 1) out vec4 backOut;
layout(location = 2) out vec4 glowFrontOut;
layout(location = 3) out vec4 glowBackOut;
void main()
{
    frontOut = vec4(0.0);
    backOut = vec4(0.0);
    glowFrontOut = vec4(0.0);
    glowBackOut = vec4(0.0);
}
