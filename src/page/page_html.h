// The input page: the embedded template rendered with the saved device address.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

// The template text exactly as built into the program, placeholder included.
std::string_view pageTemplate();

// The template with its placeholder replaced by initialIPLiteral verbatim; every other byte
// passes through. A template without the placeholder comes back unchanged.
std::string renderPage(std::string_view templ, std::string_view initialIPLiteral);

// The page ready to show: rendered afresh on every call with the address saved at that moment.
// A saved address that cannot be read shows as an empty address field.
std::string pageHTML();

}  // namespace tavelo
