#include "audio/dsp/ScrambledFFT.h"

#include "audio/dsp/FloatQuad.h"

#include <cassert>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

using cantrel::FloatQuad;

struct Complex4
{
    FloatQuad re, im;
};

inline Complex4 load (const float* re, const float* im, int at) noexcept
{
    return {FloatQuad::load (re + at), FloatQuad::load (im + at)};
}

inline void store (float* re, float* im, int at, Complex4 z) noexcept
{
    z.re.store (re + at);
    z.im.store (im + at);
}

inline Complex4 operator+ (Complex4 a, Complex4 b) noexcept { return {a.re + b.re, a.im + b.im}; }
inline Complex4 operator- (Complex4 a, Complex4 b) noexcept { return {a.re - b.re, a.im - b.im}; }

/** a + i b and a - i b. */
inline Complex4 plusI (Complex4 a, Complex4 b) noexcept { return {a.re - b.im, a.im + b.re}; }
inline Complex4 minusI (Complex4 a, Complex4 b) noexcept { return {a.re + b.im, a.im - b.re}; }

/** z w and z conj (w), with w read from its parts at `at`. */
inline Complex4 times (Complex4 z, const float* wr, const float* wi, int at) noexcept
{
    const auto c = FloatQuad::load (wr + at), s = FloatQuad::load (wi + at);
    return {z.re * c - z.im * s, z.re * s + z.im * c};
}

inline Complex4 timesConjugate (Complex4 z, const float* wr, const float* wi, int at) noexcept
{
    const auto c = FloatQuad::load (wr + at), s = FloatQuad::load (wi + at);
    return {z.re * c + z.im * s, z.im * c - z.re * s};
}

/** The four-point transform of a0 .. a3, forward (e^(-2 pi i / 4) = -i) or inverse (+i). */
inline void forward4 (Complex4& a0, Complex4& a1, Complex4& a2, Complex4& a3) noexcept
{
    const auto b0 = a0 + a2, b1 = a0 - a2, b2 = a1 + a3, b3 = a1 - a3;
    a0 = b0 + b2;
    a2 = b0 - b2;
    a1 = minusI (b1, b3);
    a3 = plusI (b1, b3);
}

inline void inverse4 (Complex4& a0, Complex4& a1, Complex4& a2, Complex4& a3) noexcept
{
    const auto c0 = a0 + a2, c1 = a0 - a2, c2 = a1 + a3, c3 = a1 - a3;
    a0 = c0 + c2;
    a2 = c0 - c2;
    a1 = plusI (c1, c3);
    a3 = minusI (c1, c3);
}

inline void transpose (Complex4& a0, Complex4& a1, Complex4& a2, Complex4& a3) noexcept
{
    FloatQuad::transpose (a0.re, a1.re, a2.re, a3.re);
    FloatQuad::transpose (a0.im, a1.im, a2.im, a3.im);
}

/** Radix 4 of span s >= 4, decimating in frequency: each group of 4s points becomes four interleaved
    transforms of s points, the k-th taking (x0 + (-i)^k x1 + (-1)^k x2 + i^k x3) W^jk. */
void forwardRadix4 (float* re, float* im, int size, int span, const float* w) noexcept
{
    const auto *w1r = w, *w1i = w + span, *w2r = w + 2 * span, *w2i = w + 3 * span, *w3r = w + 4 * span,
               *w3i = w + 5 * span;
    for (int base = 0; base < size; base += 4 * span)
    {
        auto* r = re + base;
        auto* i = im + base;
        for (int j = 0; j < span; j += 4)
        {
            auto a0 = load (r, i, j), a1 = load (r, i, j + span), a2 = load (r, i, j + 2 * span),
                 a3 = load (r, i, j + 3 * span);
            forward4 (a0, a1, a2, a3);
            store (r, i, j, a0);
            store (r, i, j + span, times (a1, w1r, w1i, j));
            store (r, i, j + 2 * span, times (a2, w2r, w2i, j));
            store (r, i, j + 3 * span, times (a3, w3r, w3i, j));
        }
    }
}

/** forwardRadix4() undone, but for the factor 4. */
void inverseRadix4 (float* re, float* im, int size, int span, const float* w) noexcept
{
    const auto *w1r = w, *w1i = w + span, *w2r = w + 2 * span, *w2i = w + 3 * span, *w3r = w + 4 * span,
               *w3i = w + 5 * span;
    for (int base = 0; base < size; base += 4 * span)
    {
        auto* r = re + base;
        auto* i = im + base;
        for (int j = 0; j < span; j += 4)
        {
            auto a0 = load (r, i, j);
            auto a1 = timesConjugate (load (r, i, j + span), w1r, w1i, j);
            auto a2 = timesConjugate (load (r, i, j + 2 * span), w2r, w2i, j);
            auto a3 = timesConjugate (load (r, i, j + 3 * span), w3r, w3i, j);
            inverse4 (a0, a1, a2, a3);
            store (r, i, j, a0);
            store (r, i, j + span, a1);
            store (r, i, j + 2 * span, a2);
            store (r, i, j + 3 * span, a3);
        }
    }
}

/** The closing radix-4 pass of span 1, where a group is four neighbours: sixteen points are loaded as four rows,
    turned so that each lane holds one group, and transformed; the results stay turned (the k-th point of group
    g lands at 4k + g), which only scrambles the order further. */
void forwardRadix4Last (float* re, float* im, int size) noexcept
{
    for (int base = 0; base < size; base += 16)
    {
        auto a0 = load (re, im, base), a1 = load (re, im, base + 4), a2 = load (re, im, base + 8),
             a3 = load (re, im, base + 12);
        transpose (a0, a1, a2, a3);
        forward4 (a0, a1, a2, a3);
        store (re, im, base, a0);
        store (re, im, base + 4, a1);
        store (re, im, base + 8, a2);
        store (re, im, base + 12, a3);
    }
}

void inverseRadix4Last (float* re, float* im, int size) noexcept
{
    for (int base = 0; base < size; base += 16)
    {
        auto a0 = load (re, im, base), a1 = load (re, im, base + 4), a2 = load (re, im, base + 8),
             a3 = load (re, im, base + 12);
        inverse4 (a0, a1, a2, a3);
        transpose (a0, a1, a2, a3);
        store (re, im, base, a0);
        store (re, im, base + 4, a1);
        store (re, im, base + 8, a2);
        store (re, im, base + 12, a3);
    }
}

/** The radix-2 pass of span N/2 that opens the forward transform when the halvings are odd: the halves' sum,
    and their difference times e^(-i pi j / span). */
void forwardRadix2 (float* re, float* im, int span, const float* w) noexcept
{
    for (int j = 0; j < span; j += 4)
    {
        const auto a = load (re, im, j), b = load (re, im, j + span);
        store (re, im, j, a + b);
        store (re, im, j + span, times (a - b, w, w + span, j));
    }
}

void inverseRadix2 (float* re, float* im, int span, const float* w) noexcept
{
    for (int j = 0; j < span; j += 4)
    {
        const auto a = load (re, im, j), b = timesConjugate (load (re, im, j + span), w, w + span, j);
        store (re, im, j, a + b);
        store (re, im, j + span, a - b);
    }
}
} // namespace

void ScrambledFFT::prepare (int newSize)
{
    assert (newSize >= 16 && (newSize & (newSize - 1)) == 0);
    size = newSize;
    passes.clear();
    twiddles.clear();

    // Twiddles are worked out in double so that the tables carry no error beyond their final rounding.
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;

    int span = size;
    if (bits % 2 != 0)
    {
        span = size / 2;
        passes.push_back ({span, 2, twiddles.size()});
        for (int part = 0; part < 2; ++part)
            for (int j = 0; j < span; ++j)
                twiddles.push_back ((float) (part == 0 ? std::cos (pi * j / span) : -std::sin (pi * j / span)));
    }

    for (span /= 4; span >= 1; span /= 4)
    {
        passes.push_back ({span, 4, twiddles.size()});
        if (span == 1)
            break;
        for (int power = 1; power <= 3; ++power)
            for (int part = 0; part < 2; ++part)
                for (int j = 0; j < span; ++j)
                {
                    const auto angle = 2.0 * pi * power * j / (4 * span);
                    twiddles.push_back ((float) (part == 0 ? std::cos (angle) : -std::sin (angle)));
                }
    }
}

void ScrambledFFT::forwardPass (float* re, float* im, int pass) const noexcept
{
    const auto& p = passes[(size_t) pass];
    const auto* w = twiddles.data() + p.twiddles;
    if (p.radix == 2)
        forwardRadix2 (re, im, p.span, w);
    else if (p.span == 1)
        forwardRadix4Last (re, im, size);
    else
        forwardRadix4 (re, im, size, p.span, w);
}

void ScrambledFFT::inversePass (float* re, float* im, int pass) const noexcept
{
    const auto& p = passes[passes.size() - 1 - (size_t) pass];
    const auto* w = twiddles.data() + p.twiddles;
    if (p.radix == 2)
        inverseRadix2 (re, im, p.span, w);
    else if (p.span == 1)
        inverseRadix4Last (re, im, size);
    else
        inverseRadix4 (re, im, size, p.span, w);
}

void ScrambledFFT::forward (float* re, float* im) const noexcept
{
    for (int pass = 0; pass < getNumPasses(); ++pass)
        forwardPass (re, im, pass);
}

void ScrambledFFT::inverse (float* re, float* im) const noexcept
{
    for (int pass = 0; pass < getNumPasses(); ++pass)
        inversePass (re, im, pass);
}
