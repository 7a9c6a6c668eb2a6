/*
 * Builds the root id anew, by value, on each call.
 */
#include "protocol/ids.h"

namespace corvessa::protocol {

NodeId root_sentinel() { return NodeId("0"); }

}  // namespace corvessa::protocol
