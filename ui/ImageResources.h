#pragma once

// Makes the images compiled into the program findable by the resource lookup, under their
// resource types and names. Idempotent and thread-safe; ZImages calls it before each lookup.
void registerImageResources();
