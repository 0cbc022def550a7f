#pragma once

// The zone local times are read in. Left to itself, the C library asks the system for its zone
// file again (a stat of /etc/localtime) each time Qt turns an instant into a local time or back:
// some thirty times for one sale written. readOncePerProcess() makes the process read it once,
// at its start; a local time is then the same as before, without asking again. Qt (6.4) gives no
// word of the desktop changing its zone meanwhile, so a change is seen from the next start.
namespace LocalZone {

// At the start of main, before any thread is started (it sets the process's environment). A zone
// already named in TZ is kept as it is (the C library reads that one once already).
void readOncePerProcess();

} // namespace LocalZone
