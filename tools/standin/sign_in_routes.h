// The main backend's browser sign-in as the stand-in plays it. GET authorize checks the
// request (the client id, response type "code", method S256 and a 43-character
// challenge) and answers an HTML page that signs the demo account in at once: it issues a
// code bound to the challenge and hands it back as the real page does, by fetch() of the
// app's loopback callback from this origin, or, when the query names no loopback_port or
// the callback cannot be reached, by opening the "brivane-companion://auth?..." link. POST
// authorize/token (in Mothership) then checks the verifier against the challenge.
//
// For programs that follow the page without running its script, the page names both ways
// back in <meta> elements: "brivane-callback" (only with a port) and "brivane-app-link".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/standin/https_server.h"
#include "tools/standin/mothership.h"
#include "tools/standin/sign_in_options.h"

namespace brivane_standin {

// The page's answer to GET authorize with `query` (the text after "?"), served at `origin`.
// Issues a code at `mothership` when the request is sound; 400 with a short HTML page that
// says why when it is not.
Response sign_in_page(Mothership& mothership, const SignInOptions& options, std::string_view query,
                      std::string_view origin);

}  // namespace brivane_standin
