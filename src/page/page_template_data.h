// The input page template, embedded at build time from input_page.html.
#pragma once

#include <cstddef>

namespace tavelo {

extern const unsigned char kPageTemplateBytes[];
extern const std::size_t kPageTemplateSize;

}  // namespace tavelo
