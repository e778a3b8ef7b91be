#include "audio/RealFFT.h"

#include <cassert>
#include <cmath>

void RealFFT::prepare (int newSize)
{
    assert (newSize >= 4 && (newSize & (newSize - 1)) == 0);

    size = newSize;
    half = size / 2;

    bitReversed.resize ((size_t) half);
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    for (int m = 0; m < half; ++m)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((m >> b) & 1) << (bits - 1 - b);
        bitReversed[(size_t) m] = reversed;
    }

    // Twiddles are worked out in double so that the table carries no error beyond its final rounding.
    const auto pi = 3.14159265358979323846;
    stageCos.assign ((size_t) half, 1.0f);
    stageSin.assign ((size_t) half, 0.0f);
    for (int h = 1; h < half; h *= 2)
    {
        for (int j = 0; j < h; ++j)
        {
            stageCos[(size_t) (h + j)] = (float) std::cos (pi * j / h);
            stageSin[(size_t) (h + j)] = (float) -std::sin (pi * j / h);
        }
    }

    splitCos.resize ((size_t) half);
    splitSin.resize ((size_t) half);
    for (int k = 0; k < half; ++k)
    {
        splitCos[(size_t) k] = (float) std::cos (2.0 * pi * k / size);
        splitSin[(size_t) k] = (float) -std::sin (2.0 * pi * k / size);
    }

    workReal.assign ((size_t) half, 0.0f);
    workImag.assign ((size_t) half, 0.0f);
}

void RealFFT::forward (const float* input, std::complex<float>* spectrum) noexcept
{
    auto* re = workReal.data();
    auto* im = workImag.data();
    for (int m = 0; m < half; ++m)
    {
        const auto to = bitReversed[(size_t) m];
        re[to] = input[2 * m];
        im[to] = input[2 * m + 1];
    }

    transformHalfSize();

    // With Z the transform of z[m] = x[2m] + i x[2m+1], the even samples' spectrum is E = (Z[k] + conj Z[M-k]) / 2,
    // the odd samples' O = (Z[k] - conj Z[M-k]) / 2i, and X[k] = E + e^(-2 pi i k / N) O.
    spectrum[0] = {re[0] + im[0], 0.0f};
    spectrum[half] = {re[0] - im[0], 0.0f};

    for (int k = 1; k < half; ++k)
    {
        const auto zr = re[k], zi = im[k];
        const auto cr = re[half - k], ci = -im[half - k];

        const auto er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const auto orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);

        const auto wr = splitCos[(size_t) k], wi = splitSin[(size_t) k];
        spectrum[k] = {er + orr * wr - oi * wi, ei + orr * wi + oi * wr};
    }
}

void RealFFT::inverse (const std::complex<float>* spectrum, float* output) noexcept
{
    auto* re = workReal.data();
    auto* im = workImag.data();

    // The forward split run backwards: E = (X[k] + conj X[M-k]) / 2, O = (X[k] - conj X[M-k]) e^(2 pi i k / N) / 2,
    // Z = E + i O. The inverse of Z is the conjugate of the forward transform of conj Z, divided by M, so conj Z is
    // what goes in, already in bit-reversed order.
    {
        const auto dc = spectrum[0].real(), top = spectrum[half].real();
        re[0] = 0.5f * (dc + top);
        im[0] = -0.5f * (dc - top);
    }

    for (int k = 1; k < half; ++k)
    {
        const auto xr = spectrum[k].real(), xi = spectrum[k].imag();
        const auto cr = spectrum[half - k].real(), ci = -spectrum[half - k].imag();

        const auto er = 0.5f * (xr + cr), ei = 0.5f * (xi + ci);
        const auto dr = 0.5f * (xr - cr), di = 0.5f * (xi - ci);

        const auto wr = splitCos[(size_t) k], wi = -splitSin[(size_t) k];
        const auto orr = dr * wr - di * wi, oi = dr * wi + di * wr;

        const auto to = bitReversed[(size_t) k];
        re[to] = er - oi;
        im[to] = -(ei + orr);
    }

    transformHalfSize();

    const auto scale = 1.0f / (float) half;
    for (int m = 0; m < half; ++m)
    {
        output[2 * m] = re[m] * scale;
        output[2 * m + 1] = -im[m] * scale;
    }
}

void RealFFT::transformHalfSize() noexcept
{
    // Decimation in time on bit-reversed input. The first two passes have trivial twiddles (1 and -i), so they run
    // together as one radix-4 pass; every later pass walks contiguous runs that the compiler vectorises.
    float* __restrict re = workReal.data();
    float* __restrict im = workImag.data();

    int span = 1;
    if (half >= 4)
    {
        for (int base = 0; base < half; base += 4)
        {
            const auto a0r = re[base] + re[base + 1], a0i = im[base] + im[base + 1];
            const auto a1r = re[base] - re[base + 1], a1i = im[base] - im[base + 1];
            const auto a2r = re[base + 2] + re[base + 3], a2i = im[base + 2] + im[base + 3];
            const auto a3r = re[base + 2] - re[base + 3], a3i = im[base + 2] - im[base + 3];

            re[base] = a0r + a2r;
            im[base] = a0i + a2i;
            re[base + 2] = a0r - a2r;
            im[base + 2] = a0i - a2i;
            // a3 times -i is (a3i, -a3r).
            re[base + 1] = a1r + a3i;
            im[base + 1] = a1i - a3r;
            re[base + 3] = a1r - a3i;
            im[base + 3] = a1i + a3r;
        }
        span = 4;
    }

    for (; span < half; span *= 2)
    {
        const float* __restrict wr = stageCos.data() + span;
        const float* __restrict wi = stageSin.data() + span;

        for (int base = 0; base < half; base += 2 * span)
        {
            float* __restrict ar = re + base;
            float* __restrict ai = im + base;
            float* __restrict br = re + base + span;
            float* __restrict bi = im + base + span;

            for (int j = 0; j < span; ++j)
            {
                const auto tr = br[j] * wr[j] - bi[j] * wi[j];
                const auto ti = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
}
