/*
 * Hands command lines to oracle::run with both output streams collected in one string, and lists
 * the corpus documents to run them on.
 */
#include "tests/support/tool_run.h"

#include <dirent.h>

#include <algorithm>

#include "tests/support/oracle.h"

namespace tk {

ToolRun shell(const std::string &commandLine) {
    Bytes out;
    // The parentheses keep a redirection of the command's own output from
    // taking its messages along.
    const int code = oracle::run("(" + commandLine + ") 2>&1", &out);
    return ToolRun{code, std::string(out.begin(), out.end())};
}

ToolRun psdtool(const std::string &psdtoolPath, const std::string &arguments) {
    return shell(psdtoolPath + " " + arguments);
}

std::vector<std::string> corpusDocuments(const std::string &corpusDir) {
    std::vector<std::string> files;
    for (const char *folder : {"/psd-tools", "/pillow"}) {
        const std::string dir = corpusDir + folder;
        if (DIR *d = opendir(dir.c_str())) {
            while (const dirent *e = readdir(d)) {
                const std::string name = e->d_name;
                // A shorter name would wrap the unsigned position and make substr throw. A name of
                // just four characters, such as .psd, has no stem and is passed over.
                const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
                if (ext == ".psd" || ext == ".psb") files.push_back(dir + "/" + name);
            }
            closedir(d);
        }
    }
    // readdir promises no order; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace tk
