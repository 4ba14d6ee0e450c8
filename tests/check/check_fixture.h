// Fixtures of the package check tests: package trees laid out for real, the
// traces this test program wrote, and file and key security as the system reports it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "../../renovex/package_check.h"

namespace check {

// SHA-256 written as lower-case hex.
std::string Hex(const Sha256& value);

// Bytes of a given length that differ from chunk to chunk, so that a piece read
// twice or left out changes the hash.
std::string Pattern(size_t size);

// Writes a file of exactly these bytes (no line-end conversion), folders included.
void WriteBytes(const std::wstring& path, const std::string& bytes);

// Names of a digest, in order, as UTF-8.
std::vector<std::string> Names(const PackageDigest& digest);

// Trace lines that this test program wrote itself (prefix removed) since the last call.
std::vector<std::string> OwnTraces();
bool AnyTraceContains(const std::vector<std::string>& traces, const std::string& text);

// A folder whose access list holds exactly these entries, protected from its
// parent's: each entry an allow entry inherited by files and folders below.
struct Grant {
    WELL_KNOWN_SID_TYPE sid;
    DWORD mask;
};
bool SetProtectedAccess(const std::wstring& path, const std::vector<Grant>& grants);
// An access list that denies everyone everything.
bool DenyEveryone(const std::wstring& path);

struct AceText {
    std::wstring sid;
    BYTE type = 0;
    BYTE flags = 0;
    DWORD mask = 0;
};
struct AccessList {
    bool read = false;       // the security could be read
    bool isProtected = false;
    std::vector<AceText> entries;
};
AccessList FileAccess(const std::wstring& path);
AccessList KeyAccess(HKEY root, const std::wstring& path, REGSAM view);
std::wstring SidText(WELL_KNOWN_SID_TYPE type);

// Opens a file for reading and writing with full sharing; true when it opened.
bool CanOpen(const std::wstring& path, DWORD access);

}  // namespace check
