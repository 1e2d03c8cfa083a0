#undef main
#undef i_uv

// ---- The program's real entry point: inertial displacement of the body's
// coordinate, the body itself, the 3D finish and the screen-anchored brand.
void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA && FX_USE_INERTIA
    if (Inertia > 0.0) {
        // A variant keeps only the read this frame uses; the choice stays
        // with fxInertiaPre.
        vec2 Dm = vec2(0.0);
        if (fxInertiaPre > 0.5) {
#if FX_USE_INERTIA_PRE
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
#endif
        } else {
#if FX_USE_INERTIA_TAPS
            vec2 sum = vec2(0.0);
            float wsum = 0.0;
            for (int k = 0; k < 9; ++k) {
                float a = 2.39996 * float(k);
                float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
                vec2 o = vec2(cos(a) * r * resolution.y / resolution.x, sin(a) * r);
                float w = k == 0 ? 2.0 : 1.0;
                sum += w * inertiaD(uv0 + o);
                wsum += w;
            }
            Dm = sum / wsum;
#endif
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainZub();
#if FX_MAKE_3D && FX_USE_STUDIO
    if (Studio_3D > 0.001) {
        fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
    }
#endif
#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif
}
