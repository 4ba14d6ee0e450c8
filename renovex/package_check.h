// What the run checks before it starts anything elevated: the package that
// comes back into the installation folder must be the one that left it, file
// for file and byte for byte.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

using Sha256 = std::array<BYTE, 32>;

// Every file below a package folder, by its name relative to that folder, with
// a SHA-256 of its bytes; sorted by name.
struct PackageDigest {
    struct File {
        std::wstring name;
        Sha256 sha256;
    };
    std::vector<File> files;

    // One SHA-256 over the whole list: what is remembered between runs.
    Sha256 Summary() const;
};

// Reads every file below the folder. False, after a trace, when a file cannot be
// read, when a link is met (links are never followed) or when no hash is at hand.
bool TakePackageDigest(const wchar_t* folder, PackageDigest& digest);

// Empty when both hold the same files with the same bytes; otherwise a short
// description of the first difference, such as "changed: 1234\setup.exe".
std::wstring DescribeDifference(const PackageDigest& expected, const PackageDigest& actual);

// Renovex's own key below HKLM\SOFTWARE\Orva, which only administrators can
// write: the summary of the package while it is staged, so that a later run can
// tell whether a staged package it finds is the one that left.
bool RememberStagedPackage(const Sha256& summary);
bool RecallStagedPackage(Sha256& summary);
void ForgetStagedPackage();

// Makes a folder tree writable by administrators only: owner the Administrators
// group, access lists inherited from the folder's parent, nothing of their own.
bool MakeAdminOnly(const wchar_t* folder);

// True when the path itself is a junction, a symbolic link or another reparse point.
bool IsReparsePoint(const wchar_t* path);
