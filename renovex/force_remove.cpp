#include "app.h"

// Filled in with the legacy removal.
void CRenovexApp::ForceRemoveFolder(const wchar_t*) {}
int CRenovexApp::TakeOwnership(const wchar_t*) { return 0; }
int CRenovexApp::GrantAccess(const wchar_t*, const wchar_t*, DWORD) { return 0; }
int CRenovexApp::SetPrivilege(HANDLE, const wchar_t*, int) { return 0; }
