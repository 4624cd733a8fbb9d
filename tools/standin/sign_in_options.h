// Who the stand-in's browser sign-in page signs in, and for which client.
#pragma once

#include <string>

namespace brivane_standin {

struct SignInOptions {
  std::string client_id = "companion";  // the only client id the page signs in for
  std::string demo_account = "demo";    // whom the page signs in
};

}  // namespace brivane_standin
