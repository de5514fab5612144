/*
 * Turns a parse failure kind into a fixed English phrase with a single switch, keeping no state
 * and allocating nothing.
 */
#include "url/parse_error.h"

namespace vorlan::url {

std::string_view describe(ParseError error) {
  switch (error) {
    case ParseError::empty_host:
      return "empty host";
    case ParseError::invalid_international_domain_name:
      return "invalid international domain name";
    case ParseError::invalid_port_number:
      return "invalid port number";
    case ParseError::invalid_ipv4_address:
      return "invalid IPv4 address";
    case ParseError::invalid_ipv6_address:
      return "invalid IPv6 address";
    case ParseError::invalid_domain_character:
      return "invalid domain character";
    case ParseError::relative_url_without_base:
      return "relative URL without a base";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // when a new kind lacks a case.
  return "invalid URL";
}

}  // namespace vorlan::url
