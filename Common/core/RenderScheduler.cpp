/*
 * Sorts numbered jobs into layers by counting, for each job, the dependencies that are not placed
 * yet. The same pairs are kept from both ends: dependencies gives a job its starting count, and
 * dependents tells which counts to lower once a job is placed. Adding or removing a pair leaves
 * the layers as they were until rebuild runs again.
 */
#include "core/RenderScheduler.h"

#include <algorithm>
#include <deque>

namespace
{
void addOnce (std::vector<int>& list, int value)
{
    if (std::find (list.begin(), list.end(), value) == list.end())
        list.push_back (value);
}

void removeAll (std::unordered_map<int, std::vector<int>>& map, int key, int value)
{
    auto found = map.find (key);
    if (found == map.end())
        return;

    auto& list = found->second;
    list.erase (std::remove (list.begin(), list.end(), value), list.end());
    if (list.empty())
        map.erase (found);
}
} // namespace

void RenderScheduler::addDependency (int node, int dependsOn)
{
    if (node == dependsOn)
        return;

    // Both maps must hold a pair exactly once: a repeat in only one of them would make the counts
    // in rebuild wrong.
    addOnce (dependencies[node], dependsOn);
    addOnce (dependents[dependsOn], node);
}

void RenderScheduler::removeDependency (int node, int dependsOn)
{
    removeAll (dependencies, node, dependsOn);
    removeAll (dependents, dependsOn, node);
}

void RenderScheduler::clear()
{
    dependencies.clear();
    dependents.clear();
    layers.clear();
    cycleFound = false;
    numNodes = 0;
}

bool RenderScheduler::rebuild (int n)
{
    // Kahn's topological sort, one layer per wave of jobs whose dependencies are all placed.
    layers.clear();
    numNodes = n;

    if (n <= 0)
    {
        cycleFound = false;
        return true;
    }

    std::vector<int> remaining ((size_t) n, 0);
    std::vector<bool> queued ((size_t) n, false);
    std::deque<int> queue;

    for (int i = 0; i < n; ++i)
    {
        auto found = dependencies.find (i);
        remaining[(size_t) i] = found != dependencies.end() ? (int) found->second.size() : 0;
        if (remaining[(size_t) i] == 0)
        {
            queue.push_back (i);
            queued[(size_t) i] = true;
        }
    }

    int placed = 0;
    while (!queue.empty())
    {
        // Taken before the loop, which pushes freed jobs onto the same queue; those belong to the
        // next layer. With 1 and 2 depending on 0, and 3 on both, the layers are {0}, {1, 2}, {3}.
        const auto size = queue.size();
        std::vector<int> layer;
        layer.reserve (size);
        placed += (int) size;

        for (size_t k = 0; k < size; ++k)
        {
            const auto done = queue.front();
            queue.pop_front();
            layer.push_back (done);

            auto found = dependents.find (done);
            if (found == dependents.end())
                continue;

            for (const auto x : found->second)
            {
                // A pair may name a job outside this rebuild's count, which has no entry in
                // remaining.
                if (x < 0 || x >= n)
                    continue;
                if (--remaining[(size_t) x] == 0 && !queued[(size_t) x])
                {
                    queue.push_back (x);
                    queued[(size_t) x] = true;
                }
            }
        }

        layers.push_back (std::move (layer));
    }

    // A job in a cycle, behind one, or waiting for an outside job never counts down to zero. With
    // n = 2 and job 1 depending on job 5, only job 0 is placed, so placed is 1.
    cycleFound = placed != n;
    if (!cycleFound)
        return true;

    // A client that ignores the result still sees every job exactly once.
    std::vector<int> everyJob ((size_t) n);
    for (int i = 0; i < n; ++i)
        everyJob[(size_t) i] = i;
    layers.assign (1, std::move (everyJob));
    return false;
}

const std::vector<int>& RenderScheduler::getLayer (int index) const
{
    static const std::vector<int> empty;
    return index >= 0 && index < (int) layers.size() ? layers[(size_t) index] : empty;
}
