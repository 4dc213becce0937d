#pragma once

#include "analysis/Records.h"
#include "ara/RealtimeReadWriteLock.h"

namespace quorbleara
{
/** The five operations through which playback renderers reach the document
    controller. None of them ever blocks. */
class ProcessingLockInterface
{
public:
    virtual ~ProcessingLockInterface() = default;

    /** A try-read lock on the controller's processing lock; check isLocked(). */
    virtual quorbleara::ScopedTryReadLock getProcessingLock() = 0;

    /** The published result or null. Valid for the current audio block. */
    virtual const Results* tryGetResults() const = 0;

    virtual bool listenWanted() const = 0;

    /** The soloed track's key (its region sequence), null when none. */
    virtual const void* soloKey() const = 0;

    virtual void reportPlayhead (long long samplePosition, double sampleRate, bool playing) = 0;
};
} // namespace quorbleara
