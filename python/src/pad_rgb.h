// RGB rows as Pillow keeps RGB pictures: four bytes a pixel, the fourth 255.
#pragma once

#include <cstddef>
#include <cstdint>

// out holds 4 * pixels bytes; rgb holds 3 * pixels, and nothing past them is read.
void padRow(const uint8_t *rgb, size_t pixels, uint8_t *out);
