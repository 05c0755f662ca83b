#pragma once

// The demonstration key published with the sources (examples/demo-key-DO-NOT-USE.zovk): anyone
// holds its private half, so a signature by it proves nothing. It signs only when the user
// names it.

#include "keys/TKey.h"

// Whether key is the published demo key, by its key material: a copy under another name or in
// another file is that key too.
bool isPublishedDemoKey(const TKey& key);
