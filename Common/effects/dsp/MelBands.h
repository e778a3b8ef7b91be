#pragma once

#include <complex>

/** Triangular mel-band magnitudes of a spectrum: band i is centred on toHz (i / bands); its triangle falls
    to 0 at the neighbouring centres (mirrored at both ends) and is not normalised by its width. A band with
    no bin inside repeats the band before it (0 for the first) and leaves its phase unwritten.

    spectrum holds spectrumLength complex bins of a real transform; the bins below spectrumLength / 2 are the
    ones up to the Nyquist frequency of sampleRate. With phases, each band's phase is the angle of the
    weighted sum of its complex bins. With logScale, out holds log10 of each magnitude (at least -10).
    Never allocates; any thread. */
void melBandMagnitudes (const std::complex<float>* spectrum, int spectrumLength, float* out, int bands,
                        float sampleRate, float* phases, bool logScale, float (*toHz) (float normalised));
