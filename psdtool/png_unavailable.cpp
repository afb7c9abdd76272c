// PNG reading for a psdtool built without libpng.
#include "psdtool/png.h"

namespace psdtool {

using namespace psdhost;

std::unique_ptr<RowReader> openPng(const std::string &, std::string &why) {
    why = "this psdtool was built without PNG support";
    return nullptr;
}

}  // namespace psdtool
