// What fork() must not break: mutexes held by other threads, and OpenMP
// teams.
//
// fork() copies the calling thread alone: a mutex that another thread held at
// that moment stays locked in the child with no thread left to release it,
// and the child's first use of it hangs. A mutex registered here is taken by
// the forking thread just before the fork (after every thread that held it
// has let it go) and released again in the parent and in the child, so
// objects created before a fork work in both. Registered mutexes are taken in
// address order; none may be held while another registered one is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zarnu::native {

// Adds a mutex to the set taken around fork(); safe from any thread.
void register_fork_guarded_mutex(std::mutex* mutex);

// Removes it; call before the mutex is destroyed. Neither call may be made
// while a registered mutex is held: the forking thread holds the set's own
// lock while it waits for each registered mutex.
void unregister_fork_guarded_mutex(std::mutex* mutex) noexcept;

// The number of forks between the first process that loaded this module and
// this one: 0 there, one more in each child. State that a thread claims
// without a mutex (a seqlock) can tell a claim that its owner left behind in
// a parent from one that a live thread of this process holds.
std::uint32_t fork_generation() noexcept;

// OpenMP teams do not survive fork either. GNU libgomp keeps the threads of
// its team for later regions: in a child of a process that had started a
// team, the next parallel region waits for threads that no longer exist and
// the child hangs (Python's multiprocessing forks by default on Linux). A
// region run with a team of one does not touch those threads, so every
// parallel region asks parallel_team_usable() first and runs on the calling
// thread alone when it answers false, and calls note_parallel_team_started()
// before it starts a team.

// False in a process forked (at any depth) from one that had started a team
// of more than one thread; true otherwise.
bool parallel_team_usable() noexcept;

// Records that this process is about to run a region with several threads.
void note_parallel_team_started();

// The team for a region whose work, on one thread, is estimated at work_ns
// nanoseconds, split into at most `parts` independent pieces (rows,
// samples). A team waits for its slowest thread, and on a machine busy with
// other work the scheduler may set one aside for milliseconds, so every
// thread is given at least kTeamWorkPerThreadNs of work: 1 thread below twice
// that, then one per kTeamWorkPerThreadNs, at most omp_get_max_threads() and
// parts. 1 where parallel_team_usable() is false. Calls
// note_parallel_team_started() when it answers more than 1.
int parallel_team_size(double work_ns, std::size_t parts);

// Work each thread of a team is given at least, in nanoseconds.
constexpr double kTeamWorkPerThreadNs = 2.0e6;

}  // namespace zarnu::native
