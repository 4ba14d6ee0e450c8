// The staging phase of the update run: the download folder leaves the
// installation folder before the installed build is removed, and comes back
// after. The package in it is the user's new build, and once the old build is
// gone it is all they have: no step of this phase may lose it or leave half of
// it. The staging folder lies in the user's temporary folder, which the user's
// own programs can change, so what comes back is only started when it is
// exactly what left.
#pragma once

#include "package_check.h"
#include "run_paths.h"

class PackageStaging {
public:
    explicit PackageStaging(const RunPaths& paths) : paths_(paths) {}
    // The run ends: the summary kept for a later run goes, unless the package
    // is still staged and a later run has to recognise it.
    ~PackageStaging();
    PackageStaging(const PackageStaging&) = delete;
    PackageStaging& operator=(const PackageStaging&) = delete;

    // Before anything is moved: the staging path must be an absolute local path
    // outside the installation folder and no link, and what an earlier run left
    // there is dealt with by its content. False, after a trace, when the run
    // must stop.
    bool Prepare();

    // Takes the package's digest and moves the download folder out, asking
    // Retry/Cancel while it cannot, then keeps a copy of the keep file beside it.
    // False on Cancel: nothing has moved then.
    bool MoveOut();

    // Puts the installation folder back when the removal took it, then the keep
    // file and the download folder; the package folder that came back is made
    // writable by administrators only.
    void MoveBack();

    // True when the package folder holds exactly the files and bytes that left;
    // otherwise a trace says what differs.
    bool PackageCameBackWhole();

private:
    bool CheckStagingPath();
    bool DealWithEarlierStaging();
    bool RecoverStagedPackage(const std::wstring& staged, const std::wstring& downloaded);
    bool IsThePackageThatLeft(const std::wstring& staged);
    bool RecoveredPackageIsWhole(const std::wstring& recovered);
    bool TakeDigestAndRemember();

    const RunPaths& paths_;
    PackageDigest left_;
    bool digested_ = false;
    bool remembered_ = false;
    bool back_ = false;
};
