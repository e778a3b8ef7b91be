/*
 * Checks that objects offered on one side reach get() only after takeOver(), and that replaced
 * ones are freed by collect(), a later offer or destruction. The first two tests run on one thread
 * and count live objects to pin down when each is freed. The last one runs an offering, a swapping
 * and a reading thread together and looks for corrupted contents.
 */
#include "core/AudioHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Keeps the shared counter equal to the number of existing instances, so a test can see exactly
// when one is destroyed. The counter is held by reference and must outlive them.
struct Counted
{
    explicit Counted (int v, std::atomic<int>& live)
        : value (v)
        , liveCount (live)
    {
        ++liveCount;
    }
    ~Counted() { --liveCount; }

    int value;
    std::atomic<int>& liveCount;
};
} // namespace

TEST (AudioHandOver, TheAudioSideAdoptsAnOfferAtItsNextTakeOverAndLetsGoOfTheOldOne)
{
    std::atomic<int> live{0};
    {
        AudioHandOver<Counted> handOver;
        EXPECT_EQ (handOver.get(), nullptr);
        EXPECT_FALSE (handOver.takeOver());

        handOver.offer (std::make_unique<Counted> (1, live));
        EXPECT_EQ (handOver.get(), nullptr);
        EXPECT_TRUE (handOver.takeOver());
        EXPECT_EQ (handOver.get()->value, 1);
        EXPECT_FALSE (handOver.takeOver());

        handOver.offer (std::make_unique<Counted> (2, live));
        EXPECT_EQ (handOver.get()->value, 1);
        EXPECT_TRUE (handOver.takeOver());
        EXPECT_EQ (handOver.get()->value, 2);
        EXPECT_EQ (live.load(), 2) << "the let-go object waits for another thread to free it";

        handOver.collect();
        EXPECT_EQ (live.load(), 1);
    }
    // Leaving the inner scope destroys the hand-over, which must free object 2, still current at
    // that point.
    EXPECT_EQ (live.load(), 0);
}

TEST (AudioHandOver, ALaterOfferReplacesOneNotYetTakenAndNothingIsTakenWhileTheOldOneWaits)
{
    std::atomic<int> live{0};
    AudioHandOver<Counted> handOver;
    handOver.offer (std::make_unique<Counted> (1, live));
    handOver.offer (std::make_unique<Counted> (2, live));
    // Object 1 was never taken, so the second offer destroys it at once.
    EXPECT_EQ (live.load(), 1);
    ASSERT_TRUE (handOver.takeOver());
    EXPECT_EQ (handOver.get()->value, 2);

    handOver.offer (std::make_unique<Counted> (3, live));
    ASSERT_TRUE (handOver.takeOver());

    // Object 2 waits to be freed; the offer of 4 frees it first, and 4 is taken at the next block.
    EXPECT_EQ (live.load(), 2);
    handOver.offer (std::make_unique<Counted> (4, live));
    // Still two: object 2 is gone, 3 is current and 4 is pending.
    EXPECT_EQ (live.load(), 2);
    EXPECT_TRUE (handOver.takeOver());
    EXPECT_EQ (handOver.get()->value, 4);
}

TEST (AudioHandOver, AReaderHoldingTheLockNeverSeesItsObjectFreedWhileTheAudioSideSwapsAndAnotherThreadOffers)
{
    struct Ring
    {
        // Each element stores the length, so Ring (16) holds sixteen 16s and a reader can verify
        // it without outside data.
        explicit Ring (int n)
            : samples ((size_t) n, n)
        {
        }
        std::vector<int> samples;
    };

    AudioHandOver<Ring> handOver;
    handOver.offer (std::make_unique<Ring> (16));
    // Adopted before the threads start, because the reader dereferences its pointer without a null
    // check.
    handOver.takeOver();

    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};

    std::thread audio (
        [&]
        {
            while (!done.load())
                if (handOver.takeOver())
                    std::this_thread::yield();
        });

    std::thread reader (
        [&]
        {
            for (int pass = 0; pass < 2000; ++pass)
            {
                const juce::ScopedLock sl (handOver.getReaderLock());
                const auto* ring = handOver.getForReader();
                for (auto v : ring->samples)
                    if (v != (int) ring->samples.size())
                        ++badReads;
            }
        });

    for (int i = 0; i < 2000; ++i)
        handOver.offer (std::make_unique<Ring> (16 + i % 64));

    // The reader finishes first, so the swapping loop keeps running throughout its passes.
    reader.join();
    done = true;
    audio.join();
    handOver.collect();

    EXPECT_EQ (badReads.load(), 0);
}
