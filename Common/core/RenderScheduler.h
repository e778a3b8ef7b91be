#pragma once

#include <unordered_map>
#include <vector>

/** Orders jobs 0 .. n-1 into layers so that every job comes after the jobs it depends on; jobs of one
    layer are independent and may run in any order or at once. A plain value class: no threads, no
    locks, no knowledge of what the jobs are. Declare dependencies, rebuild for a job count, then walk
    the layers in order. */
class RenderScheduler
{
public:
    /** Records that `node` runs after `dependsOn`; a self-dependency or a repeated pair changes nothing. */
    void addDependency (int node, int dependsOn);

    /** Forgets the pair (every occurrence); a pair never added changes nothing. */
    void removeDependency (int node, int dependsOn);

    /** Forgets every dependency and the layers. */
    void clear();

    /** Recomputes the layers for `numNodes` jobs. False when a cycle, or a dependency on a job outside
        0 .. numNodes-1, left jobs unplaced: the layers are then one layer of every job in id order. */
    bool rebuild (int numNodes);

    /** The layer at `index`, or an empty layer for an index outside the layers. */
    const std::vector<int>& getLayer (int index) const;

    int getNumLayers() const noexcept { return (int) layers.size(); }
    bool hasCycle() const noexcept { return cycleFound; }

private:
    std::unordered_map<int, std::vector<int>> dependencies;
    std::unordered_map<int, std::vector<int>> dependents;
    std::vector<std::vector<int>> layers;
    bool cycleFound = false;
    int numNodes = 0;
};
