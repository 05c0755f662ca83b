// Takes the writers' lock on one file as a process of its own, for the tests of the lock between
// processes: prints "locked" (then holds the lock until its standard input ends) or "busy".
//
// Usage: zarn-lock-holder FILE

#include "base/FileLock.h"
#include "base/platform/Platform.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const Zarn::ZStringList arguments = Zarn::platform::commandLineArguments(argc, argv);
    if (arguments.count() != 2)
    {
        std::fputs("usage: zarn-lock-holder FILE\n", stderr);
        return 2;
    }
    Zarn::FileLock lock;
    switch (lock.acquire(arguments[1], 0))
    {
    case Zarn::FileLock::Result::kLocked:
        std::puts("locked");
        break;
    case Zarn::FileLock::Result::kBusy:
        std::puts("busy");
        return 0;
    case Zarn::FileLock::Result::kCannotOpen:
        std::puts("cannot open");
        return 1;
    }
    std::fflush(stdout);
    while (std::getchar() != EOF)
    {
    }
    return 0;
}
