// Parallel regions in a forked child.
//
// GNU libgomp keeps the threads of its team for later regions, and they do
// not survive fork: in a child of a process that had started a team, the
// next parallel region waits for threads that no longer exist, and the
// child hangs (Python's multiprocessing forks by default on Linux). A region
// run with a team of one does not touch those threads. So every parallel
// region of the module asks parallel_team_usable() first and runs on the
// calling thread alone when it answers false, and notes that it is about to
// start a team.
#pragma once

namespace zarnu::native {

// False in a process forked (at any depth) from one that had started a
// team of more than one thread; true otherwise.
bool parallel_team_usable();

// Records that this process is about to run a region with several threads.
// Call before the region starts; cheap after the first call.
void note_parallel_team_started();

}  // namespace zarnu::native
