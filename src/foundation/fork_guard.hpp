// Mutexes that a fork must never copy while they are held.
//
// fork() copies the calling thread alone: a mutex that another thread held at
// that moment stays locked in the child with no thread left to release it,
// and the child's first use of it hangs. A mutex registered here is taken by
// the forking thread just before the fork (after every thread that held it
// has let it go) and released again in the parent and in the child, so
// objects created before a fork work in both. Registered mutexes are taken in
// address order; none may be held while another registered one is taken.
#pragma once

#include <mutex>

namespace zarnu::native {

// Adds a mutex to the set taken around fork(); safe from any thread.
void register_fork_guarded_mutex(std::mutex* mutex);

// Removes it; call before the mutex is destroyed.
void unregister_fork_guarded_mutex(std::mutex* mutex) noexcept;

}  // namespace zarnu::native
