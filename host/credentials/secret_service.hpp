// The system's credential store on Linux: the Secret Service (the login
// keyring of GNOME Keyring, KWallet and the like) through libsecret.
//
// Entries use the schema "org.quillmar.launcher.rcon" with the attributes
// "service" = the service name and "user" = the user name, the label
// "<label prefix><user>", in the default collection. Every call is
// asynchronous in a GLib main context of its own on the calling thread
// (never the GTK main thread: a locked keyring waits on a prompt) and is
// cancelled after 5 seconds ("the keyring did not answer within 5 seconds").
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
                                            std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace host::credentials
