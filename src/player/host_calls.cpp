/*
 * Counts the handler scopes open on each thread.
 */
#include "player/host_calls.h"

namespace qora {

namespace {

// A flag would clear when a nested scope ends.
thread_local int host_call_depth = 0;

}  // namespace

HostCallScope::HostCallScope() { ++host_call_depth; }

HostCallScope::~HostCallScope() { --host_call_depth; }

bool HostCallScope::Inside() { return host_call_depth > 0; }

}  // namespace qora
