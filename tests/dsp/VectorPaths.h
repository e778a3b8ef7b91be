#pragma once

#include "audio/dsp/WideVectors.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

/** A fixture that runs each of its tests on both vector paths: the narrow one, then the wide one where the CPU has
    it (elsewhere the second run takes the narrow path again). A test file derives a fixture of its own from it,
    so that its instantiation names only its own tests. */
class OnEachVectorPath : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override { WideVectors::forceNarrow (!GetParam()); }
    void TearDown() override { WideVectors::forceNarrow (false); }
};

inline std::string vectorPathName (const testing::TestParamInfo<bool>& info) { return info.param ? "wide" : "narrow"; }

/** What `render` gives on the narrow path and on the wide one, in that order. */
template <typename Render>
auto renderOnEachPath (Render render)
{
    WideVectors::forceNarrow (true);
    auto narrow = render();
    WideVectors::forceNarrow (false);
    auto wide = render();
    return std::pair{std::move (narrow), std::move (wide)};
}

#define SKIP_WITHOUT_WIDE_VECTORS()                                                                                    \
    if (!WideVectors::isAvailable())                                                                                   \
    GTEST_SKIP() << "this CPU has no AVX2: only the narrow path runs here"
