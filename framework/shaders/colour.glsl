// colour.glsl - colour stops and premultiplied-alpha helpers.

// Four-stop gradient: a at 0, b at 1/3, c at 2/3, d at 1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
    float s = clamp(t, 0.0, 1.0) * 3.0;
    if (s < 1.0) return mix(a, b, s);
    if (s < 2.0) return mix(b, c, s - 1.0);
    return mix(c, d, s - 2.0);
}

vec3 hex(int h) { return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0; }

// Premultiplied alpha.
vec4 outPM(vec3 c, float a) {
    float ac = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * ac, ac);
}

// What leaves a shader for the host: no NaN or infinity, 0..1, rgb <= a.
vec4 safePM(vec4 c) {
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
