#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace cantrel
{
/** Four floats worked on together: the vector form where the processor has one, plain floats elsewhere. Every
    operation is the float operation of each lane, rounded as the scalar one is, so both forms give the same bits
    and a lane's result never depends on its neighbours. Loads and stores need no alignment, but for loadAligned(). */
struct FloatQuad
{
#if JUCE_USE_SSE_INTRINSICS
    __m128 v;

    static FloatQuad load (const float* p) noexcept { return {_mm_loadu_ps (p)}; }
    /** From an address that is a multiple of 16 bytes, which lets the load join the operation that uses it. */
    static FloatQuad loadAligned (const float* p) noexcept { return {_mm_load_ps (p)}; }
    static FloatQuad both (float x) noexcept { return {_mm_set1_ps (x)}; }
    static FloatQuad zero() noexcept { return {_mm_setzero_ps()}; }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    friend FloatQuad operator+ (FloatQuad a, FloatQuad b) noexcept { return {_mm_add_ps (a.v, b.v)}; }
    friend FloatQuad operator- (FloatQuad a, FloatQuad b) noexcept { return {_mm_sub_ps (a.v, b.v)}; }
    friend FloatQuad operator* (FloatQuad a, FloatQuad b) noexcept { return {_mm_mul_ps (a.v, b.v)}; }

    /** Rows a .. d become the columns. */
    static void transpose (FloatQuad& a, FloatQuad& b, FloatQuad& c, FloatQuad& d) noexcept
    {
        _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v);
    }
#else
    float v[4];

    static FloatQuad load (const float* p) noexcept { return {{p[0], p[1], p[2], p[3]}}; }
    static FloatQuad loadAligned (const float* p) noexcept { return load (p); }
    static FloatQuad both (float x) noexcept { return {{x, x, x, x}}; }
    static FloatQuad zero() noexcept { return both (0.0f); }
    void store (float* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }

    friend FloatQuad operator+ (FloatQuad a, FloatQuad b) noexcept
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
    }
    friend FloatQuad operator- (FloatQuad a, FloatQuad b) noexcept
    {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
    }
    friend FloatQuad operator* (FloatQuad a, FloatQuad b) noexcept
    {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
    }

    static void transpose (FloatQuad& a, FloatQuad& b, FloatQuad& c, FloatQuad& d) noexcept
    {
        const FloatQuad rows[4] = {a, b, c, d};
        FloatQuad* out[4] = {&a, &b, &c, &d};
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                out[col]->v[r] = rows[r].v[col];
    }
#endif
};
} // namespace cantrel
