// The staging phase of the update run: the download folder leaves the
// installation folder before the installed build is removed, and comes back
// after. The package in it is the user's new build, and once the old build is
// gone it is all they have: no step of this phase may lose it or leave half of it.
#pragma once

#include "run_paths.h"

// Before anything is moved: the staging path must be an absolute local path
// outside the installation folder, and what an earlier run left there is dealt
// with by its content. False, after a trace, when the run must stop.
bool PrepareStaging(const RunPaths& paths);

// Moves the download folder out, asking Retry/Cancel while it cannot, then keeps
// a copy of the keep file beside it. False on Cancel: nothing has moved then.
bool MoveOut(const RunPaths& paths);

// Puts the installation folder back when the removal took it, then the keep
// file and the download folder.
void MoveBack(const RunPaths& paths);
