// The hash tables' memory, brought in ahead of the first search: 40 MiB of
// page faults that the first turn of a process would otherwise take inside its
// time, in huge pages where the system gives them at once.
#pragma once

namespace tarvo {

// Brings the pages in on the calling thread, nothing else touching the tables.
void BringInTablePages();
// The same on a thread of its own; main calls it once, before the worker starts.
void StartBringingInTablePages();
// Returns once the tables are free for the search: when the thread is done,
// or, where pages are faulted in without writes (Linux 5.14 and later), as
// soon as it turns to small pages, going on beside the search. The first
// table build calls it before anything else touches the tables.
void AwaitTablePages();

}  // namespace tarvo
