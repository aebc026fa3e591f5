// The page templates, embedded at build time from input_page.html and pairing_page.html.
#pragma once

#include <cstddef>

namespace tavelo {

extern const unsigned char kPageTemplateBytes[];
extern const std::size_t kPageTemplateSize;
extern const unsigned char kPairingTemplateBytes[];
extern const std::size_t kPairingTemplateSize;

}  // namespace tavelo
