// The effect body follows. Its `void main()` becomes fxMainZub, which the
// main wrapper calls, and its i_uv reads the framework's displaced fxUV; the
// wrapper undefines both again.
#define main fxMainZub
#define i_uv fxUV
