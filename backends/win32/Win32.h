#pragma once

// <windows.h> for the backend's sources. Include it after every header of the platform layer and
// the class library: some of their names (MB_OK, MOUSEEVENTF_*, CLR_INVALID) are macros here, and
// IApplication::MessageBox must not be renamed to MessageBoxA.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE  // the wide forms of resource names (IDC_ARROW); every call names its A or W form
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef MessageBox

#include <string>

// UTF-8 (the program's strings) to UTF-16 (the wide calls) and back.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
