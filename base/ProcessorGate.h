#pragma once

// Bounds how many threads of a batch compute at once while more of them wait on the disk. A
// thread holds a slot of the gate while it reads, signs, encrypts and checks, and gives it back
// for as long as it waits for a flush or a rename (DiskWait): the disk's waits of many files
// overlap with the signing of others, and no more threads than slots compete for the cores.

#include <condition_variable>
#include <mutex>

namespace Zarn
{

// Threads of a writing batch beyond its processor slots, each with one file's flushes and
// renames in flight: on a journaling file system many flushes share one commit, so more in
// flight pay until the commits themselves are the bound. Chosen by measurement; each holds one
// file's work at most (a project's and its container's temporary files, open until renamed).
constexpr int kDiskWaitThreads = 16;

class ProcessorGate
{
public:
    explicit ProcessorGate(int slots);
    ProcessorGate(const ProcessorGate&) = delete;
    ProcessorGate& operator=(const ProcessorGate&) = delete;

    // A slot of gate held by the calling thread while this lives (taken when one is free).
    class Slot
    {
    public:
        explicit Slot(ProcessorGate& gate);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        ProcessorGate& gate;
        ProcessorGate* outerHeld; // what the thread held before, and what it was owed
        ProcessorGate* outerOwed;
    };

    // The calling thread takes its slot back after a DiskWait, where it computes again (a file
    // read once another writer's lock or turn is over); nothing when it holds its slot, or none.
    static void resume();

    // The most threads ever seen computing at once (for tests and measurements).
    int mostBusy() const;

private:
    friend class DiskWait;
    // A thread coming back from the disk goes before a thread beginning a new file: the files
    // in progress finish first, and what waits in memory stays small.
    void take(bool returning);
    void give();
    void wakeOne(); // under lock

    mutable std::mutex lock;
    std::condition_variable returnersWake;
    std::condition_variable newcomersWake;
    int free;
    int returningWaiters = 0;
    int busy = 0;
    int busiest = 0;
};

// From here on the calling thread's slot (when it holds one) is free for another thread: around
// flushes, renames and other waits that use no processor. The thread takes it back only where
// it computes again (ProcessorGate::resume): a file whose last work is a wait on the disk
// finishes without a slot, whatever the threads that hold them do meanwhile.
class DiskWait
{
public:
    DiskWait();
    ~DiskWait() = default;
    DiskWait(const DiskWait&) = delete;
    DiskWait& operator=(const DiskWait&) = delete;
};

} // namespace Zarn
