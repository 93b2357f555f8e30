#pragma once

#include <string>
#include <string_view>

// Checking a tool's structured content against its output schema before it
// is answered: the clients' SDKs reject a result that does not fit, so the
// server says itself, naming the member, what the service sent amiss.
namespace mcp {

// What of `value` (one well-formed JSON value, nested no deeper than a
// result may be) does not fit `schema`, one of this server's own output
// schemas (the keywords type, properties, required, additionalProperties,
// items, anyOf and enum), as "devices[0].online must be a boolean"; empty
// when everything fits.
std::string schemaMismatch(std::string_view value, std::string_view schema);

}  // namespace mcp
