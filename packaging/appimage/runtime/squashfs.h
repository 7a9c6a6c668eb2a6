#pragma once

// squashfuse's headers are C without guards of their own.
extern "C" {
#include <squashfuse/ll.h>
#include <squashfuse/traverse.h>
}
