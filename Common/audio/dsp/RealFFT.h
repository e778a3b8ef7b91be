#pragma once

#include "audio/dsp/WideVectors.h"

#include <complex>
#include <vector>

/** Forward and inverse discrete Fourier transform of a real signal of power-of-two size N >= 4.

    A real signal of N samples is packed as N/2 complex samples (even samples real, odd samples imaginary), sent
    through one complex transform of N/2 points, and split into the real signal's spectrum; the inverse merges and
    runs the same way back. That costs about half a complex transform of N points, which is what a general FFT
    spends on a real signal.

    The spectrum is the N/2 + 1 bins from DC up to half the size. The forward transform is unscaled,
    X[k] = sum over n of x[n] e^(-2 pi i k n / N); the inverse scales by 1 / N, so inverse (forward (x)) gives x
    back. The inverse reads only the real parts of the DC and half-size bins, the only parts a real signal has there.

    prepare() allocates; the transforms allocate nothing, take no lock, and may run on the audio thread. One
    instance must not run two transforms at once (they share a work buffer). */
class RealFFT
{
public:
    /** Message thread. `size` must be a power of two of at least 4. Allocates. */
    void prepare (int size);

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    /** Reads getSize() samples from `input` and writes getNumBins() bins to `spectrum`. */
    void forward (const float* input, std::complex<float>* spectrum) noexcept;

    /** Reads getNumBins() bins from `spectrum` and writes getSize() samples to `output`. */
    void inverse (const std::complex<float>* spectrum, float* output) noexcept;

private:
    // One body each, forced inline into a wrapper built for the wide vector target and into the plain calls above
    // (see WideVectors.h); defined and used in the source file alone.
    template <bool wide>
    CANTREL_ALWAYS_INLINE void forwardWith (const float* input, std::complex<float>* spectrum) noexcept;
    template <bool wide>
    CANTREL_ALWAYS_INLINE void inverseWith (const std::complex<float>* spectrum, float* output) noexcept;
    void forwardWide (const float* input, std::complex<float>* spectrum) noexcept;
    void inverseWide (const std::complex<float>* spectrum, float* output) noexcept;

    void reorder() noexcept;
    void transformHalfSize() noexcept;

    int size = 0;
    int half = 0;

    // A decimation-in-time transform reads its input in bit-reversed order; these pairs swap it there in place.
    std::vector<int> swapFrom, swapTo;

    // Each pass's twiddles, in the order the passes run: a radix-4 pass of span s holds the real then imaginary
    // parts of W^j, W^2j, W^3j for j < s (W = e^(-2 pi i / 4s)), a closing radix-2 pass those of e^(-i pi j / s).
    std::vector<float> passTwiddles;
    std::vector<float> splitCos, splitSin; // e^(-2 pi i k / N) for k < N/2
    std::vector<float> workReal, workImag; // the half-size complex signal, kept apart so butterflies vectorise
    std::vector<float> binReal, binImag;   // the inverse's bins, kept apart the same way
};
