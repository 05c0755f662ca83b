#pragma once

namespace Zarn
{

// Base of process-wide objects that are deleted together at shutdown, last registered first.
class AutoDelete
{
public:
    AutoDelete();          // registers itself unless deleteAll is running
    virtual ~AutoDelete(); // marks its registry entry absent

    // Deletes every registered object (once, at shutdown), then the registry.
    static void deleteAll();

    AutoDelete(const AutoDelete&) = delete;
    AutoDelete& operator=(const AutoDelete&) = delete;
};

} // namespace Zarn
