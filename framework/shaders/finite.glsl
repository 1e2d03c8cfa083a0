// finite.glsl - keeping non-finite numbers (NaN, infinity) out of a picture.

// v with each component that is NaN or infinite replaced by 0.
vec4 finiteOr0(vec4 v)
{
    return mix(v, vec4(0.0), greaterThan(vec4(isnan(v)) + vec4(isinf(v)), vec4(0.0)));
}

// finiteOr0, then limited to 16384 (within half-float range, so that
// filtering sums of it stays finite).
vec4 finiteOr0Below16k(vec4 v) { return min(finiteOr0(v), vec4(16384.0)); }
