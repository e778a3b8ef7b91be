#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** The single-producer, single-consumer float queue by which the audio thread hands samples and levels to
    displays without a lock. Capacity is fixed by `setTotalSize` before either side runs; a write into a full
    queue drops what does not fit, so the writer never waits. Reference-counted so that the writing processor
    and the reading view can both hold it.

    Readers may use `fifo` directly (`getNumReady`, `finishedRead`); the thread that does so is the reader.
*/
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    LockFreeQueue();
    ~LockFreeQueue() override;

    /** Sets the capacity to n values (at most n - 1 wait), empties the queue and zeroes the ring. Allocates:
        call only while neither side runs. */
    void setTotalSize (int n);

    /** Producer: appends the newest min(n, capacity - 1) values that fit; the rest are dropped. */
    void writeTo (const float* src, int n);

    /** Producer: appends one value when there is room, else drops it. */
    void writeSample (float value);

    /** Consumer: removes up to n of the oldest values into dst; dst beyond what was waiting is untouched. */
    void readFrom (float* dst, int n);

    /** Consumer: moves every waiting value (the newest target->size() at most) into the circular target from
        index on, wrapping at its end, and returns how many it moved. */
    int readToArray (juce::Array<float>* target, int index);

    std::unique_ptr<juce::AbstractFifo> fifo;
    juce::Array<float> buffer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
