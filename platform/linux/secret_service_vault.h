// The user's key as one item of the Secret Service, reached through libsecret. The item
// has the schema "brivane.DataProtectionKey" with the attribute "service" (the secure
// store's service name) and holds the key as 64 hexadecimal digits. Nothing here prompts:
// a locked item or a locked default collection is reported, never unlocked.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/user_key.h"

namespace brivane_platform::linux_backend {

std::unique_ptr<KeyVault> secret_service_vault(std::string service);

// Removes the service's item, if any; false when the Secret Service does not answer.
bool remove_secret_service_key(const std::string& service);

}  // namespace brivane_platform::linux_backend
