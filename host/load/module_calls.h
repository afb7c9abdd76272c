// Loading the filter and kernel modules at run time, as each system does
// it: one definition a system (module_calls_posix.cpp,
// module_calls_win32.cpp), so that the filter's loading carries no branch.
#pragma once

#include <string>

namespace psdhost::modules {

using Module = void *;  // the system's handle

extern const char *const kFilterName;  // the filter's file name
extern const char *const kKernelName;  // the kernel's, as the filter names it

// The running program's file, and the file this code is in (the host
// library, or a program it is linked into).
std::string programFile();
std::string codeFile();

Module open(const std::string &path, std::string &why);
void close(Module m);
void *symbol(Module m, const char *name);
// A filter's entry point: by name, or on Windows by its ordinal.
void *entryPoint(Module m, const char *name, int ordinal);
// The file a symbol of the module came from, as the loader found it.
std::string pathOf(Module m, const void *symbol);

}  // namespace psdhost::modules
