// The SHA-256 behind the package check, one hash at a time. Windows' CNG
// (bcrypt.dll) is reached at run time, since Windows XP lacks it; where it is
// missing, CryptoAPI's SHA-256 takes its place. Both are named here so that the
// tests can show they agree; the run itself only ever asks for the first that works.
#pragma once

#include <windows.h>

#include <memory>

#include "package_check.h"

namespace package_hash {

// Files are read in pieces of this size.
constexpr DWORD kChunkBytes = 1024 * 1024;

// One SHA-256 source: Begin starts a new hash, Add feeds it, Finish gives its value.
class Sha256Source {
public:
    virtual ~Sha256Source() = default;
    virtual bool Begin() = 0;
    virtual bool Add(const BYTE* data, DWORD size) = 0;
    virtual bool Finish(Sha256& value) = 0;
};

using SourceOpener = std::unique_ptr<Sha256Source> (*)();

// Null when the source is not at hand on this system.
std::unique_ptr<Sha256Source> OpenCngSha256();
std::unique_ptr<Sha256Source> OpenCryptoApiSha256();
// CNG where it works, else CryptoAPI; null when neither does.
std::unique_ptr<Sha256Source> OpenSha256();

// The SHA-256 of bytes in memory, in one piece.
bool HashBytes(Sha256Source& source, const BYTE* data, DWORD size, Sha256& value);

// TakePackageDigest with the source given.
bool TakePackageDigestWith(const wchar_t* folder, SourceOpener opener, PackageDigest& digest);

}  // namespace package_hash
