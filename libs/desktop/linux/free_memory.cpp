/*
 * Trims the C library's heap, asking for no spare padding.
 */
#include "desktop/linux/free_memory.h"

#include <malloc.h>

namespace corvessa::desktop::linux {

void return_free_memory() { ::malloc_trim(0); }

}  // namespace corvessa::desktop::linux
