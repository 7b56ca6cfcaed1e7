// The system's credential store on Linux: the Secret Service (the login
// keyring of GNOME Keyring, KWallet and the like) through libsecret.
//
// Entries use the schema "org.quillmar.launcher.rcon" with the attributes
// "service" = the service name and "user" = the user name, the label
// "<label prefix><user>", in the default collection. Every operation runs
// asynchronously in a GLib main context of its own on the calling thread
// (never the GTK main thread: a locked keyring waits on a prompt), and lets
// go of all it made inside that context before it returns.
//
// Each call first asks the session bus whether a keyring service is there;
// where there is no bus or no such service, the call fails as unavailable
// at once (nothing can have been stored). Each exchange with the keyring is
// cancelled after `bound` (5 seconds: "the keyring did not answer within 5
// seconds"), except the unlocking of a locked keyring: that waits on the
// desktop's own prompt, which the player answers, for up to `unlock_bound`
// (2 minutes); a dismissed or unanswered prompt fails with "the keyring
// stayed locked".
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "host/credentials/store.hpp"

namespace host::credentials {

struct SecretServiceNames {
  std::string service = "Quillmar RCON";
  std::string label_prefix = "Quillmar RCON password for ";
};

std::shared_ptr<Store> secret_service_store(SecretServiceNames names = {},
                                            std::chrono::milliseconds bound = std::chrono::seconds(5),
                                            std::chrono::milliseconds unlock_bound = std::chrono::minutes(2));

}  // namespace host::credentials
