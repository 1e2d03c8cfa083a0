// luma.glsl - a premultiplied colour made straight, and the luma (Rec. 601
// weights) of a straight colour.
vec3 straightRGB(vec4 pm) { return pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0); }
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
