/*
 * Exercises a float ring queue by filling it through writeTo or writeSample and emptying it
 * through readFrom or readToArray. Fill levels come from the public fifo member and stored samples
 * from the public buffer, so the tests see both counters and contents. Many cases shrink the ring
 * with setTotalSize first, because a few values are then enough to fill or wrap it. The final case
 * runs one writing thread against one reading thread and checks that values arrive complete and in
 * order.
 */
#include <gtest/gtest.h>

#include "effects/dsp/LockFreeQueue.h"

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
// Consecutive values make a lost, repeated or swapped sample show up as a mismatch. n must not be
// negative, since it is cast to size_t.
std::vector<float> ramp (int n, float first = 0.0f)
{
    std::vector<float> v ((size_t) n);
    std::iota (v.begin(), v.end(), first);
    return v;
}

// Takes the ready count first and sizes the result to it, so the vector holds just what was
// waiting. The read consumes those samples.
std::vector<float> drain (LockFreeQueue& queue)
{
    std::vector<float> out ((size_t) queue.fifo->getNumReady());
    queue.readFrom (out.data(), (int) out.size());
    return out;
}
} // namespace

TEST (LockFreeQueue, ANewQueueIsEmptyWithAThousandZeros)
{
    LockFreeQueue queue;
    EXPECT_EQ (queue.fifo->getNumReady(), 0);
    EXPECT_EQ (queue.fifo->getTotalSize(), 1000);
    ASSERT_EQ (queue.buffer.size(), 1000);
    for (auto v : queue.buffer)
        EXPECT_EQ (v, 0.0f);
}

TEST (LockFreeQueue, AWriteOfAtLeastTheCapacityKeepsTheNewestValues)
{
    // A ring of 8 holds 7 values, so each of these writes is too long. With 8 values only the 0 is
    // dropped and 1 to 7 remain; with 50 the queue ends up with 43 to 49.
    for (const int n : {8, 9, 50})
    {
        LockFreeQueue queue;
        queue.setTotalSize (8);
        const auto input = ramp (n);
        queue.writeTo (input.data(), n);

        EXPECT_EQ (queue.fifo->getNumReady(), 7) << n;
        EXPECT_EQ (drain (queue), std::vector<float> (input.end() - 7, input.end())) << n;
    }
}

TEST (LockFreeQueue, AFullQueueKeepsItsOldValuesAndTakesNothingNew)
{
    LockFreeQueue queue;
    queue.setTotalSize (8);
    const auto first = ramp (7, 1.0f);
    queue.writeTo (first.data(), 7);

    // Three values are fewer than the capacity, so the rule for oversized writes does not apply
    // and the seven stored values must survive.
    const auto more = ramp (3, 100.0f);
    queue.writeTo (more.data(), 3);
    queue.writeSample (500.0f);

    EXPECT_EQ (queue.fifo->getNumReady(), 7);
    EXPECT_EQ (drain (queue), first);
}

TEST (LockFreeQueue, AWriteLargerThanTheFreeSpaceStoresTheFirstThatFit)
{
    LockFreeQueue queue;
    queue.setTotalSize (8);
    const auto first = ramp (4, 1.0f);
    queue.writeTo (first.data(), 4);

    // Four of the seven usable slots are taken, so 10, 11 and 12 fit and 13, 14 and 15 are
    // dropped.
    const auto more = ramp (6, 10.0f);
    queue.writeTo (more.data(), 6);

    EXPECT_EQ (drain (queue), (std::vector<float>{1, 2, 3, 4, 10, 11, 12}));
}

TEST (LockFreeQueue, WritesAndReadsWrapAroundTheRing)
{
    LockFreeQueue queue;
    queue.setTotalSize (5);
    std::vector<float> expected;
    float next = 0.0f;

    // Each round moves the start three slots round a ring of five: 0, 3, 1, 4, 2. A block starting
    // at slot 3 fills slots 3, 4 and 0, so it is split across the end.
    for (int round = 0; round < 10; ++round)
    {
        const auto block = ramp (3, next);
        next += 3.0f;
        queue.writeTo (block.data(), 3);
        EXPECT_EQ (drain (queue), block) << round;
    }
}

TEST (LockFreeQueue, WriteSampleAppendsWhileThereIsRoom)
{
    LockFreeQueue queue;
    queue.setTotalSize (3);
    queue.writeSample (1.0f);
    queue.writeSample (2.0f);
    // A ring of 3 holds two values, so this one is dropped.
    queue.writeSample (3.0f);

    EXPECT_EQ (drain (queue), (std::vector<float>{1, 2}));
}

TEST (LockFreeQueue, ReadFromCopiesOnlyWhatIsWaiting)
{
    LockFreeQueue queue;
    const auto input = ramp (3, 1.0f);
    queue.writeTo (input.data(), 3);

    // The -1 filler shows which slots the read left alone.
    std::vector<float> out (6, -1.0f);
    queue.readFrom (out.data(), 6);
    EXPECT_EQ (out, (std::vector<float>{1, 2, 3, -1, -1, -1}));
    EXPECT_EQ (queue.fifo->getNumReady(), 0);

    queue.readFrom (out.data(), 0);
    queue.readFrom (out.data(), -4);
    EXPECT_EQ (out[0], 1.0f);
}

TEST (LockFreeQueue, ReadToArrayKeepsTheNewestAndWraps)
{
    // waiting is the number of queued samples, length the size of the target, index the first slot
    // to fill and returned the number of samples copied.
    struct Case
    {
        int waiting, length, index;
        std::vector<float> expected;
        int returned;
    };

    const std::vector<Case> cases{
        {3, 5, 0, {0, 1, 2, -1, -1}, 3},
        {7, 5, 0, {2, 3, 4, 5, 6}, 5},  // the two oldest are discarded
        {4, 5, 3, {2, 3, -1, 0, 1}, 4}, // wraps from the end of the target to its start
        {0, 5, 2, {-1, -1, -1, -1, -1}, 0},
    };

    for (const auto& c : cases)
    {
        LockFreeQueue queue;
        queue.setTotalSize (16);
        const auto input = ramp (c.waiting);
        queue.writeTo (input.data(), c.waiting);

        juce::Array<float> target;
        target.insertMultiple (0, -1.0f, c.length);

        EXPECT_EQ (queue.readToArray (&target, c.index), c.returned) << c.waiting << " " << c.index;
        EXPECT_EQ (std::vector<float> (target.begin(), target.end()), c.expected) << c.waiting << " " << c.index;
        // Samples skipped as too old are consumed as well: with seven waiting and five copied,
        // nothing is left.
        EXPECT_EQ (queue.fifo->getNumReady(), 0);
    }
}

TEST (LockFreeQueue, ReadToArrayRefusesAnIndexOutsideTheTarget)
{
    // The indices lie before the start, in an empty target, one past the end and far past it.
    for (const auto& [length, index] : {std::pair{5, -1}, {0, 0}, {5, 5}, {5, 12}})
    {
        LockFreeQueue queue;
        const auto input = ramp (3);
        queue.writeTo (input.data(), 3);

        juce::Array<float> target;
        target.insertMultiple (0, -1.0f, length);

        EXPECT_EQ (queue.readToArray (&target, index), 0) << length << " " << index;
        // A refused read must not consume anything, so the samples stay available for a later
        // call.
        EXPECT_EQ (queue.fifo->getNumReady(), 3) << length << " " << index;
        for (auto v : target)
            EXPECT_EQ (v, -1.0f);
    }
}

TEST (LockFreeQueue, SetTotalSizeEmptiesAndZeroes)
{
    LockFreeQueue queue;
    const auto input = ramp (10, 1.0f);
    queue.writeTo (input.data(), 10);

    queue.setTotalSize (256);
    EXPECT_EQ (queue.fifo->getNumReady(), 0);
    EXPECT_EQ (queue.fifo->getTotalSize(), 256);
    ASSERT_EQ (queue.buffer.size(), 256);
    for (auto v : queue.buffer)
        EXPECT_EQ (v, 0.0f);
}

TEST (LockFreeQueue, OneWriterAndOneReaderSeeEveryValueInOrder)
{
    LockFreeQueue queue;
    queue.setTotalSize (64);
    // Floats hold every integer up to 2^24 exactly, so each value in this range can be compared
    // with ==.
    constexpr int total = 200000;
    std::atomic<bool> done{false};

    std::thread writer (
        [&]
        {
            int sent = 0;
            while (sent < total)
            {
                // writeSample drops its value when the queue is full, so space is checked first.
                // Only this thread uses up space, so the room found here cannot vanish before the
                // write.
                if (queue.fifo->getFreeSpace() > 0)
                    queue.writeSample ((float) sent++);
                else
                    std::this_thread::yield();
            }
            done = true;
        });

    int received = 0;
    bool inOrder = true;
    float block[16];
    while (received < total)
    {
        // Only this thread removes samples, so the count can only grow before the read. The cap of
        // 16 matches the size of block.
        const auto ready = std::min (16, queue.fifo->getNumReady());
        if (ready == 0)
        {
            std::this_thread::yield();
            continue;
        }

        queue.readFrom (block, ready);
        for (int i = 0; i < ready; ++i)
            inOrder = inOrder && block[i] == (float) received++;
    }

    // The loop can end once the last value arrives, before the writer has set done, so the join
    // has to come before the check.
    writer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_TRUE (done);
}
