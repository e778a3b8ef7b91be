#pragma once

#include "generators/dsp/WavetableGrid.h"

#include <algorithm>
#include <memory>

namespace generators_test
{
/** A one-value-per-row grid: every sample of level L, row r holds 100 L + r, so the row and level a read (or
    a blend of reads) took can be read back from its value. */
inline std::shared_ptr<WavetableGrid> markedGrid (int rows)
{
    auto grid = std::make_shared<WavetableGrid>();
    grid->allocate (rows, 2048);
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
        for (int r = 0; r < rows; ++r)
            std::fill (grid->getRow (level, r), grid->getRow (level, r) + 2048, (float) (100 * level + r));
    grid->ready = true;
    return grid;
}
} // namespace generators_test
