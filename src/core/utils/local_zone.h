#pragma once

class QObject;

// The zone local times are read in. Left to itself, the C library asks the system for its zone
// file again (a stat of /etc/localtime) each time Qt turns an instant into a local time or back:
// some thirty times for one sale written. readOncePerProcess() makes the process read it once,
// at its start; a local time is then the same as before, without asking again. followChanges()
// reads it again when the file changes (the desktop's clock settings replace it when the zone is
// changed), so a running application follows the new zone without a stat per conversion.
namespace LocalZone {

// At the start of main, before any thread is started (it sets the process's environment). A zone
// already named in TZ is kept as it is (the C library reads that one once already).
void readOncePerProcess();

// Once the application object exists. When TZ names a zone file by its path (as
// readOncePerProcess() leaves it), a change of that file, or of the entry in its folder that
// names it, makes the process read the zone again; the watch lasts as long as `owner`. A zone
// named in TZ otherwise (by its name, or by rules) is fixed and needs no watch.
void followChanges(QObject *owner);

} // namespace LocalZone
