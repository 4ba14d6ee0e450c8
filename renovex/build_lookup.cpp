#include "app.h"

// Filled in with the installed build lookup.
int CRenovexApp::FindInstalledBuild(std::wstring& version, std::wstring&) {
    version.clear();
    return 0;
}

int CRenovexApp::IsVersionLower(const wchar_t*, const wchar_t*) { return 0; }

void CRenovexApp::RemoveInstalledBuild() {}
