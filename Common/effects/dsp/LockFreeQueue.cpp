/*
 * Passes floats from one writing thread to one reading thread through a ring. The fifo hands out
 * index ranges and tracks what is waiting, while the buffer holds the values, so both must keep
 * the same size. Each side asks for a range, copies, and only then reports it finished, which is
 * what makes the values or the freed slots visible to the other side.
 */
#include "effects/dsp/LockFreeQueue.h"

namespace
{
constexpr int defaultCapacity = 1000;
}

LockFreeQueue::LockFreeQueue()
    : fifo (std::make_unique<juce::AbstractFifo> (defaultCapacity))
{
    setTotalSize (defaultCapacity);
}

LockFreeQueue::~LockFreeQueue() = default;

void LockFreeQueue::setTotalSize (int n)
{
    // AbstractFifo needs at least one slot; such a queue simply never holds a value.
    n = juce::jmax (1, n);
    fifo->setTotalSize (n);
    buffer.resize (n);
    buffer.fill (0.0f);
}

void LockFreeQueue::writeTo (const float* src, int n)
{
    if (n <= 0)
        return;

    const auto capacity = fifo->getTotalSize();

    // AbstractFifo keeps one slot free to tell full from empty. With capacity 8 and n 10, src
    // moves on by 3 and the last 7 values remain.
    if (n >= capacity)
    {
        // Only the newest values can ever fit; the oldest are skipped.
        src += n - (capacity - 1);
        n = capacity - 1;
    }

    int start1, size1, start2, size2;
    // The sizes are trimmed to the free space, and the second range is used only when the write
    // wraps past the ring's end.
    fifo->prepareToWrite (n, start1, size1, start2, size2);

    auto* ring = buffer.getRawDataPointer();

    if (size1 > 0)
        juce::FloatVectorOperations::copy (ring + start1, src, size1);

    if (size2 > 0)
        juce::FloatVectorOperations::copy (ring + start2, src + size1, size2);

    fifo->finishedWrite (size1 + size2);
}

void LockFreeQueue::writeSample (float value)
{
    int start1, size1, start2, size2;
    fifo->prepareToWrite (1, start1, size1, start2, size2);

    if (size1 == 1)
    {
        buffer.getRawDataPointer()[start1] = value;
        fifo->finishedWrite (1);
    }
}

void LockFreeQueue::readFrom (float* dst, int n)
{
    if (n <= 0)
        return;

    int start1, size1, start2, size2;
    fifo->prepareToRead (n, start1, size1, start2, size2);

    const auto* ring = buffer.getRawDataPointer();

    if (size1 > 0)
        juce::FloatVectorOperations::copy (dst, ring + start1, size1);

    if (size2 > 0)
        juce::FloatVectorOperations::copy (dst + size1, ring + start2, size2);

    fifo->finishedRead (size1 + size2);
}

int LockFreeQueue::readToArray (juce::Array<float>* target, int index)
{
    if (target == nullptr || index < 0)
        return 0;

    const auto length = target->size();

    // An index past the end has no place in the ring: nothing is read rather than writing outside it.
    if (length == 0 || index >= length)
        return 0;

    auto ready = fifo != nullptr ? fifo->getNumReady() : 0;

    if (ready > length)
    {
        // Discards the oldest values unread, so the rest fits the target once without overwriting
        // itself.
        fifo->finishedRead (ready - length);
        ready = length;
    }

    if (ready <= 0)
        return 0;

    auto* dst = target->getRawDataPointer();

    if (index + ready > length)
    {
        // With length 8, index 6 and 5 ready, two values go to 6 and 7, then three to 0 to 2.
        // Values written meanwhile wait for the next call.
        readFrom (dst + index, length - index);
        readFrom (dst, index + ready - length);
    }
    else
    {
        readFrom (dst + index, ready);
    }

    return ready;
}
