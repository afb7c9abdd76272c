// Reading and writing PNG and Netpbm files.
#pragma once

#include <string>

#include "host/image.h"

namespace psdtool {

enum class RasterFormat { Png, Pbm, Pgm, Ppm, Pam, Psd, Unknown };

RasterFormat formatFromExtension(const std::string &path);
const char *extensionOf(RasterFormat format);

// False with a reason on failure.
bool readPng(const std::string &path, Image &image, std::string &why);
bool writePng(const std::string &path, const Image &image, std::string &why);
bool readPnm(const std::string &path, Image &image, std::string &why);
// Writes the Netpbm flavour asked for; the image must already be of a kind it holds.
bool writePnm(const std::string &path, RasterFormat format, const Image &image, std::string &why);

}  // namespace psdtool
