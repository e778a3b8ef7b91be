/*
 * Checks how the scheduler sorts nodes 0 to n - 1 into layers, with a node placed after the nodes
 * it depends on. Dependencies are added first, rebuild turns them into layers and reports whether
 * it could, and layersOf copies the layers out for comparison. The tests also cover refused
 * graphs, edges that change nothing, and reuse of stored dependencies.
 */
#include <gtest/gtest.h>

#include "core/RenderScheduler.h"

#include <utility>

namespace
{
using Layers = std::vector<std::vector<int>>;

Layers layersOf (const RenderScheduler& scheduler)
{
    Layers result;
    for (int i = 0; i < scheduler.getNumLayers(); ++i)
        result.push_back (scheduler.getLayer (i));
    return result;
}
} // namespace

TEST (RenderScheduler, LayersFollowDependenciesOrRefuseCycles)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> dependsOn; // {node, dependsOn}
        int n;
        bool ok;
        Layers expected;
    };

    // In the third case {3, 0} was added before {1, 0}, so the middle layer reads {3, 1} and is
    // not sorted by number. A refused graph falls back to one layer of all nodes in index order,
    // hence {0, 1, 2} in both failing cases.
    const Case cases[] = {
        {"independent", {}, 4, true, {{0, 1, 2, 3}}},
        {"diamond tail", {{2, 0}, {2, 1}, {3, 2}}, 4, true, {{0, 1}, {2}, {3}}},
        {"dependents in the order they were added", {{3, 0}, {1, 0}, {2, 1}}, 4, true, {{0}, {3, 1}, {2}}},
        {"cycle", {{1, 0}, {0, 1}}, 3, false, {{0, 1, 2}}},
        {"dependency outside the range", {{0, 7}}, 3, false, {{0, 1, 2}}},
        {"no jobs", {}, 0, true, {}},
    };

    for (const auto& c : cases)
    {
        RenderScheduler scheduler;
        for (const auto& [node, dependsOn] : c.dependsOn)
            scheduler.addDependency (node, dependsOn);

        EXPECT_EQ (scheduler.rebuild (c.n), c.ok) << c.name;
        EXPECT_EQ (scheduler.hasCycle(), !c.ok) << c.name;
        EXPECT_EQ (layersOf (scheduler), c.expected) << c.name;
    }
}

TEST (RenderScheduler, SelfAndRepeatedDependenciesChangeNothingAndRemovalForgets)
{
    RenderScheduler scheduler;
    // A self-edge, if kept, would count as a cycle and fail the rebuild. The edge added twice must
    // go with one removal, or 1 would land in a later layer than 0.
    scheduler.addDependency (5, 5);
    scheduler.addDependency (1, 0);
    scheduler.addDependency (1, 0);
    scheduler.removeDependency (1, 0);
    scheduler.removeDependency (3, 2); // never added

    EXPECT_TRUE (scheduler.rebuild (6));
    EXPECT_EQ (layersOf (scheduler), (Layers{{0, 1, 2, 3, 4, 5}}));
}

TEST (RenderScheduler, DependenciesPersistAcrossRebuildsUntilCleared)
{
    RenderScheduler scheduler;
    scheduler.addDependency (0, 1);
    EXPECT_TRUE (scheduler.rebuild (2));
    EXPECT_EQ (layersOf (scheduler), (Layers{{1}, {0}}));
    EXPECT_TRUE (scheduler.rebuild (2));
    EXPECT_EQ (layersOf (scheduler), (Layers{{1}, {0}}));

    scheduler.clear();
    EXPECT_EQ (scheduler.getNumLayers(), 0);
    EXPECT_TRUE (scheduler.rebuild (2));
    EXPECT_EQ (layersOf (scheduler), (Layers{{0, 1}}));
}

TEST (RenderScheduler, LayerIndicesOutsideTheLayersGiveAnEmptyLayer)
{
    RenderScheduler scheduler;
    // Two independent nodes share one layer, so index 1 is the first past the end.
    scheduler.rebuild (2);
    EXPECT_TRUE (scheduler.getLayer (-1).empty());
    EXPECT_TRUE (scheduler.getLayer (1).empty());
    EXPECT_EQ (scheduler.getLayer (0).size(), 2u);
}
