#pragma once

#include <cstddef>
#include <vector>

/** Forward and inverse complex discrete Fourier transform of power-of-two size N >= 16, in place on separate
    arrays of real and imaginary parts, with the spectrum in a scrambled order of its own.

    A product of spectra does not care in which order its bins lie, so the transform leaves out the reordering
    a natural order costs: the forward transform decimates in frequency and leaves its bins where its passes put
    them (a digit-reversed order), and the inverse runs the same passes backwards from there. Spectra of two
    signals taken by one instance multiply bin by bin as in natural order, and inverse (forward (x)) is N x: the
    inverse does not scale. Nothing else should read the bins by index.

    The transforms run as a fixed number of passes, each a pass over the whole signal, which callers may spread
    over time: forwardPass (0 .. n-1) is forward(), inversePass (0 .. n-1) is inverse().

    prepare() allocates; the transforms allocate nothing, take no lock, keep no state and may run on the audio
    thread, on any number of signals at once. */
class ScrambledFFT
{
public:
    /** Not the audio thread. `size` must be a power of two of at least 16. Allocates. */
    void prepare (int size);

    int getSize() const noexcept { return size; }
    int getNumPasses() const noexcept { return (int) passes.size(); }

    void forward (float* re, float* im) const noexcept;
    void inverse (float* re, float* im) const noexcept;

    void forwardPass (float* re, float* im, int pass) const noexcept;
    void inversePass (float* re, float* im, int pass) const noexcept;

private:
    struct Pass
    {
        int span = 0;        // the distance between the points one butterfly joins
        int radix = 4;       // 4, or 2 for the one pass an odd number of halvings leaves
        size_t twiddles = 0; // where its twiddles start: radix 4 the real and imaginary parts of W^j, W^2j, W^3j
                             // (W = e^(-2 pi i / 4 span)) for j < span, radix 2 those of e^(-i pi j / span)
    };

    int size = 0;
    std::vector<Pass> passes;
    std::vector<float> twiddles;
};
