#include "app.h"

// Filled in with the MSI uninstall.
int CRenovexApp::RunAndWait(const wchar_t*, const wchar_t*, const wchar_t*) { return 1; }
