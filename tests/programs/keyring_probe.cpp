// One call of the Secret Service store per process, for the keyring check:
//   keyring-probe set ADDRESS (the password on standard input)
//   keyring-probe get ADDRESS | remove ADDRESS | reachable
// Prints "ok", the password (get), "absent" or "failed: <text>".
#include <iostream>
#include <string>

#include "host/credentials/secret_service.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  auto store = host::credentials::secret_service_store();
  if (what == "reachable") {
    std::cout << (store->reachable() ? "reachable" : "unreachable") << '\n';
    return 0;
  }
  if (argc != 3) return 2;
  const std::string user = argv[2];
  auto say = [](const host::credentials::StoreError& e) {
    std::cout << (e.absent() ? std::string("absent") : "failed: " + e.text) << '\n';
    return e.absent() ? 3 : 1;
  };
  if (what == "set") {
    std::string line;
    std::getline(std::cin, line);
    host::Secret secret(std::move(line));
    auto done = store->set(user, secret);
    if (!done) return say(done.error());
  } else if (what == "get") {
    auto found = store->get(user);
    if (!found) return say(found.error());
    std::cout << found->view() << '\n';
    return 0;
  } else if (what == "remove") {
    auto done = store->remove(user);
    if (!done) return say(done.error());
  } else {
    return 2;
  }
  std::cout << "ok\n";
  return 0;
}
